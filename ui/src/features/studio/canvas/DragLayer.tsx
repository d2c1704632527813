// The dragged node as it follows the pointer, with its connections and the frames that
// change with it, in a layer of its own above the graph.
import { useMemo, useSyncExternalStore } from "react";
import type { NodeLayout, WorkflowNode } from "../model/types";
import { ArrowMarker } from "./ArrowMarker";
import { LINE_MARGIN, panOf, pictureBox, zoomOf, type DrawnLine } from "./lines";
import { NodeView, type NodeViewProps } from "./NodeView";
import type { PointStore } from "./pointStore";
import { connectionBox, connectionPath, containerFrame, enclosingBox, placeOf, type View } from "./geometry";

const noop = () => undefined;
const ORIGIN = 0;

export type DragNodeLook = Omit<NodeViewProps, "node" | "x" | "y" | "detailed" | "onPointerDown" | "onSelect" | "onSocket" | "onToggle">;

/**
 * A picture only (inert, hidden from assistive technology), while the node itself keeps its
 * place, its focus and its locators in the graph. Each pointer move renders this layer
 * alone: the connections of one node and at most two frames.
 */
export function DragLayer(props: {
  node: WorkflowNode;
  origin: NodeLayout;
  /** Where the dragged node is, read here alone: the canvas renders at a drag's start and end only. */
  position: PointStore;
  view: View;
  /** The node's connections as drawn at its origin. */
  lines: readonly DrawnLine[];
  /** The frames that change shape with the node (its own and its container's), with the children each holds. */
  frames: readonly { id: string; children: readonly string[] }[];
  positions: ReadonlyMap<string, NodeLayout>;
  markerId: string;
  selectedEdge: string | null;
  look: DragNodeLook;
}) {
  const { node, origin, position, lines, frames, positions, markerId, selectedEdge } = props;
  const at = useSyncExternalStore(position.subscribe, position.get) ?? origin;
  const dx = at.x - origin.x;
  const dy = at.y - origin.y;
  const moved = useMemo(() => {
    const place = (id: string): NodeLayout => (id === node.id ? at : placeOf(positions, id));
    const shift = (point: NodeLayout, onNode: boolean) => (onNode ? { x: point.x + dx, y: point.y + dy } : point);
    const edges = lines.map(({ edge, ends }) => {
      const from = shift(ends.from, edge.from.node === node.id);
      const to = shift(ends.to, edge.to.node === node.id);
      return { id: edge.id, from, to, path: connectionPath(from, to) };
    });
    const boxes = frames.map(({ id, children }) => ({ id, box: containerFrame(place(id), children.map(place)) }));
    return { edges, boxes };
  }, [node.id, at, dx, dy, lines, frames, positions]);
  // Only as large as what it holds: it is painted again on every frame of the drag.
  const box = enclosingBox(
    [...moved.edges.map(({ from, to }) => connectionBox(from, to)), ...moved.boxes.map((frame) => frame.box)],
    LINE_MARGIN,
  );
  // An arrowhead of its own, so nothing of the graph's picture hangs on these changing lines.
  const arrow = `${markerId}-drag`;
  return (
    <div className="canvas__drag" aria-hidden="true" inert style={{ transform: panOf(props.view) }}>
      {box !== null && (
        <div className="canvas__zoomed" style={{ transform: zoomOf(props.view) }}>
          <svg className="canvas__svg" {...pictureBox(box)}>
            <ArrowMarker id={arrow} />
            {moved.boxes.map(({ id, box: frame }) => (
              <rect
                key={id}
                className="canvas__frame"
                x={frame.left}
                y={frame.top}
                width={frame.right - frame.left}
                height={frame.bottom - frame.top}
                rx={10}
              />
            ))}
            {moved.edges.map(({ id, path }) => (
              <path
                key={id}
                className={"canvas__edge-line" + (id === selectedEdge ? " canvas__edge-line--selected" : "")}
                d={path}
                markerEnd={`url(#${arrow})`}
              />
            ))}
          </svg>
        </div>
      )}
      {/* Moved by its transform alone: following the pointer draws nothing again. Zoomed by a
          wrapper of its own: a layer inside the lines' wrapper would make that a layer too,
          painted at canvas size. */}
      <div className="canvas__zoomed" style={{ transform: zoomOf(props.view) }}>
        <div className="canvas__drag-node" style={{ left: origin.x, top: origin.y, transform: `translate(${dx}px, ${dy}px)` }}>
          <NodeView
            {...props.look}
            node={node}
            x={ORIGIN}
            y={ORIGIN}
            detailed
            picture
            onPointerDown={noop}
            onSelect={noop}
            onSocket={noop}
            onToggle={noop}
          />
        </div>
      </div>
    </div>
  );
}
