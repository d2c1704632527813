import { describe, expect, it } from "vitest";
import { automaticLayout, nodePosition } from "./layout";
import { codingGraph, edge, graph, node } from "../../../test/studioGraphs";

describe("automaticLayout", () => {
  it("puts nodes in columns by their longest incoming chain, in node order within a column", () => {
    const g = codingGraph();
    g.nodes.push(node("side", "task-input"), node("late", "review"));
    // A shortcut from the task into the review does not pull it left of the longest chain.
    g.edges.push(edge("task.task", "late.candidate"), edge("check.report", "late.candidate", "e2"), edge("ghost.x", "task.task"));
    const layout = automaticLayout(g);
    expect(Object.fromEntries(layout)).toEqual({
      task: { x: 48, y: 48 },
      side: { x: 48, y: 180 },
      agent: { x: 328, y: 48 },
      check: { x: 608, y: 48 },
      result: { x: 888, y: 48 },
      late: { x: 888, y: 180 },
    });
  });

  it("ends on a cycle, counting the node met again as depth 0", () => {
    const g = graph([node("a", "tool"), node("b", "tool")], [edge("a.output", "b.input"), edge("b.output", "a.input")]);
    expect(Object.fromEntries(automaticLayout(g))).toEqual({ a: { x: 608, y: 48 }, b: { x: 328, y: 48 } });
  });

  it("prefers the stored layout", () => {
    const g = graph([node("a", "tool", { layout: { x: 5, y: 6 } }), node("b", "tool")]);
    const automatic = automaticLayout(g);
    expect(g.nodes.map((n) => nodePosition(n, automatic))).toEqual([
      { x: 5, y: 6 },
      { x: 48, y: 180 },
    ]);
  });

  it("lays out a very long chain without exhausting the stack", () => {
    const nodes = Array.from({ length: 20000 }, (_, i) => node(`n${i}`, "tool"));
    const edges = nodes.slice(1).map((n, i) => edge(`n${i}.output`, `${n.id}.input`));
    expect(automaticLayout(graph(nodes, edges)).get("n19999")).toEqual({ x: 48 + 280 * 19999, y: 48 });
  });
});
