// The connections' hit paths: the elements through which the pointer and the keyboard choose
// a connection.
import { memo, useMemo, useState, useSyncExternalStore } from "react";
import type { NodeLayout } from "../model/types";
import { activate } from "./NodeView";
import { connectionLabel, type DrawnLine } from "./lines";
import { nearConnection } from "./geometry";
import type { PointStore } from "./pointStore";

/** Canvas units from a line within which the pointer counts as near it: a little past its hit stroke's half. */
const NEAR = 8;

/**
 * The hit paths of `lines`. Zoomed out past reading there are hundreds of connections in view,
 * each too thin to aim at, so a hit path is drawn only for a line the pointer is near, one that
 * holds the focus or is `kept` (selected, brought in by Tab), and the first, where Tab enters
 * the canvas; the rest are only pictured, as compact nodes are.
 */
export function EdgeHits(props: {
  lines: readonly DrawnLine[];
  overview: boolean;
  kept: ReadonlySet<string>;
  pointer: PointStore;
  selectedEdge: string | null;
  onSelect: (id: string) => void;
}) {
  const { lines, overview, kept, pointer, selectedEdge, onSelect } = props;
  const [focusedEdge, setFocusedEdge] = useState<string | null>(null);
  const near = useSyncExternalStore(pointer.subscribe, () => (overview ? linesNear(lines, pointer.get()) : ""));
  const drawn = useMemo(() => {
    if (!overview) return lines;
    const shown = new Set(near === "" ? [] : near.split("\n"));
    return lines.filter((line, index) => index === 0 || line.edge.id === focusedEdge || kept.has(line.edge.id) || shown.has(line.edge.id));
  }, [lines, overview, near, kept, focusedEdge]);
  return (
    <g
      onFocus={(event) => setFocusedEdge(event.target.getAttribute("data-edge-id"))}
      onBlur={(event) => setFocusedEdge((old) => (old === event.target.getAttribute("data-edge-id") ? null : old))}
    >
      {drawn.map(({ edge, path }) => (
        <EdgeHit
          key={edge.id}
          id={edge.id}
          path={path}
          label={connectionLabel(edge)}
          selected={edge.id === selectedEdge}
          onSelect={onSelect}
        />
      ))}
    </g>
  );
}

/** The ids of the lines within NEAR of `at`, as one key. */
function linesNear(lines: readonly DrawnLine[], at: NodeLayout | null): string {
  if (at === null) return "";
  const ids: string[] = [];
  for (const { edge, ends } of lines) if (nearConnection(ends.from, ends.to, at, NEAR)) ids.push(edge.id);
  return ids.join("\n");
}

/** A connection as the pointer and the keyboard reach it: its curve's hit area, shown while it holds the focus. */
export const EdgeHit = memo(function EdgeHit(props: {
  id: string;
  path: string;
  label: string;
  selected: boolean;
  onSelect: (id: string) => void;
}) {
  const { id, path, label, selected, onSelect } = props;
  return (
    <path
      className={"canvas__edge" + (selected ? " canvas__edge--selected" : "")}
      d={path}
      data-edge-id={id}
      role="button"
      tabIndex={0}
      aria-label={label}
      aria-pressed={selected}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={() => onSelect(id)}
      onKeyDown={(event) => activate(event, () => onSelect(id))}
    />
  );
});
