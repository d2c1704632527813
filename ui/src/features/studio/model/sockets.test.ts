import { describe, expect, it } from "vitest";
import { SAME_SIDE, clickSocket, connectableSockets, pendingHint, type SocketRef } from "./sockets";
import { codingGraph, graph, node, edge } from "../../../test/studioGraphs";

const out = (s: string): SocketRef => ({ node: s.split(".")[0]!, port: s.split(".")[1]!, side: "output" });
const inp = (s: string): SocketRef => ({ node: s.split(".")[0]!, port: s.split(".")[1]!, side: "input" });

describe("clicking sockets", () => {
  const g = () =>
    graph(
      [node("task", "task-input"), node("agent", "agent"), node("check", "evaluator"), node("result", "output")],
      [edge("task.task", "agent.task")],
    );

  it("makes the first socket pending, cancels on the same one, and refuses two of a side", () => {
    expect(clickSocket(g(), null, out("agent.result"))).toEqual({ kind: "pending", socket: out("agent.result") });
    expect(clickSocket(g(), out("agent.result"), out("agent.result"))).toEqual({ kind: "cancelled" });
    expect(clickSocket(g(), out("agent.result"), out("check.verdict"))).toEqual({ kind: "refused", reason: SAME_SIDE });
    expect(clickSocket(g(), inp("agent.task"), inp("check.candidate"))).toEqual({ kind: "refused", reason: SAME_SIDE });
  });

  it("connects output to input whichever was clicked first, or gives the check's reason", () => {
    const edgeOf = {
      kind: "connect",
      edge: { id: "e-agent.result--check.candidate", from: { node: "agent", port: "result" }, to: { node: "check", port: "candidate" } },
    };
    expect(clickSocket(g(), out("agent.result"), inp("check.candidate"))).toEqual(edgeOf);
    expect(clickSocket(g(), inp("check.candidate"), out("agent.result"))).toEqual(edgeOf);
    expect(clickSocket(g(), inp("agent.task"), out("check.verdict"))).toEqual({
      kind: "refused",
      reason: "Incompatible sockets: boolean cannot feed text.",
    });
  });

  it("highlights exactly the sockets that would connect", () => {
    expect(connectableSockets(codingGraph(), out("agent.result"))).toEqual([inp("result.value")]);
    expect(connectableSockets(g(), inp("result.value"))).toEqual([
      out("task.task"),
      out("agent.result"),
      out("agent.diff"),
      out("check.verdict"),
      out("check.report"),
    ]);
    expect(pendingHint(out("agent.result"))).toBe("Connecting from agent.result — pick a highlighted socket, or press Escape.");
  });
});
