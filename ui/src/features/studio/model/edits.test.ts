import { describe, expect, it } from "vitest";
import { ALREADY_TIDY, addComponent, deleteNode, duplicateComponent, nudge, putInGroup, takeOutOfContainer, tidyUp } from "./edits";
import { codingGraph, edge, graph, node } from "../../../test/studioGraphs";

describe("adding, duplicating and grouping", () => {
  it("gives a new component the smallest free number of its type", () => {
    const cases: [string[], string, string][] = [
      [[], "loop", "loop-1"],
      [["loop-1"], "loop", "loop-2"],
      [["loop-2"], "loop", "loop-1"],
      [["loop-1", "loop-2", "loop-4"], "loop", "loop-3"],
      [["agent-1", "loop-10"], "agent", "agent-2"],
    ];
    for (const [ids, type, expected] of cases) {
      expect(addComponent(graph(ids.map((id) => node(id, "tool"))), type).nodeId, ids.join(",")).toBe(expected);
    }
  });

  it("places the new component inside the selection only when that is a container, and starts a loop at 3 iterations", () => {
    const g = graph([node("loop-1", "loop", { config: { maxIterations: 2 } }), node("agent", "agent")]);
    expect(addComponent(g, "loop", "loop-1").command).toEqual({
      type: "addNode",
      node: { id: "loop-2", componentType: "loop", componentVersion: 1, parentId: "loop-1", config: { maxIterations: 3 } },
    });
    expect(addComponent(g, "tool", "agent").command).toEqual({
      type: "addNode",
      node: { id: "tool-1", componentType: "tool", componentVersion: 1 },
    });
    expect(addComponent(g, "tool", "gone").command).toEqual({
      type: "addNode",
      node: { id: "tool-1", componentType: "tool", componentVersion: 1 },
    });
  });

  it("duplicates a node beside where it is drawn, with the next free copy number, leaving the original untouched", () => {
    const stored = graph([
      node("agent", "agent", { layout: { x: 100, y: 50 }, config: { runtime: { contextLength: 4096 } }, modelConfigurationId: "m1" }),
      node("agent-copy-1", "agent"),
    ]);
    const copy = duplicateComponent(stored, "agent");
    expect(copy).toEqual({
      nodeId: "agent-copy-2",
      command: {
        type: "addNode",
        node: {
          id: "agent-copy-2",
          componentType: "agent",
          componentVersion: 1,
          layout: { x: 132, y: 82 },
          config: { runtime: { contextLength: 4096 } },
          modelConfigurationId: "m1",
        },
      },
    });
    (copy!.command as unknown as { node: { config: { runtime: { contextLength: number } } } }).node.config.runtime.contextLength = 1;
    expect(stored.nodes[0]!.config).toEqual({ runtime: { contextLength: 4096 } });

    // Without a stored position the copy is offset from the automatic one.
    const automatic = duplicateComponent(codingGraph(), "agent")!.command as unknown as { node: { layout: unknown } };
    expect(automatic.node.layout).toEqual({ x: 360, y: 80 });
    expect(duplicateComponent(codingGraph(), "gone")).toBeNull();
  });

  it("puts a parentless node in a new group as one batch, and takes a node out of its container", () => {
    const g = graph([node("group-1", "group"), node("agent", "agent"), node("inner", "tool", { parentId: "group-1" })]);
    expect(putInGroup(g, "agent")).toEqual({
      groupId: "group-2",
      command: {
        type: "batch",
        commands: [
          { type: "addNode", node: { id: "group-2", componentType: "group", componentVersion: 1 } },
          { type: "setNodeParent", nodeId: "agent", parentId: "group-2" },
        ],
      },
    });
    expect(putInGroup(g, "inner")).toBeNull();
    expect(takeOutOfContainer("inner")).toEqual({ type: "setNodeParent", nodeId: "inner" });
  });
});

describe("deleting a node", () => {
  it("takes its children out first, removes its connections, then the node; a lone removal is no batch", () => {
    const g = graph(
      [
        node("loop-1", "loop"),
        node("a", "tool", { parentId: "loop-1" }),
        node("b", "tool", { parentId: "loop-1" }),
        node("c", "tool"),
        node("d", "review"),
      ],
      [
        edge("a.output", "b.input", "e1"),
        edge("loop-1.result", "a.input", "e2"),
        edge("c.output", "loop-1.input", "e3"),
        edge("c.output", "d.candidate", "e4"),
      ],
    );
    expect(deleteNode(g, "loop-1")).toEqual({
      type: "batch",
      commands: [
        { type: "setNodeParent", nodeId: "a" },
        { type: "setNodeParent", nodeId: "b" },
        { type: "removeEdge", edgeId: "e2" },
        { type: "removeEdge", edgeId: "e3" },
        { type: "removeNode", nodeId: "loop-1" },
      ],
    });
    expect(deleteNode(g, "d")).toEqual({
      type: "batch",
      commands: [
        { type: "removeEdge", edgeId: "e4" },
        { type: "removeNode", nodeId: "d" },
      ],
    });
    expect(deleteNode(graph([node("x", "tool")]), "x")).toEqual({ type: "removeNode", nodeId: "x" });
  });
});

describe("tidy-up and nudging", () => {
  it("moves only the nodes away from their automatic position, in one batch", () => {
    const g = codingGraph();
    g.nodes[0]!.layout = { x: 48, y: 48 };
    g.nodes[1]!.layout = { x: 330, y: 48 };
    g.nodes[3]!.layout = { x: 888, y: 48 };
    expect(tidyUp(g)).toEqual({
      type: "batch",
      commands: [
        { type: "moveNode", nodeId: "agent", layout: { x: 328, y: 48 } },
        { type: "moveNode", nodeId: "check", layout: { x: 608, y: 48 } },
      ],
    });
  });

  it("has nothing to do when every node is in place, and says so", () => {
    const g = codingGraph();
    g.nodes.forEach((n, i) => (n.layout = { x: 48 + 280 * i, y: 48 }));
    expect(tidyUp(g)).toBeNull();
    expect(ALREADY_TIDY).toBe("Every component is already in its automatic position.");
  });

  it("moves a node 12 units from where it is drawn", () => {
    const g = graph([node("a", "tool", { layout: { x: 10, y: 20 } }), node("b", "tool")]);
    expect(nudge(g, "a", -1, 0)).toEqual({ type: "moveNode", nodeId: "a", layout: { x: -2, y: 20 } });
    expect(nudge(g, "b", 0, 1)).toEqual({ type: "moveNode", nodeId: "b", layout: { x: 48, y: 192 } });
  });
});
