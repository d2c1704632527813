// Pure rules of the tasks, supervisor, verifications and workflows tabs.
import type { Composite } from "../../api/composites";
import type { VerificationRun } from "../../api/verifications";
import { finiteOr } from "../../lib/readers";

/** The supervisor's routing strategy as its short badge. */
export function routingBadge(strategy: unknown): string {
  if (strategy === "seldane_assisted") return "seldane";
  if (strategy === "capability_match") return "capability";
  return "least_busy";
}

export type StepState = "active" | "waiting" | "queued" | "pending";

/** A composite step's live state: where the snapshot lists it (active, then waiting, then queued), else pending. */
/** The snapshot's three task lists, of which a step's state needs only the ids. */
type SnapshotLists = Record<"active" | "waiting" | "queued", readonly { taskId?: string }[]>;

export function stepState(taskId: string, snapshot: SnapshotLists | null | undefined): StepState {
  if (snapshot == null) return "pending";
  const listed = (list: readonly { taskId?: string }[]) => list.some((entry) => entry.taskId === taskId);
  if (listed(snapshot.active)) return "active";
  if (listed(snapshot.waiting)) return "waiting";
  if (listed(snapshot.queued)) return "queued";
  return "pending";
}

/** A composite has reached a status after which it changes no more. */
export function isFinalComposite(composite: Composite | null | undefined): boolean {
  return composite?.compositeStatus === "pass" || composite?.compositeStatus === "fail";
}

/** The composite's steps: its subtasks, then its materialisation step when it has one. */
export function compositeSteps(composite: Composite): { id: string; materialization: boolean }[] {
  const subtasks = (composite.subtaskIds ?? []).filter((id) => id !== "");
  const steps = subtasks.map((id) => ({ id, materialization: false }));
  const step = composite.materializationStep ?? "";
  if (step !== "") steps.push({ id: step, materialization: true });
  return steps;
}

export function verdictLabel(verdict: unknown): string {
  if (verdict === "passed") return "Passed";
  if (verdict === "failed") return "Failed";
  return "Inconclusive";
}

/** Milliseconds as seconds with one decimal. */
export function secondsText(ms: number | undefined): string {
  return (finiteOr(ms, 0) / 1000).toFixed(1) + " s";
}

/** "{n} runs, {h} cache hit(s), {saved} saved". */
export function verificationSummary(runs: VerificationRun[]): string {
  const hits = runs.filter((run) => run.cacheHit === true).length;
  const saved = runs.reduce((sum, run) => sum + (run.savedMs ?? 0), 0);
  return runs.length + " runs, " + hits + " cache hit" + (hits === 1 ? "" : "s") + ", " + secondsText(saved) + " saved";
}

/** The distinct statuses of the task list, in first-seen order. */
export function distinctStatuses(tasks: { status?: string }[]): string[] {
  const seen: string[] = [];
  for (const task of tasks) {
    const status = task.status ?? "";
    if (status !== "" && !seen.includes(status)) seen.push(status);
  }
  return seen;
}
