// Whether a new connection from an output socket to an input socket may be made.
import { findPort } from "./catalog";
import type { Socket, WorkflowEdge, WorkflowGraph, WorkflowNode } from "./types";
import { backEdgeSources, crossesContainerBoundary, validateWorkflowGraph } from "./validate";

export type ConnectionCheck = { ok: true; edge: WorkflowEdge } | { ok: false; reason: string };

export function edgeIdFor(from: Socket, to: Socket): string {
  return `e-${from.node}.${from.port}--${to.node}.${to.port}`;
}

/**
 * A connection check for many candidate connections on one graph (highlighting every socket
 * a pending one could reach): what does not depend on the candidate is worked out once.
 */
export function prepareConnectionCheck(graph: WorkflowGraph): (from: Socket, to: Socket) => ConnectionCheck {
  const byId = new Map<string, WorkflowNode>();
  for (const node of graph.nodes) if (!byId.has(node.id)) byId.set(node.id, node);
  const edgeIds = new Set(graph.edges.map((edge) => edge.id));
  const endpoints = new Set(graph.edges.map((edge) => JSON.stringify([edge.from.node, edge.from.port, edge.to.node, edge.to.port])));
  const successors = new Map<string, string[]>();
  for (const edge of graph.edges) {
    const list = successors.get(edge.from.node);
    if (list === undefined) successors.set(edge.from.node, [edge.to.node]);
    else list.push(edge.to.node);
  }
  const descendants = new Map<string, Set<string>>();
  const reachableFrom = (start: string): Set<string> => {
    let found = descendants.get(start);
    if (found !== undefined) return found;
    found = new Set([start]);
    const waiting = [start];
    for (let current = waiting.pop(); current !== undefined; current = waiting.pop()) {
      for (const next of successors.get(current) ?? []) {
        if (!found.has(next)) {
          found.add(next);
          waiting.push(next);
        }
      }
    }
    descendants.set(start, found);
    return found;
  };
  let cyclic: boolean | undefined;
  let before: Set<string> | undefined;

  return (from, to) => {
    const source = byId.get(from.node);
    const target = byId.get(to.node);
    if (source === undefined || target === undefined) return { ok: false, reason: "Both ends of a connection must exist on the canvas." };
    if (source.id === target.id) return { ok: false, reason: "A component cannot connect to itself." };
    const fromPort = findPort(source.componentType, "output", from.port);
    const toPort = findPort(target.componentType, "input", to.port);
    if (fromPort === undefined || toPort === undefined) return { ok: false, reason: "That socket does not exist on the component." };
    if (endpoints.has(JSON.stringify([from.node, from.port, to.node, to.port])))
      return { ok: false, reason: "Those sockets are already connected." };
    if (fromPort.type !== toPort.type && fromPort.type !== "any" && toPort.type !== "any") {
      return { ok: false, reason: `Incompatible sockets: ${fromPort.type} cannot feed ${toPort.type}.` };
    }
    const edge: WorkflowEdge = { id: edgeIdFor(from, to), from: { ...from }, to: { ...to } };
    // With sound ends and sockets, the new edge can only add its own id clash, a container
    // crossing or a cycle; when none of them is possible there is nothing to validate.
    cyclic ??= backEdgeSources(graph, byId).length > 0;
    const mayAddProblem =
      edgeIds.has(edge.id) || crossesContainerBoundary(source, target) || cyclic || reachableFrom(target.id).has(source.id);
    if (!mayAddProblem) return { ok: true, edge };
    before ??= new Set(validateWorkflowGraph(graph));
    const known = before;
    const introduced = validateWorkflowGraph({ nodes: graph.nodes, edges: [...graph.edges, edge] }).find((text) => !known.has(text));
    return introduced === undefined ? { ok: true, edge } : { ok: false, reason: introduced };
  };
}

/** The first rule the connection breaks, or the edge to add. */
export function checkConnection(graph: WorkflowGraph, from: Socket, to: Socket): ConnectionCheck {
  return prepareConnectionCheck(graph)(from, to);
}
