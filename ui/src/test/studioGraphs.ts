// Small graphs for the Studio model's tests.
import type { WorkflowEdge, WorkflowGraph, WorkflowNode } from "../features/studio/model/types";

export function node(id: string, componentType: string, extra: Partial<WorkflowNode> = {}): WorkflowNode {
  return { id, componentType, componentVersion: 1, ...extra };
}

export function edge(from: string, to: string, id = `e-${from}--${to}`): WorkflowEdge {
  const [fromNode = "", fromPort = ""] = from.split(".");
  const [toNode = "", toPort = ""] = to.split(".");
  return { id, from: { node: fromNode, port: fromPort }, to: { node: toNode, port: toPort } };
}

export function graph(nodes: WorkflowNode[], edges: WorkflowEdge[] = []): WorkflowGraph {
  return { nodes, edges };
}

/** task → agent → evaluator → result, the shape most tests start from. */
export function codingGraph(): WorkflowGraph {
  return graph(
    [node("task", "task-input"), node("agent", "agent"), node("check", "evaluator"), node("result", "output")],
    [edge("task.task", "agent.task"), edge("agent.result", "check.candidate"), edge("check.report", "result.value")],
  );
}
