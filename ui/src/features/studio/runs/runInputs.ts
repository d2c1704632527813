// The initial inputs a run starts with: the task text for every input node, then the
// additional inputs by node id merged over them. A refusal is the text the panel shows; no
// request is sent then.
import type { RunInputs } from "../../../api/studioRuns";
import { isRecord } from "../../../lib/readers";
import type { WorkflowNode } from "../model/types";

export const hasTaskInputs = (nodes: readonly WorkflowNode[]): boolean =>
  nodes.some((node) => node.componentType === "task-input" || node.componentType === "dataset-input");

export function buildInitialInputs(
  nodes: readonly WorkflowNode[],
  taskText: string,
  additionalJson: string,
): { inputs: RunInputs } | { error: string } {
  // A Map, so a node id such as "__proto__" stays an ordinary key.
  const inputs = new Map<string, RunInputs[string]>();
  if (taskText.trim() !== "") {
    for (const node of nodes) {
      if (node.componentType === "task-input") inputs.set(node.id, { task: taskText });
      else if (node.componentType === "dataset-input") inputs.set(node.id, { dataset: { text: taskText } });
    }
  }
  if (additionalJson.trim() === "") return { inputs: Object.fromEntries(inputs) };
  let parsed: unknown;
  try {
    parsed = JSON.parse(additionalJson);
  } catch (error) {
    return { error: `Inputs must be valid JSON: ${error instanceof Error ? error.message : String(error)}` };
  }
  if (!isRecord(parsed)) return { error: "Inputs must map node IDs to input objects." };
  const known = new Set(nodes.map((node) => node.id));
  for (const [id, value] of Object.entries(parsed)) {
    if (!known.has(id)) return { error: `Unknown node ID "${id}".` };
    if (!isRecord(value)) return { error: `Inputs for "${id}" must be an object.` };
    inputs.set(id, { ...inputs.get(id), ...value });
  }
  return { inputs: Object.fromEntries(inputs) };
}
