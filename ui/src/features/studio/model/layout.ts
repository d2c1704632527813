// Where a node sits when the user has not placed it: columns by depth along the edges.
import type { NodeLayout, WorkflowGraph, WorkflowNode } from "./types";
import { present } from "../../../lib/present";

export const LAYOUT_ORIGIN = 48;
export const COLUMN_STEP = 280;
export const ROW_STEP = 132;

export function automaticLayout(graph: WorkflowGraph): Map<string, NodeLayout> {
  const ids = new Set(graph.nodes.map((node) => node.id));
  const incoming = new Map<string, string[]>();
  for (const edge of graph.edges) {
    if (!ids.has(edge.from.node)) continue;
    const list = incoming.get(edge.to.node) ?? [];
    list.push(edge.from.node);
    incoming.set(edge.to.node, list);
  }
  const depths = new Map<string, number>();
  const inProgress = new Set<string>();
  // Walked with an explicit stack so a long chain cannot exhaust the call stack.
  const depthOf = (root: string): number => {
    const stack: { id: string; next: number; depth: number }[] = [];
    const enter = (id: string) => {
      inProgress.add(id);
      stack.push({ id, next: 0, depth: 0 });
    };
    if (!depths.has(root)) enter(root);
    // The loop takes the top frame again after every step, a `continue` included.
    for (let frame = stack.at(-1); frame !== undefined; frame = stack.at(-1)) {
      const source = (incoming.get(frame.id) ?? [])[frame.next];
      if (source !== undefined) {
        frame.next += 1;
        const known = depths.get(source);
        // A node met again while its own depth is being worked out counts as 0.
        if (known !== undefined || inProgress.has(source)) frame.depth = Math.max(frame.depth, (known ?? 0) + 1);
        else enter(source);
        continue;
      }
      stack.pop();
      inProgress.delete(frame.id);
      depths.set(frame.id, frame.depth);
      const parent = stack[stack.length - 1];
      if (parent !== undefined) parent.depth = Math.max(parent.depth, frame.depth + 1);
    }
    return present(depths.get(root), root + "'s depth");
  };
  const placed = new Map<string, NodeLayout>();
  const rowsUsed = new Map<number, number>();
  for (const node of graph.nodes) {
    if (placed.has(node.id)) continue;
    const depth = depthOf(node.id);
    const row = rowsUsed.get(depth) ?? 0;
    rowsUsed.set(depth, row + 1);
    placed.set(node.id, { x: LAYOUT_ORIGIN + COLUMN_STEP * depth, y: LAYOUT_ORIGIN + ROW_STEP * row });
  }
  return placed;
}

/** The node's stored position, else its automatic one. */
export function nodePosition(node: WorkflowNode, automatic: Map<string, NodeLayout>): NodeLayout {
  return node.layout ?? automatic.get(node.id) ?? { x: LAYOUT_ORIGIN, y: LAYOUT_ORIGIN };
}
