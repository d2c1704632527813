import { memo } from "react";
import { arrowHeadPath } from "./geometry";
import type { DrawnLine } from "./lines";

/** Screen pixels each way of one cell of the lines picture. */
const CELL_PX = 64;

/**
 * Every line of `lines` with its arrowhead, as two paths for each cell of the canvas its
 * line starts in: hundreds of lines cost a few elements to lay out and paint, not hundreds,
 * and a change of some lines (a node lifted for a drag, lines coming into view) repaints
 * their cells alone, not every line.
 */
export const LinesPicture = memo(function LinesPicture({ lines, zoom }: { lines: readonly DrawnLine[]; zoom: number }) {
  const cells = new Map<string, { column: number; row: number; lines: DrawnLine[] }>();
  const size = CELL_PX / zoom;
  for (const line of lines) {
    const column = Math.floor(line.ends.from.x / size);
    const row = Math.floor(line.ends.from.y / size);
    const key = `${column} ${row}`;
    const cell = cells.get(key);
    if (cell === undefined) cells.set(key, { column, row, lines: [line] });
    else cell.lines.push(line);
  }
  if (cells.size === 0) return null;
  // In the order of the cells, not of their lines: taking some lines out moves no cell.
  const ordered = [...cells].sort(([, a], [, b]) => a.row - b.row || a.column - b.column);
  return (
    <g aria-hidden="true">
      {ordered.map(([key, cell]) => (
        <LinesCell
          key={key}
          path={cell.lines.map((line) => line.path).join(" ")}
          arrows={cell.lines.map((line) => arrowHeadPath(line.ends.to)).join(" ")}
        />
      ))}
    </g>
  );
});

const LinesCell = memo(function LinesCell({ path, arrows }: { path: string; arrows: string }) {
  return (
    <>
      <path className="canvas__edge-line" d={path} />
      <path className="canvas__arrow" d={arrows} />
    </>
  );
});
