import { describe, expect, it } from "vitest";
import { validateWorkflowGraph } from "./validate";
import { codingGraph, edge, graph, node } from "../../../test/studioGraphs";
import type { WorkflowGraph } from "./types";

describe("validateWorkflowGraph", () => {
  it("finds nothing wrong with a well-formed graph, containers and loops included", () => {
    const g = codingGraph();
    g.nodes.push(node("loop-1", "loop", { config: { maxIterations: 100 } }), node("inner", "tool", { parentId: "loop-1" }));
    g.edges.push(edge("loop-1.result", "inner.input"));
    g.nodes[1]!.config = { runtime: { contextLength: 512 }, toolProfileId: "coding.default_v2", other: [1] };
    expect(validateWorkflowGraph(g)).toEqual([]);
  });

  it("names each node problem with its exact text", () => {
    const cases: [string, WorkflowGraph, string[]][] = [
      [
        "duplicate id, not checked further",
        graph([node("a", "tool"), node("a", "nope", { config: { runtime: null } })]),
        ['Duplicate node id "a"'],
      ],
      ["runtime null", graph([node("a", "tool", { config: { runtime: null } })]), ['Node "a" runtime must be an object']],
      ["runtime a list", graph([node("a", "tool", { config: { runtime: [512] } })]), ['Node "a" runtime must be an object']],
      ["runtime a number", graph([node("a", "tool", { config: { runtime: 4096 } })]), ['Node "a" runtime must be an object']],
      [
        "runtime with other keys",
        graph([node("a", "agent", { config: { runtime: { contextLength: 4096, temperature: 0.2, topK: 4 } } })]),
        ['Node "a" runtime can only set contextLength (got temperature, topK)'],
      ],
      ...[256, 2000000, 511, 1048577, 4096.5, "4096", null].map((contextLength): [string, WorkflowGraph, string[]] => [
        `context length ${String(contextLength)}`,
        graph([node("a", "agent", { config: { runtime: { contextLength } } })]),
        ['Node "a" runtime.contextLength must be a whole number of tokens, 512 or more'],
      ]),
      ...["Coding", "a", "-coding", "x".repeat(81), 7].map((toolProfileId): [string, WorkflowGraph, string[]] => [
        `tool profile ${String(toolProfileId)}`,
        graph([node("a", "agent", { config: { toolProfileId } })]),
        ['Node "a" config.toolProfileId must be a tool profile id (lowercase letters, digits, ".", "_" or "-")'],
      ]),
      [
        "unknown type after its config checks, not checked further",
        graph([node("a", "wizard", { parentId: "ghost", config: { runtime: 1 } })]),
        ['Node "a" runtime must be an object', 'Unknown component type "wizard" on node "a"'],
      ],
      ["missing parent", graph([node("a", "tool", { parentId: "ghost" })]), ['Node "a" references missing parent "ghost"']],
      [
        "parent not a container",
        graph([node("t", "tool"), node("a", "tool", { parentId: "t" })]),
        ['Node "a" has parent "t", which is not a container component'],
      ],
      ...[undefined, 0, 101, 2.5, "3"].map((maxIterations): [string, WorkflowGraph, string[]] => [
        `loop maxIterations ${String(maxIterations)}`,
        graph([node("l", "loop", { config: maxIterations === undefined ? {} : { maxIterations } })]),
        ['Loop node "l" requires an integer maxIterations between 1 and 100'],
      ]),
      [
        "cyclic parent chain, reported after every node's own checks",
        graph([node("g1", "group", { parentId: "g2" }), node("g2", "group", { parentId: "g1" }), node("x", "wizard")]),
        ['Unknown component type "wizard" on node "x"', 'Node "g1" has a cyclic parent chain', 'Node "g2" has a cyclic parent chain'],
      ],
    ];
    for (const [name, g, texts] of cases) expect(validateWorkflowGraph(g), name).toEqual(texts);
  });

  it("names each edge problem with its exact text", () => {
    const base = () => [
      node("agent", "agent"),
      node("check", "evaluator"),
      node("group-1", "group"),
      node("inner", "tool", { parentId: "group-1" }),
    ];
    const cases: [string, WorkflowGraph, string[]][] = [
      [
        "duplicate edge id",
        graph(base(), [edge("agent.result", "check.candidate", "e1"), edge("ghost.x", "check.candidate", "e1")]),
        ['Duplicate edge id "e1"'],
      ],
      ["missing source", graph(base(), [edge("ghost.x", "nobody.y", "e1")]), ['Edge "e1" references missing source node "ghost"']],
      ["missing target", graph(base(), [edge("agent.result", "nobody.y", "e1")]), ['Edge "e1" references missing target node "nobody"']],
      [
        "missing source port",
        graph(base(), [edge("agent.verdict", "check.nope", "e1")]),
        ['Edge "e1" source port "verdict" does not exist on "agent"'],
      ],
      [
        "an input used as source",
        graph(base(), [edge("agent.task", "check.candidate", "e1")]),
        ['Edge "e1" source port "task" does not exist on "agent"'],
      ],
      [
        "missing target port",
        graph(base(), [edge("agent.result", "check.verdict", "e1")]),
        ['Edge "e1" target port "verdict" does not exist on "evaluator"'],
      ],
      [
        "incompatible types",
        graph(base(), [edge("check.verdict", "agent.task", "e1")]),
        ['Edge "e1" connects incompatible port types: boolean -> text'],
      ],
      [
        "crossing into a container",
        graph(base(), [edge("agent.diff", "inner.input", "e1")]),
        [
          'Edge "e1" connects incompatible port types: diff -> json',
          `Edge "e1" crosses a container boundary without going through the container's own ports`,
        ],
      ],
      [
        "crossing out of a container",
        graph(base(), [edge("inner.output", "check.candidate", "e1")]),
        [
          'Edge "e1" connects incompatible port types: json -> text',
          `Edge "e1" crosses a container boundary without going through the container's own ports`,
        ],
      ],
      ["a container feeding its child", graph(base(), [edge("group-1.output", "inner.input", "e1")]), []],
      ["a child feeding its container", graph(base(), [edge("inner.output", "group-1.input", "e1")]), []],
    ];
    for (const [name, g, texts] of cases) expect(validateWorkflowGraph(g), name).toEqual(texts);
  });

  it("names the nodes whose edges lead back onto the walked path, sorted", () => {
    const cases: [string, WorkflowGraph, string[]][] = [
      [
        "a → b → a",
        graph([node("a", "tool"), node("b", "tool")], [edge("a.output", "b.input"), edge("b.output", "a.input")]),
        ["Graph contains a cycle involving: b"],
      ],
      [
        "two separate cycles",
        graph(
          [node("z", "tool"), node("y", "tool"), node("c", "tool"), node("d", "tool")],
          [edge("z.output", "y.input"), edge("y.output", "z.input"), edge("c.output", "d.input"), edge("d.output", "c.input")],
        ),
        ["Graph contains a cycle involving: d, y"],
      ],
      [
        "a diamond is no cycle",
        graph(
          [node("a", "tool"), node("b", "tool"), node("c", "tool"), node("d", "review")],
          [
            edge("a.output", "b.input"),
            edge("a.output", "c.input"),
            edge("b.output", "d.candidate"),
            edge("c.output", "d.candidate", "e2"),
          ],
        ),
        [],
      ],
    ];
    for (const [name, g, texts] of cases) expect(validateWorkflowGraph(g), name).toEqual(texts);
  });

  it("walks a very long chain without exhausting the stack", () => {
    const nodes = Array.from({ length: 20000 }, (_, i) => node(`n${i}`, "tool"));
    const edges = nodes.slice(1).map((n, i) => edge(`n${i}.output`, `${n.id}.input`));
    edges.push(edge(`n19999.output`, "n0.input"));
    expect(validateWorkflowGraph(graph(nodes, edges))).toEqual(["Graph contains a cycle involving: n19999"]);
  });
});
