// The canvas's connections: where each is drawn, the name the pointer and the keyboard
// choose it by, and the box and transforms of the pictures that show them.
import type { NodeLayout, WorkflowEdge, WorkflowGraph, WorkflowNode } from "../model/types";
import { connectionBox, connectionEnds, connectionPath, placeOf, type Box, type View } from "./geometry";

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
