// The evaluation batches' texts, and the tasks text read as the batch request sends it.
import type { BatchTask } from "../../../api/studioRuns";
import { isRecord, recordOf } from "../../../lib/readers";

export const BATCH_TEXTS = {
  starterCreated: "Created the coding starter batch. Its reset script remains an explicit operator action.",
  starterFailed: "Could not create starter batch",
  batchFailed: "Could not create task batch",
  comparisonLoadFailed: "Could not load comparison",
  comparisonRunFailed: "Could not run comparison",
  comparisonFinished: "Comparison finished. Review the persisted report below.",
} as const;

export const INITIAL_TASKS = JSON.stringify([{ taskId: "task-1", initialInputs: { in: { task: "Describe the task" } } }], null, 2);

/** The tasks text as the batch request sends it; a text thrown is shown as the section's error. */
export function parseTasks(text: string): BatchTask[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error(BATCH_TEXTS.batchFailed);
  return parsed.map((value) => {
    if (!isRecord(value) || typeof value.taskId !== "string") throw new Error(BATCH_TEXTS.batchFailed);
    return { taskId: value.taskId, initialInputs: recordOf(value.initialInputs) };
  });
}
