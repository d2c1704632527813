// Making a connection by clicking two sockets: the first becomes pending, the second decides.
import { presentComponent } from "./catalog";
import { prepareConnectionCheck } from "./connection";
import type { WorkflowEdge, WorkflowGraph } from "./types";

export interface SocketRef {
  node: string;
  port: string;
  side: "input" | "output";
}

export const SAME_SIDE = "Connect an output socket to an input socket — both ends here are inputs or both are outputs.";

export type SocketClick =
  | { kind: "pending"; socket: SocketRef }
  | { kind: "cancelled" }
  | { kind: "refused"; reason: string }
  | { kind: "connect"; edge: WorkflowEdge };

const sameSocket = (a: SocketRef, b: SocketRef) => a.node === b.node && a.port === b.port && a.side === b.side;

/** What a click on `clicked` does while `pending` waits (or nothing does). */
export function clickSocket(graph: WorkflowGraph, pending: SocketRef | null, clicked: SocketRef): SocketClick {
  return pairSockets(prepareConnectionCheck(graph), pending, clicked);
}

function pairSockets(check: ReturnType<typeof prepareConnectionCheck>, pending: SocketRef | null, clicked: SocketRef): SocketClick {
  if (pending === null) return { kind: "pending", socket: clicked };
  if (sameSocket(pending, clicked)) return { kind: "cancelled" };
  if (pending.side === clicked.side) return { kind: "refused", reason: SAME_SIDE };
  const [from, to] = pending.side === "output" ? [pending, clicked] : [clicked, pending];
  const result = check({ node: from.node, port: from.port }, { node: to.node, port: to.port });
  return result.ok ? { kind: "connect", edge: result.edge } : { kind: "refused", reason: result.reason };
}

/** Every socket that would pass the connection check against the pending one, to highlight. */
export function connectableSockets(graph: WorkflowGraph, pending: SocketRef): SocketRef[] {
  const found: SocketRef[] = [];
  const side = pending.side === "output" ? "input" : "output";
  const check = prepareConnectionCheck(graph);
  for (const node of graph.nodes) {
    const ports = side === "input" ? presentComponent(node.componentType).inputs : presentComponent(node.componentType).outputs;
    for (const port of ports) {
      const other: SocketRef = { node: node.id, port: port.name, side };
      if (pairSockets(check, pending, other).kind === "connect") found.push(other);
    }
  }
  return found;
}

export function pendingHint(pending: SocketRef): string {
  return `Connecting from ${pending.node}.${pending.port} — pick a highlighted socket, or press Escape.`;
}
