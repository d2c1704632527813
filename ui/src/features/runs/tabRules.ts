// Pure rules of the tasks, supervisor, verifications and workflows tabs.
import type { Composite } from "../../api/composites";
import type { SupervisorSnapshot } from "../../api/supervisor";
import type { VerificationRun } from "../../api/verifications";
import { toText } from "../../lib/text";

/** The supervisor's routing strategy as its short badge. */
export function routingBadge(strategy: unknown): string {
  if (strategy === "seldane_assisted") return "seldane";
  if (strategy === "capability_match") return "capability";
  return "least_busy";
}

export type StepState = "active" | "waiting" | "queued" | "pending";

/** A composite step's live state: where the snapshot lists it (active, then waiting, then queued), else pending. */
export function stepState(taskId: string, snapshot: SupervisorSnapshot | null | undefined): StepState {
  if (snapshot == null) return "pending";
  const listed = (list: { taskId?: unknown }[]) => list.some((entry) => entry.taskId === taskId);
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
  const subtasks = Array.isArray(composite.subtaskIds) ? composite.subtaskIds.map((id) => toText(id, "")).filter((id) => id !== "") : [];
  const steps = subtasks.map((id) => ({ id, materialization: false }));
  const step = toText(composite.materializationStep, "");
  if (step !== "") steps.push({ id: step, materialization: true });
  return steps;
}

export function verdictLabel(verdict: unknown): string {
  if (verdict === "passed") return "Passed";
  if (verdict === "failed") return "Failed";
  return "Inconclusive";
}

function milliseconds(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** Milliseconds as seconds with one decimal. */
export function secondsText(ms: unknown): string {
  return (milliseconds(ms) / 1000).toFixed(1) + " s";
}

/** "{n} runs, {h} cache hit(s), {saved} saved". */
export function verificationSummary(runs: VerificationRun[]): string {
  const hits = runs.filter((run) => run.cacheHit === true).length;
  const saved = runs.reduce((sum, run) => sum + milliseconds(run.savedMs), 0);
  return runs.length + " runs, " + hits + " cache hit" + (hits === 1 ? "" : "s") + ", " + secondsText(saved) + " saved";
}

/** The distinct statuses of the task list, in first-seen order. */
export function distinctStatuses(tasks: { status?: unknown }[]): string[] {
  const seen: string[] = [];
  for (const task of tasks) {
    const status = toText(task.status, "");
    if (status !== "" && !seen.includes(status)) seen.push(status);
  }
  return seen;
}
