// The run history's local-API calls: runs, one run's evidence, the operator summary, loops
// and one task's observability. Records are kept as received; screens read only what they need.
import { ApiError, apiRequest, pathSegment, type ApiReply } from "./request";
import { isRecord, recordList } from "../lib/readers";

export type RunSummary = {
  total?: number;
  passed?: number;
  failed?: number;
  escalated?: number;
  canceled?: number;
  pending?: number;
};

export type TaskEvidence = {
  taskId?: string;
  title?: string;
  status?: string;
  startedAt?: string;
  completedAt?: string;
  workerModel?: string;
  routingReason?: string;
  autonomousPromotionDecision?: string;
  autonomousCloseout?: { decision?: string; reasons?: unknown[]; checkedAt?: string };
  usage?: {
    totalInputTokens?: number;
    freshInputTokens?: number;
    cacheCreatedTokens?: number;
    cacheReadTokens?: number;
    outputTokens?: number;
  };
  evidence?: {
    selectedModel?: string;
    evidenceFingerprint?: string;
    verification?: { passed?: boolean; commands?: { command?: string; status?: string }[] };
    routing?: { ladderEvents?: { event?: string; modelId?: string; reason?: string }[] };
  };
};

export type Run = {
  runId?: string;
  status?: string;
  summary?: RunSummary;
  tasks?: TaskEvidence[];
  projectId?: string;
  agentType?: string;
  model?: string;
  phase?: string;
  inputTokens?: number;
  outputTokens?: number;
  failureCategory?: string;
};

export type PromotionDecisions = { frontier_only?: number; promoted_lane_selected?: number; configuration_mismatch?: number };

export type OperatorEvidence = {
  taskCountWithFingerprint?: number;
  taskCountWithEvidence?: number;
  promotionDecisions?: PromotionDecisions;
  execution?: Omit<OperatorEvidence, "execution">;
  diagnosticAttemptCount?: number;
  diagnosticTaskCount?: number;
  failureDiagnosticCodes?: Record<string, unknown>;
  failureDiagnosticCodesByModel?: Record<string, Record<string, unknown>>;
};

export type Loop = {
  id?: string;
  title?: string;
  status?: string;
  runId?: string;
  subtaskIds?: unknown[];
  stopReason?: string;
  reconnaissancePlans?: { provider?: string; status?: string; reviewRequired?: boolean }[];
};

export type LoopTaskRecord = { taskId?: string; title?: string; status?: string };

export type LoopWithTasks = { loop: Loop; completedTasks: LoopTaskRecord[] };

export type LifecycleEvent = { eventId?: string; phase?: string; status?: string; occurredAt?: string; attempt?: number; reason?: string };

export type TraceSpan = {
  spanId?: string;
  operation?: string;
  status?: string;
  durationMs?: number;
  attributes?: { provider?: string; model?: string; purpose?: string };
};

export type TaskObservability = { events: LifecycleEvent[]; spans: TraceSpan[]; error?: string };

export const PAGE_SIZES = [20, 50, 100, 200] as const;

export const runsKeys = {
  all: ["runs"] as const,
  list: (limit: number) => ["runs", "list", limit] as const,
  summary: ["runs", "summary"] as const,
  loops: ["runs", "loops"] as const,
  detail: (runId: string) => ["runs", "detail", runId] as const,
  observabilityAll: ["runs", "observability"] as const,
  observability: (runId: string, taskId: string) => ["runs", "observability", runId, taskId] as const,
};

function failure(reply: ApiReply, fallback: string): ApiError {
  return new ApiError(reply, reply.failure ?? fallback);
}

export async function fetchRuns(limit: number, signal?: AbortSignal): Promise<Run[]> {
  const query = new URLSearchParams({ limit: String(limit) });
  const reply = await apiRequest("/api/runs?" + query.toString(), { signal });
  if (!reply.ok) throw failure(reply, "Failed to load runs");
  const runs = recordList<unknown>(reply.data, "runs");
  if (runs === null) throw new Error("Failed to load runs");
  return runs.filter(isRecord) as Run[];
}

/** The summary's operator evidence, or null when the reply has none. */
export async function fetchOperatorEvidence(signal?: AbortSignal): Promise<OperatorEvidence | null> {
  const reply = await apiRequest("/api/summary", { signal });
  if (!reply.ok) throw failure(reply, "Failed to load the summary");
  const evidence = isRecord(reply.data) ? reply.data.evidence : undefined;
  return isRecord(evidence) ? (evidence as OperatorEvidence) : null;
}

/** The loops, each with the task records of its run's status (none without a run id). */
export async function fetchLoops(signal?: AbortSignal): Promise<LoopWithTasks[]> {
  const reply = await apiRequest("/api/loops", { signal });
  if (!reply.ok) throw failure(reply, "Failed to load loops");
  const loops = recordList<unknown>(reply.data, "loops");
  if (loops === null) throw new Error("Failed to load loops");
  return Promise.all(
    loops.filter(isRecord).map(async (loop: Loop): Promise<LoopWithTasks> => {
      // A loop without a run has no status to ask for.
      if (typeof loop.runId !== "string" || loop.runId === "") return { loop, completedTasks: [] };
      const status = await apiRequest("/api/runs/" + pathSegment(loop.runId) + "/status", { signal });
      const tasks = status.ok && isRecord(status.data) ? recordList<unknown>(status.data.completedTasks, "") : null;
      return { loop, completedTasks: (tasks ?? []).filter(isRecord) as LoopTaskRecord[] };
    }),
  );
}

export async function fetchRun(runId: string, signal?: AbortSignal): Promise<Run> {
  const reply = await apiRequest("/api/runs/" + pathSegment(runId), { signal });
  if (!reply.ok) throw failure(reply, "Failed to load the run");
  if (!isRecord(reply.data)) throw new Error("Failed to load the run");
  return reply.data as Run;
}

/** One task's lifecycle events and trace spans; a failure is part of the answer, never thrown. */
export async function fetchTaskObservability(runId: string, taskId: string, signal?: AbortSignal): Promise<TaskObservability> {
  try {
    const lifecycleQuery = new URLSearchParams({ runId, taskId, limit: "200" });
    const tracesQuery = new URLSearchParams({ runId, taskId, limit: "100" });
    const [lifecycle, traces] = await Promise.all([
      apiRequest("/api/admin/observability/lifecycle?" + lifecycleQuery.toString(), { signal }),
      apiRequest("/api/admin/observability/traces?" + tracesQuery.toString(), { signal }),
    ]);
    for (const reply of [lifecycle, traces]) {
      if (reply.status === 0) return { events: [], spans: [], error: reply.failure ?? "Failed to load observability" };
      if (!reply.ok) return { events: [], spans: [], error: "HTTP " + reply.status };
    }
    const events = isRecord(lifecycle.data) ? recordList<unknown>(lifecycle.data.events, "") : null;
    const spans = isRecord(traces.data) ? recordList<unknown>(traces.data.spans, "") : null;
    return { events: (events ?? []).filter(isRecord) as LifecycleEvent[], spans: (spans ?? []).filter(isRecord) as TraceSpan[] };
  } catch (reason) {
    if (signal?.aborted) throw reason;
    return { events: [], spans: [], error: reason instanceof Error && reason.message !== "" ? reason.message : "Failed to load observability" };
  }
}
