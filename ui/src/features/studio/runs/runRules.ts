// What the run panel shows of a run, as plain functions of the run detail.
import type { ExpertCheckpoint, ProviderTiming, RunDetail, RunStep, WorkflowRun } from "../../../api/studioRuns";
import { presentComponent } from "../model/catalog";

export const underscoresAsSpaces = (value: string): string => value.replaceAll("_", " ");

/** "s" unless the count is exactly one. */
export const plural = (count: number): string => (count === 1 ? "" : "s");

export function runPhase(run: WorkflowRun): string {
  if (run.executionPhase !== undefined && run.executionPhase !== "") return run.executionPhase;
  if (run.status === "passed") return "completed";
  if (run.status === "failed") return "failed";
  return "executing";
}

/** The header's facts about a run, in the order shown; each only when the run reports it. */
export function runHeaderFields(run: WorkflowRun): string[] {
  const fields = [`phase ${underscoresAsSpaces(runPhase(run))}`];
  if (run.durationMs !== undefined) fields.push(`${run.durationMs} ms`);
  if (run.durationMs !== undefined && run.waitingDurationMs !== undefined) {
    fields.push(`waiting ${run.waitingDurationMs} ms · executing ${Math.max(0, run.durationMs - run.waitingDurationMs)} ms`);
  }
  const timing = run.providerTiming;
  if (timing?.queueWaitMs !== undefined) fields.push(`provider queue ${timing.queueWaitMs} ms`);
  if (timing?.loadingMs !== undefined) fields.push(`provider load ${timing.loadingMs} ms`);
  if (timing?.executionMs !== undefined) fields.push(`provider execution ${timing.executionMs} ms`);
  fields.push(`queue ${underscoresAsSpaces(run.queueState ?? "not_queued")}`);
  const caller = run.invocation?.callerId ?? "unidentified";
  const mode = run.invocation?.mode;
  fields.push(mode === undefined ? `caller ${caller}` : `caller ${caller} · ${underscoresAsSpaces(mode)}`);
  if (run.debugStepMode) fields.push("step mode");
  if (run.revisionId !== undefined && run.revisionId !== "") fields.push(`revision ${run.revisionId.slice(-12)}`);
  return fields;
}

export const runBadge = (run: WorkflowRun): string => (run.cancelled ? "cancelled" : run.status);

/** Polled while it runs, unless a person has to decide first. */
export const runNeedsPolling = (detail: RunDetail): boolean => detail.run.status === "running" && detail.pendingReview === null;

function instant(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? undefined : parsed;
  }
  return undefined;
}

export function stepDuration(step: RunStep): string {
  const started = instant(step.startedAt);
  const completed = instant(step.completedAt);
  if (started === undefined || completed === undefined) return "—";
  const ms = completed - started;
  return Number.isFinite(ms) && ms >= 0 ? `${ms} ms` : "—";
}

/** A value as JSON, cut to its first 157 characters and "…" when longer than 160. */
export function clippedJson(value: unknown): string {
  let json: string;
  try {
    json = JSON.stringify(value) ?? "null";
  } catch {
    json = "null";
  }
  return json.length > 160 ? json.slice(0, 157) + "…" : json;
}

export interface ExpertInspection {
  heading: string;
  lines: string[];
}

const checkpointLine = (checkpoint: ExpertCheckpoint): string => {
  let line = checkpoint.phase ?? checkpoint.status ?? "checkpoint";
  if (checkpoint.toolCalls !== undefined) line += ` · tools ${checkpoint.toolCalls}`;
  if (checkpoint.workspaceChanged !== undefined) line += checkpoint.workspaceChanged ? " · workspace changed" : " · workspace unchanged";
  if (checkpoint.reason !== undefined) line += ` · ${checkpoint.reason}`;
  return line;
};

/** The expert inspection of a step's output; null when it carries none worth showing. */
export function expertInspection(step: RunStep): ExpertInspection | null {
  const inspection = step.outputReading.expertInspection;
  if (inspection === undefined) return null;
  const { toolCalls, stopReason, checkpoints } = inspection;
  if (toolCalls === undefined && stopReason === undefined && checkpoints === undefined) return null;
  let heading = "Expert inspection";
  if (toolCalls !== undefined) heading += ` · ${toolCalls} tool call${plural(toolCalls)}`;
  const lines: string[] = [];
  if (stopReason !== undefined) lines.push(`stop reason: ${stopReason}`);
  if (checkpoints !== undefined) lines.push(`checkpoints: ${checkpoints.length}`, ...checkpoints.map(checkpointLine));
  return { heading, lines };
}

export interface LocalAnalysis {
  category: string;
  summary: string;
  nextStep: string;
}

/** The panel's own reading of a failed run, from its first failed step; null when there is none. */
export function analyseFailure(detail: RunDetail): LocalAnalysis | null {
  if (detail.run.cancelled) return null;
  const failed = detail.steps.find((step) => step.status === "failed");
  if (failed === undefined) return null;
  const label = presentComponent(failed.componentType ?? "").label;
  const error = (failed.error ?? "").toLowerCase();
  if (["local-model", "rez", "executor", "provider"].some((word) => error.includes(word))) {
    return {
      category: "Execution service unavailable",
      summary: `${label} could not reach its configured execution service.`,
      nextStep: "Check the local provider/runtime, then rerun this workflow once it is ready.",
    };
  }
  if (error.includes("required") || error.includes("input")) {
    return {
      category: "Input contract failed",
      summary: `${label} did not receive an input required by its contract.`,
      nextStep: "Connect the missing input or provide it in the run panel, then rerun.",
    };
  }
  return {
    category: "Component failed",
    summary: `${label} (${failed.nodeId}) failed before later work could complete.`,
    nextStep: "Inspect the component error and its inputs, correct the workflow, then rerun the frozen revision.",
  };
}

/** What the canvas outlines: each node's status in the open run (its latest step wins). */
export function stepStatuses(detail: RunDetail | null): ReadonlyMap<string, string> {
  const statuses = new Map<string, string>();
  for (const step of detail?.steps ?? []) statuses.set(step.nodeId, step.status);
  return statuses;
}

// ---- Evaluation report ------------------------------------------------------------------

/** A time in the comparison report: "Not reported", "{n} ms" under a second, else seconds. */
export function reportTime(ms: unknown): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms < 0) return "Not reported";
  if (ms < 1000) return `${Math.round(ms)} ms`;
  return `${(ms / 1000).toFixed(2)} s`;
}

export function phaseTiming(waitingDurationMs: number | undefined, timing: ProviderTiming | undefined): string {
  const parts: string[] = [];
  if (waitingDurationMs !== undefined) parts.push(`review/debug wait ${reportTime(waitingDurationMs)}`);
  if (timing?.queueWaitMs !== undefined) parts.push(`provider queue ${reportTime(timing.queueWaitMs)}`);
  if (timing?.loadingMs !== undefined) parts.push(`provider load ${reportTime(timing.loadingMs)}`);
  if (timing?.executionMs !== undefined) parts.push(`provider execution ${reportTime(timing.executionMs)}`);
  return parts.length > 0 ? parts.join(" · ") : "No phase timing reported";
}

export interface ReportSummaryInput {
  sampleSize: number;
  revisions: { revisionId: string; passed: number; total: number; pending: number }[];
  regressions: unknown[];
}

export function reportSummary(report: ReportSummaryInput): string {
  const parts = [`${report.sampleSize} task(s)`];
  for (const revision of report.revisions) {
    let part = `${revision.revisionId}: ${revision.passed}/${revision.total}`;
    if (revision.pending > 0) part += ` (${revision.pending} pending)`;
    parts.push(part);
  }
  const regressions = report.regressions.length;
  return parts.join(" · ") + (regressions > 0 ? ` · ${regressions} regression(s)` : " · no regressions");
}

export function resultOutcome(result: { status: string; executionPhase?: string }): string {
  if (result.status !== "running") return result.status;
  return result.executionPhase !== undefined && result.executionPhase !== "" ? underscoresAsSpaces(result.executionPhase) : "running";
}

/** A whole number of at least 1 typed into a field, else null. */
export function wholeNumberAtLeastOne(value: string): number | null {
  const trimmed = value.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const parsed = Number(trimmed);
  return Number.isSafeInteger(parsed) && parsed >= 1 ? parsed : null;
}
