import { describe, expect, it } from "vitest";
import { codingGraph, edge, graph, node } from "../../../test/studioGraphs";
import { proposalChanges } from "./changeSummary";

describe("a proposal's change summary", () => {
  it("lists added, updated and removed nodes and connections, and marks their nodes in the order met", () => {
    const current = codingGraph();
    const preview = graph(
      [
        node("task", "task-input"),
        node("agent", "agent", { modelConfigurationId: "coder-14b" }),
        node("result", "output"),
        node("gate", "review"),
      ],
      [
        edge("task.task", "agent.task"),
        // Same id, new target: an update marks both the old and the new ends.
        { ...edge("agent.result", "check.candidate"), to: { node: "gate", port: "candidate" } },
        edge("gate.approved", "result.value"),
      ],
    );
    expect(proposalChanges(current, preview)).toEqual({
      summary: [
        "Update agent node agent",
        "Add review node gate",
        "Remove evaluator node check",
        "Update connection agent.result → gate.candidate",
        "Add connection gate.approved → result.value",
        "Remove connection check.report → result.value",
      ],
      highlights: ["agent", "gate", "check", "result"],
    });
  });

  it("says so when nothing would change", () => {
    expect(proposalChanges(codingGraph(), codingGraph())).toEqual({ summary: ["No graph changes proposed"], highlights: [] });
  });
});
