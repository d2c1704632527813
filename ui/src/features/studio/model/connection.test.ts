import { describe, expect, it } from "vitest";
import { checkConnection } from "./connection";
import { edge, graph, node } from "./testGraphs";
import type { Socket } from "./types";

const at = (socket: string): Socket => {
  const [n = "", port = ""] = socket.split(".");
  return { node: n, port };
};

describe("checkConnection", () => {
  const g = () =>
    graph(
      [
        node("task", "task-input"),
        node("agent", "agent"),
        node("check", "evaluator"),
        node("a", "tool"),
        node("b", "tool"),
        node("group-1", "group"),
        node("inner", "tool", { parentId: "group-1" }),
        node("outside", "review"),
        node("l", "loop"),
      ],
      [edge("task.task", "agent.task"), edge("a.output", "b.input")],
    );

  it("yields the edge named after its four endpoints when every rule passes", () => {
    expect(checkConnection(g(), at("agent.result"), at("check.candidate"))).toEqual({
      ok: true,
      edge: { id: "e-agent.result--check.candidate", from: at("agent.result"), to: at("check.candidate") },
    });
  });

  it("refuses with the first rule broken", () => {
    const cases: [string, string, string][] = [
      ["ghost.result", "check.candidate", "Both ends of a connection must exist on the canvas."],
      ["agent.result", "ghost.candidate", "Both ends of a connection must exist on the canvas."],
      ["a.output", "a.input", "A component cannot connect to itself."],
      ["agent.verdict", "check.candidate", "That socket does not exist on the component."],
      ["agent.result", "check.task", "That socket does not exist on the component."],
      ["task.task", "agent.task", "Those sockets are already connected."],
      ["check.verdict", "agent.task", "Incompatible sockets: boolean cannot feed text."],
      ["agent.diff", "a.input", "Incompatible sockets: diff cannot feed json."],
      ["b.output", "a.input", "Graph contains a cycle involving: b"],
      ["inner.output", "outside.candidate", `Edge "e-inner.output--outside.candidate" crosses a container boundary without going through the container's own ports`],
    ];
    for (const [from, to, reason] of cases) expect(checkConnection(g(), at(from), at(to)), `${from} → ${to}`).toEqual({ ok: false, reason });
  });

  it("judges only what the new edge introduces, not problems the graph already has", () => {
    // The loop lacks maxIterations before and after; that is no reason to refuse the connection.
    const result = checkConnection(g(), at("agent.result"), at("l.input"));
    expect(result.ok).toBe(true);
  });
});
