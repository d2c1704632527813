// Where the graph's nodes rest and what of it is shown, whatever the view: a collapsed
// container hides what it holds, and a dropped node stays where it was dropped until its move
// is answered.
import { useMemo, useState } from "react";
import { presentComponent } from "../model/catalog";
import type { NodeLayout, WorkflowGraph } from "../model/types";
import { hiddenNodes, positionsOf } from "./geometry";
import { drawnLines, type DrawnLine } from "./lines";

export type GraphLayout = ReturnType<typeof useGraphLayout>;

export function useGraphLayout(graph: WorkflowGraph, collapsed: ReadonlySet<string>) {
  const [dropped, setDropped] = useState<Map<string, NodeLayout>>(new Map());
  const stored = useMemo(() => positionsOf(graph), [graph]);
  // Where nodes rest: a dragged node stays at its origin here until it is dropped.
  const positions = useMemo(() => {
    if (dropped.size === 0) return stored;
    const moved = new Map(stored);
    for (const [id, at] of dropped) moved.set(id, at);
    return moved;
  }, [stored, dropped]);
  const hidden = useMemo(() => hiddenNodes(graph, collapsed), [graph, collapsed]);
  const visibleNodes = useMemo(() => {
    const seen = new Set<string>();
    return graph.nodes.filter((node) => !hidden.has(node.id) && !seen.has(node.id) && seen.add(node.id) !== undefined);
  }, [graph, hidden]);
  const nodeById = useMemo(() => new Map(graph.nodes.map((node) => [node.id, node])), [graph]);

  const lines = useMemo(() => drawnLines(graph, nodeById, hidden, positions), [graph, nodeById, hidden, positions]);
  const linesOfNode = useMemo(() => {
    const byNode = new Map<string, DrawnLine[]>();
    const add = (end: string, line: DrawnLine) => {
      const list = byNode.get(end);
      if (list === undefined) byNode.set(end, [line]);
      else list.push(line);
    };
    for (const line of lines) {
      add(line.edge.from.node, line);
      if (line.edge.to.node !== line.edge.from.node) add(line.edge.to.node, line);
    }
    return byNode;
  }, [lines]);
  const childrenOf = useMemo(() => {
    const byContainer = new Map<string, string[]>();
    for (const node of visibleNodes) {
      if (!presentComponent(node.componentType).container) continue;
      byContainer.set(
        node.id,
        visibleNodes.filter((child) => child.parentId === node.id && child.id !== node.id).map((child) => child.id),
      );
    }
    return byContainer;
  }, [visibleNodes]);

  /** Draws the node at `at` until the move `send` makes settles; after that it stands where the graph stores it. */
  const drop = (nodeId: string, at: NodeLayout, send: (nodeId: string, layout: NodeLayout) => Promise<unknown>) => {
    setDropped((old) => new Map(old).set(nodeId, at));
    void send(nodeId, at).finally(() =>
      setDropped((old) => {
        if (old.get(nodeId) !== at) return old;
        const next = new Map(old);
        next.delete(nodeId);
        return next;
      }),
    );
  };

  return { stored, positions, hidden, visibleNodes, nodeById, lines, linesOfNode, childrenOf, drop };
}
