// The canvas's connections: where each is drawn, the picture of many of them, and the
// element through which the pointer and the keyboard choose one.
import { memo } from "react";
import type { NodeLayout, WorkflowEdge, WorkflowGraph, WorkflowNode } from "../model/types";
import { arrowHeadPath, connectionBox, connectionEnds, connectionPath, placeOf, type Box, type View } from "./geometry";

/** Room around lines for their strokes, hit areas and arrowheads. */
export const LINE_MARGIN = 16;

export interface DrawnLine {
  edge: WorkflowEdge;
  ends: { from: NodeLayout; to: NodeLayout };
  path: string;
  box: Box;
}

/** The connections whose two ends are drawn, in graph order. */
export function drawnLines(
  graph: WorkflowGraph,
  nodeById: ReadonlyMap<string, WorkflowNode>,
  hidden: ReadonlySet<string>,
  positions: ReadonlyMap<string, NodeLayout>,
): DrawnLine[] {
  return graph.edges.flatMap((edge) => {
    const from = nodeById.get(edge.from.node);
    const to = nodeById.get(edge.to.node);
    if (from === undefined || to === undefined || hidden.has(from.id) || hidden.has(to.id)) return [];
    const ends = connectionEnds(
      { node: from, port: edge.from.port, at: placeOf(positions, from.id) },
      { node: to, port: edge.to.port, at: placeOf(positions, to.id) },
    );
    return ends === null ? [] : [{ edge, ends, path: connectionPath(ends.from, ends.to), box: connectionBox(ends.from, ends.to) }];
  });
}

export function connectionLabel(edge: WorkflowEdge): string {
  return `Connection ${edge.from.node}.${edge.from.port} to ${edge.to.node}.${edge.to.port}`;
}

/** An SVG picture placed over `box` of the canvas, drawn in canvas units. */
export function pictureBox(box: Box | null) {
  if (box === null) return { width: 0, height: 0 };
  const width = box.right - box.left;
  const height = box.bottom - box.top;
  return { style: { left: box.left, top: box.top }, width, height, viewBox: `${box.left} ${box.top} ${width} ${height}` };
}

/**
 * A view as two transforms: the pan, on the layer the compositor moves, and the zoom, on an
 * element inside it. A layer whose own transform scales is painted at canvas size and shrunk
 * on every frame (at 20 %, 25 times the pixels a screen shows); with the zoom inside it the
 * layer holds screen pixels, and a pan only moves them.
 */
export function panOf(view: View): string {
  return `translate(${view.x}px, ${view.y}px)`;
}

export function zoomOf(view: View): string {
  return `scale(${view.zoom})`;
}

export function ArrowMarker({ id }: { id: string }) {
  return (
    <defs>
      <marker id={id} viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">
        <path d="M 0 0 L 10 5 L 0 10 z" className="canvas__arrow" />
      </marker>
    </defs>
  );
}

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
