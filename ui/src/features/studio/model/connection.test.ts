import { describe, expect, it } from "vitest";
import { checkConnection } from "./connection";
import { ComponentCatalog } from "./catalog";
import { validateWorkflowGraph } from "./validate";
import type { WorkflowGraph } from "./types";
import { edge, graph, node } from "../../../test/studioGraphs";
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
      [
        "inner.output",
        "outside.candidate",
        `Edge "e-inner.output--outside.candidate" crosses a container boundary without going through the container's own ports`,
      ],
    ];
    for (const [from, to, reason] of cases)
      expect(checkConnection(g(), at(from), at(to)), `${from} → ${to}`).toEqual({ ok: false, reason });
  });

  it("judges only what the new edge introduces, not problems the graph already has", () => {
    // The loop lacks maxIterations before and after; that is no reason to refuse the connection.
    const result = checkConnection(g(), at("agent.result"), at("l.input"));
    expect(result.ok).toBe(true);
  });

  it("refuses exactly when the graph with the edge gains a problem, on every socket pair", () => {
    const graphs: WorkflowGraph[] = [
      g(),
      // Already cyclic, with an edge whose id another connection's id would clash with.
      graph(
        [
          node("a", "tool"),
          node("b", "tool"),
          node("c", "tool"),
          node("loop-1", "loop", { config: { maxIterations: 2 } }),
          node("d", "review", { parentId: "loop-1" }),
        ],
        [
          edge("a.output", "b.input"),
          edge("b.output", "a.input"),
          { id: "e-c.output--a.input", from: at("loop-1.result"), to: at("d.candidate") },
        ],
      ),
      // Feeding b from x, walked first, moves the cycle's back edge from b to a.
      graph([node("x", "tool"), node("a", "tool"), node("b", "tool")], [edge("a.output", "b.input"), edge("b.output", "a.input")]),
      // Acyclic, but one new connection's id is taken.
      graph(
        [node("c", "tool"), node("a", "tool"), node("z", "tool")],
        [{ id: "e-c.output--a.input", from: at("z.output"), to: at("a.input") }],
      ),
    ];
    for (const candidate of graphs) {
      for (const source of candidate.nodes) {
        for (const target of candidate.nodes) {
          const outputs = ComponentCatalog.find((c) => c.type === source.componentType)!.outputs;
          const inputs = ComponentCatalog.find((c) => c.type === target.componentType)!.inputs;
          for (const out of outputs) {
            for (const inp of inputs) {
              const from = { node: source.id, port: out.name };
              const to = { node: target.id, port: inp.name };
              const result = checkConnection(candidate, from, to);
              if (!result.ok && !result.reason.startsWith("Edge ") && !result.reason.startsWith("Graph ")) continue;
              const before = new Set(validateWorkflowGraph(candidate));
              const added = { id: `e-${from.node}.${from.port}--${to.node}.${to.port}`, from, to };
              const gained = validateWorkflowGraph({ nodes: candidate.nodes, edges: [...candidate.edges, added] }).find(
                (t) => !before.has(t),
              );
              expect(result, `${from.node}.${from.port} → ${to.node}.${to.port}`).toEqual(
                gained === undefined ? { ok: true, edge: added } : { ok: false, reason: gained },
              );
            }
          }
        }
      }
    }
  });
});
