// How each node is drawn beyond its place: its mode, status, marks and the sockets a pending
// connection could reach, all as plain values so a node whose look is unchanged does not render.
import { useMemo } from "react";
import { connectableSockets, type SocketRef } from "../model/sockets";
import type { WorkflowGraph, WorkflowNode } from "../model/types";
import type { ViewMode } from "../studioTypes";
import type { Reveal } from "./useCanvasKeys";

export interface NodeLookParts {
  graph: WorkflowGraph;
  mode: ViewMode;
  pending: SocketRef | null;
  collapsed: ReadonlySet<string>;
  stepStatuses: Readonly<Record<string, string>>;
  highlights: ReadonlySet<string>;
  selectedNode: string | null;
  /** Zoomed out past reading: a node is drawn compact unless it has something to show. */
  overview: boolean;
  reveal: Reveal | null;
}

export function useNodeLook({ graph, mode, pending, collapsed, stepStatuses, highlights, selectedNode, overview, reveal }: NodeLookParts) {
  const candidates = useMemo(() => {
    const byNode = new Map<string, string>();
    if (pending === null) return byNode;
    for (const socket of connectableSockets(graph, pending)) {
      byNode.set(socket.node, (byNode.get(socket.node) ?? "") + `|${socket.side}:${socket.port}|`);
    }
    return byNode;
  }, [graph, pending]);
  const pendingKey = pending === null ? null : `${pending.node}|${pending.side}:${pending.port}|`;

  return (node: WorkflowNode) => {
    const status = mode === "guided" ? undefined : stepStatuses[node.id];
    const highlighted = highlights.has(node.id);
    const nodeCandidates = candidates.get(node.id) ?? "";
    const nodePending = pendingKey !== null && pendingKey.startsWith(node.id + "|") ? pendingKey.slice(node.id.length) : "";
    const selected = node.id === selectedNode;
    return {
      mode,
      selected,
      status,
      highlighted,
      collapsed: collapsed.has(node.id),
      candidates: nodeCandidates,
      pending: nodePending,
      // What a compact box cannot show: a status or mark above it, sockets to pick, the selection.
      detailed:
        !overview ||
        selected ||
        status !== undefined ||
        highlighted ||
        nodeCandidates !== "" ||
        nodePending !== "" ||
        (reveal?.item.kind === "node" && reveal.item.id === node.id),
    };
  };
}
