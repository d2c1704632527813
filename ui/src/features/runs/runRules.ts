// The run history's pure rules: derived counts and status, pass rate, cost, model marker, chart.
import { finiteOr, isRecord } from "../../lib/readers";
import type { OperatorEvidence, PromotionDecisions, Run, RunSummary, TaskEvidence } from "../../api/runs";
import { localNumber } from "../../lib/localFormat";

export type Counts = { total: number; passed: number; failed: number; escalated: number; canceled: number; pending: number };

function countsOf(summary: RunSummary): Counts {
  return {
    total: summary.total ?? 0,
    passed: summary.passed ?? 0,
    failed: summary.failed ?? 0,
    escalated: summary.escalated ?? 0,
    canceled: summary.canceled ?? 0,
    pending: summary.pending ?? 0,
  };
}

/** The run's own summary, else counted from its tasks. */
export function deriveSummary(run: Run): Counts {
  if (run.summary !== undefined) return countsOf(run.summary);
  const tasks = run.tasks ?? [];
  const of = (status: string) => tasks.filter((task) => task.status === status).length;
  return {
    total: tasks.length,
    passed: of("pass"),
    failed: of("fail"),
    escalated: of("escalate"),
    canceled: of("canceled"),
    pending: of("pending"),
  };
}

export function deriveStatus(run: Run): string {
  if (run.status !== undefined && run.status !== "") return run.status;
  const c = deriveSummary(run);
  if (c.total === 0) return "unknown";
  if (c.passed + c.failed + c.escalated + c.canceled < c.total) return c.pending === c.total ? "queued" : "running";
  return c.failed > 0 ? "failed" : "completed";
}

/** Passed over pass-and-fail outcomes as a whole percentage, "—" with none. */
export function formatPassRate(c: Pick<Counts, "passed" | "failed">): string {
  const outcomes = c.passed + c.failed;
  if (outcomes === 0) return "—";
  return Math.round((c.passed / outcomes) * 100) + "%";
}

// Dollars per million tokens.
const PRICES: Record<string, { input: number; output: number }> = {
  "deepseek-v4-flash": { input: 0.14, output: 0.28 },
  "deepseek-v4-pro": { input: 0.435, output: 0.87 },
  "claude-sonnet-4-5": { input: 3, output: 15 },
  "claude-haiku-4-5": { input: 0.8, output: 4 },
  "claude-opus-5": { input: 15, output: 75 },
};

/** The model a task's cost and marker refer to: the evidence's selected model, else the worker. */
export function taskModel(task: TaskEvidence): string | null {
  const selected = task.evidence?.selectedModel;
  if (selected !== undefined && selected !== "") return selected;
  return task.workerModel !== undefined && task.workerModel !== "" ? task.workerModel : null;
}

/** Estimated cost in cents, or null for a model without a price. */
export function estimateCostCents(model: string | null, inputTokens: number, outputTokens: number): number | null {
  const price = model === null ? undefined : PRICES[model];
  if (price === undefined) return null;
  return (inputTokens / 1_000_000) * price.input * 100 + (outputTokens / 1_000_000) * price.output * 100;
}

const LOCAL_FAMILIES = ["qwen", "llama", "phi", "gemma", "mistral", "mixtral", "codellama", "deepseek-coder", "starcoder"];

export function isCloudModel(name: string | null | undefined): boolean {
  if (typeof name !== "string" || name === "" || name.includes(":")) return false;
  const lower = name.toLowerCase();
  return !LOCAL_FAMILIES.some((family) => lower.startsWith(family));
}

/** The chart's duration text: "{n} ms", "{x.x} s" or "{m}m {s}s". */
export function formatChartDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return "—";
  if (ms < 1000) return Math.round(ms) + " ms";
  if (ms < 60_000) return (ms / 1000).toFixed(1) + " s";
  const seconds = Math.round(ms / 1000);
  return Math.floor(seconds / 60) + "m " + (seconds % 60) + "s";
}

export type ChartPoint = { taskId: string; status: "pass" | "fail"; start: number; durationMs: number; cumulativePassRate: number };

/** Finished pass/fail tasks with sound timestamps, in start order, with the running pass rate. */
export function chartPoints(tasks: readonly TaskEvidence[]): ChartPoint[] {
  const kept: Omit<ChartPoint, "cumulativePassRate">[] = [];
  for (const task of tasks) {
    if (task.status !== "pass" && task.status !== "fail") continue;
    const start = task.startedAt !== undefined ? Date.parse(task.startedAt) : NaN;
    const end = task.completedAt !== undefined ? Date.parse(task.completedAt) : NaN;
    if (!Number.isFinite(start) || !Number.isFinite(end) || end < start) continue;
    kept.push({ taskId: task.taskId ?? "", status: task.status, start, durationMs: end - start });
  }
  kept.sort((a, b) => a.start - b.start || (a.taskId < b.taskId ? -1 : a.taskId > b.taskId ? 1 : 0));
  let passes = 0;
  return kept.map((point, index) => {
    if (point.status === "pass") passes += 1;
    return { ...point, cumulativePassRate: (passes / (index + 1)) * 100 };
  });
}

/** A count of the operator evidence, read under `execution` first, then at the top level. */
function evidenceValue<K extends keyof Omit<OperatorEvidence, "execution">>(
  evidence: OperatorEvidence,
  key: K,
): OperatorEvidence[K] | undefined {
  const execution = evidence.execution;
  if (execution !== undefined && execution[key] !== undefined) return execution[key];
  return evidence[key];
}

export type EvidenceCounters = {
  withFingerprint: number;
  withEvidence: number;
  decisions: Required<{ [K in keyof PromotionDecisions]: number }>;
  diagnosticAttempts: number;
  diagnosticTasks: number;
  codes: [string, number][];
  codesByModel: [string, [string, number][]][];
};

function codeEntries(map: unknown): [string, number][] {
  if (!isRecord(map)) return [];
  return Object.entries(map).map(([code, n]) => [code, finiteOr(n, 0)]);
}

export function evidenceCounters(evidence: OperatorEvidence): EvidenceCounters {
  const decisions = evidenceValue(evidence, "promotionDecisions");
  const decision = (key: keyof PromotionDecisions) => decisions?.[key] ?? 0;
  const byModel = evidenceValue(evidence, "failureDiagnosticCodesByModel");
  return {
    withFingerprint: evidenceValue(evidence, "taskCountWithFingerprint") ?? 0,
    withEvidence: evidenceValue(evidence, "taskCountWithEvidence") ?? 0,
    decisions: {
      frontier_only: decision("frontier_only"),
      promoted_lane_selected: decision("promoted_lane_selected"),
      configuration_mismatch: decision("configuration_mismatch"),
    },
    diagnosticAttempts: evidenceValue(evidence, "diagnosticAttemptCount") ?? 0,
    diagnosticTasks: evidenceValue(evidence, "diagnosticTaskCount") ?? 0,
    codes: codeEntries(evidenceValue(evidence, "failureDiagnosticCodes")),
    codesByModel: byModel !== undefined ? Object.entries(byModel).map(([model, codes]) => [model, codeEntries(codes)]) : [],
  };
}

/** A token count, locale-formatted; "—" when absent. */
export function tokenText(value: number | string | undefined): string {
  return typeof value === "number" ? localNumber(value) : (value ?? "—");
}

/** The status dot's colour class. */
export function statusTone(status: string): string {
  switch (status) {
    case "queued":
    case "running":
    case "completed":
    case "failed":
      return status;
    default:
      return "other";
  }
}
