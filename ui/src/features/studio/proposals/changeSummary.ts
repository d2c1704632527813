// What a Pellwick proposal would change: one line per node or connection that it adds,
// updates or removes, and the nodes to mark on the canvas, in the order they were met.
import type { WorkflowEdge, WorkflowGraph } from "../model/types";

export interface ProposalChanges {
  summary: string[];
  highlights: string[];
}

export const NO_GRAPH_CHANGES = "No graph changes proposed";

const connection = (edge: WorkflowEdge) => `${edge.from.node}.${edge.from.port} → ${edge.to.node}.${edge.to.port}`;

export function proposalChanges(current: WorkflowGraph, preview: WorkflowGraph): ProposalChanges {
  const summary: string[] = [];
  const highlights = new Set<string>();
  const mark = (...ids: string[]) => ids.forEach((id) => highlights.add(id));

  const nodesBefore = new Map(current.nodes.map((node) => [node.id, node]));
  const nodesAfter = new Set(preview.nodes.map((node) => node.id));
  for (const node of preview.nodes) {
    const before = nodesBefore.get(node.id);
    if (before === undefined) summary.push(`Add ${node.componentType} node ${node.id}`);
    else if (JSON.stringify(before) !== JSON.stringify(node)) summary.push(`Update ${node.componentType} node ${node.id}`);
    else continue;
    mark(node.id);
  }
  for (const node of current.nodes) {
    if (!nodesAfter.has(node.id)) summary.push(`Remove ${node.componentType} node ${node.id}`);
  }

  const edgesBefore = new Map(current.edges.map((edge) => [edge.id, edge]));
  const edgesAfter = new Set(preview.edges.map((edge) => edge.id));
  for (const edge of preview.edges) {
    const before = edgesBefore.get(edge.id);
    if (before === undefined) {
      summary.push(`Add connection ${connection(edge)}`);
    } else if (JSON.stringify(before) !== JSON.stringify(edge)) {
      summary.push(`Update connection ${connection(edge)}`);
      mark(before.from.node, before.to.node);
    } else continue;
    mark(edge.from.node, edge.to.node);
  }
  for (const edge of current.edges) {
    if (edgesAfter.has(edge.id)) continue;
    summary.push(`Remove connection ${connection(edge)}`);
    mark(edge.from.node, edge.to.node);
  }

  return { summary: summary.length === 0 ? [NO_GRAPH_CHANGES] : summary, highlights: [...highlights] };
}
