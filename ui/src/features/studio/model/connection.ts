// Whether a new connection from an output socket to an input socket may be made.
import { findPort } from "./catalog";
import type { Socket, WorkflowEdge, WorkflowGraph } from "./types";
import { validateWorkflowGraph } from "./validate";

export type ConnectionCheck = { ok: true; edge: WorkflowEdge } | { ok: false; reason: string };

export function edgeIdFor(from: Socket, to: Socket): string {
  return `e-${from.node}.${from.port}--${to.node}.${to.port}`;
}

/** The first rule the connection breaks, or the edge to add. */
export function checkConnection(graph: WorkflowGraph, from: Socket, to: Socket): ConnectionCheck {
  const source = graph.nodes.find((node) => node.id === from.node);
  const target = graph.nodes.find((node) => node.id === to.node);
  if (source === undefined || target === undefined) return { ok: false, reason: "Both ends of a connection must exist on the canvas." };
  if (source.id === target.id) return { ok: false, reason: "A component cannot connect to itself." };
  const fromPort = findPort(source.componentType, "output", from.port);
  const toPort = findPort(target.componentType, "input", to.port);
  if (fromPort === undefined || toPort === undefined) return { ok: false, reason: "That socket does not exist on the component." };
  const duplicate = graph.edges.some(
    (edge) => edge.from.node === from.node && edge.from.port === from.port && edge.to.node === to.node && edge.to.port === to.port,
  );
  if (duplicate) return { ok: false, reason: "Those sockets are already connected." };
  if (fromPort.type !== toPort.type && fromPort.type !== "any" && toPort.type !== "any") {
    return { ok: false, reason: `Incompatible sockets: ${fromPort.type} cannot feed ${toPort.type}.` };
  }
  const edge: WorkflowEdge = { id: edgeIdFor(from, to), from: { ...from }, to: { ...to } };
  const before = new Set(validateWorkflowGraph(graph));
  const introduced = validateWorkflowGraph({ nodes: graph.nodes, edges: [...graph.edges, edge] }).find((text) => !before.has(text));
  if (introduced !== undefined) return { ok: false, reason: introduced };
  return { ok: true, edge };
}
