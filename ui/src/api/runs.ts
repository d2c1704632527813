// The run history's local-API calls: runs, one run's evidence, the operator summary, loops
// and one task's observability. Records are kept as received; screens read only what they need.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, pathSegment, apiCall, wording } from "./request";
import {
  anyRecord,
  lenient,
  listOfRecords,
  listOfRecordsOrEmpty,
  mapped,
  numberOrText,
  object,
  optionalBoolean,
  optionalObject,
  optionalNumber,
  string,
  text,
  textListOrEmpty,
  type Decoded,
  listReplyOfRecords,
} from "./decode";
import { messageOf } from "../lib/readers";

const count = optionalNumber;

const runSummary = object({ total: count, passed: count, failed: count, escalated: count, canceled: count, pending: count });
export type RunSummary = Decoded<typeof runSummary>;

const taskEvidence = object({
  taskId: text,
  title: text,
  status: text,
  startedAt: lenient(string),
  completedAt: lenient(string),
  workerModel: lenient(string),
  routingReason: text,
  autonomousPromotionDecision: text,
  autonomousCloseout: lenient(object({ decision: text, reasons: textListOrEmpty, checkedAt: text })),
  usage: lenient(
    object({ totalInputTokens: count, freshInputTokens: count, cacheCreatedTokens: count, cacheReadTokens: count, outputTokens: count }),
  ),
  evidence: lenient(
    object({
      selectedModel: lenient(string),
      evidenceFingerprint: text,
      verification: lenient(object({ passed: optionalBoolean, commands: listOfRecordsOrEmpty(object({ command: text, status: text })) })),
      routing: lenient(object({ ladderEvents: listOfRecordsOrEmpty(object({ event: text, modelId: text, reason: text })) })),
    }),
  ),
});
export type TaskEvidence = Decoded<typeof taskEvidence>;

// Token counts are formatted as numbers; one sent as text is shown as it came.
/** A run as the history lists it, and as its evidence panel shows it. */
export const runDecoder = object({
  runId: text,
  status: lenient(string),
  summary: lenient(runSummary),
  tasks: lenient(listOfRecords(taskEvidence)),
  projectId: text,
  agentType: text,
  model: text,
  phase: text,
  inputTokens: numberOrText,
  outputTokens: numberOrText,
  failureCategory: text,
});
export type Run = Decoded<typeof runDecoder>;

const promotionDecisions = object({ frontier_only: count, promoted_lane_selected: count, configuration_mismatch: count });
export type PromotionDecisions = Decoded<typeof promotionDecisions>;

const evidenceCounts = {
  taskCountWithFingerprint: count,
  taskCountWithEvidence: count,
  promotionDecisions: lenient(promotionDecisions),
  diagnosticAttemptCount: count,
  diagnosticTaskCount: count,
  // Maps of diagnostic code to count (and model to such a map): their keys vary.
  failureDiagnosticCodes: lenient(anyRecord),
  failureDiagnosticCodesByModel: lenient(anyRecord),
};
/** The summary's operator evidence: its counts under `execution`, or at the top level. */
export const operatorEvidenceDecoder = object({ ...evidenceCounts, execution: lenient(object(evidenceCounts)) });
export type OperatorEvidence = Decoded<typeof operatorEvidenceDecoder>;

const loop = object({
  id: text,
  title: text,
  status: text,
  // Only a run id that is text is asked about; any other is shown as it came.
  runId: numberOrText,
  subtaskIds: textListOrEmpty,
  stopReason: text,
  reconnaissancePlans: listOfRecordsOrEmpty(object({ provider: text, status: text, reviewRequired: optionalBoolean })),
});
export type Loop = Decoded<typeof loop>;

const loopTaskRecord = object({ taskId: text, title: text, status: text });
export type LoopTaskRecord = Decoded<typeof loopTaskRecord>;

export type LoopWithTasks = { loop: Loop; completedTasks: LoopTaskRecord[] };

const lifecycleEvent = object({ eventId: text, phase: text, status: text, occurredAt: text, attempt: text, reason: text });
export type LifecycleEvent = Decoded<typeof lifecycleEvent>;

const traceSpan = object({
  spanId: text,
  operation: text,
  status: text,
  durationMs: text,
  attributes: lenient(object({ provider: text, model: text, purpose: text })),
});
export type TraceSpan = Decoded<typeof traceSpan>;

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

// Every field of a run, a loop, a task record, an event and a span is read leniently: a reply
// fails only where it is not of the list's or the record's form.
const runsReply = listReplyOfRecords("runs", runDecoder);
const loopsReply = listReplyOfRecords("loops", loop);
const summaryEvidence = mapped(
  optionalObject(object({ evidence: optionalObject(operatorEvidenceDecoder) })),
  (summary) => summary?.evidence ?? null,
);
const runStatusTasks = mapped(object({ completedTasks: listOfRecordsOrEmpty(loopTaskRecord) }), (status) => status.completedTasks);
const lifecycleEvents = mapped(object({ events: listOfRecordsOrEmpty(lifecycleEvent) }), (reply) => reply.events);
const traceSpans = mapped(object({ spans: listOfRecordsOrEmpty(traceSpan) }), (reply) => reply.spans);

const OBSERVABILITY_FAILED = "Failed to load observability";
// A refused observability read shows its status alone; a reply that is no object has nothing in it.
const observabilityRead = { fallback: OBSERVABILITY_FAILED, refused: wording.statusFirst, bodyAsObject: true };

export async function fetchRuns(limit: number, signal?: AbortSignal): Promise<Run[]> {
  const query = new URLSearchParams({ limit: String(limit) });
  return apiCall("/api/runs?" + query.toString(), { signal, decode: runsReply, fallback: "Failed to load runs", malformed: "fallback" });
}

/** The summary's operator evidence, or null when the reply has none. */
export async function fetchOperatorEvidence(signal?: AbortSignal): Promise<OperatorEvidence | null> {
  return apiCall("/api/summary", { signal, decode: summaryEvidence, fallback: "Failed to load the summary" });
}

/** The loops, each with the task records of its run's status (none without a run id). */
export async function fetchLoops(signal?: AbortSignal): Promise<LoopWithTasks[]> {
  const loops = await apiCall("/api/loops", { signal, decode: loopsReply, fallback: "Failed to load loops", malformed: "fallback" });
  return Promise.all(
    loops.map(async (loop): Promise<LoopWithTasks> => {
      // A loop without a run has no status to ask for; a status that cannot be read lists none.
      if (typeof loop.runId !== "string" || loop.runId === "") return { loop, completedTasks: [] };
      const completedTasks = await apiCall("/api/runs/" + pathSegment(loop.runId) + "/status", {
        signal,
        decode: runStatusTasks,
        fallback: "",
        bodyAsObject: true,
        whenRefused: { value: [] },
        malformed: { expectedForm: "run status" },
      });
      return { loop, completedTasks };
    }),
  );
}

export async function fetchRun(runId: string, signal?: AbortSignal): Promise<Run> {
  return apiCall("/api/runs/" + pathSegment(runId), {
    signal,
    decode: runDecoder,
    fallback: "Failed to load the run",
    malformed: "fallback",
  });
}

/** One task's lifecycle events and trace spans; a failure is part of the answer, never thrown. */
export async function fetchTaskObservability(runId: string, taskId: string, signal?: AbortSignal): Promise<TaskObservability> {
  const lifecycleQuery = new URLSearchParams({ runId, taskId, limit: "200" });
  const tracesQuery = new URLSearchParams({ runId, taskId, limit: "100" });
  const [events, spans] = await Promise.allSettled([
    apiCall("/api/admin/observability/lifecycle?" + lifecycleQuery.toString(), {
      ...observabilityRead,
      signal,
      decode: lifecycleEvents,
      malformed: { expectedForm: "lifecycle" },
    }),
    apiCall("/api/admin/observability/traces?" + tracesQuery.toString(), {
      ...observabilityRead,
      signal,
      decode: traceSpans,
      malformed: { expectedForm: "traces" },
    }),
  ]);
  if (events.status === "fulfilled" && spans.status === "fulfilled") return { events: events.value, spans: spans.value };
  // The lifecycle's failure is the one shown when both fail.
  const reason: unknown = events.status === "rejected" ? events.reason : spans.status === "rejected" ? spans.reason : undefined;
  if (signal?.aborted) throw reason;
  return { events: [], spans: [], error: reason instanceof ApiError ? reason.message : messageOf(reason, OBSERVABILITY_FAILED) };
}

export const runsQueries = {
  detail: (runId: string) =>
    queryOptions({ queryKey: runsKeys.detail(runId), queryFn: ({ signal }) => fetchRun(runId, signal), staleTime: 0 }),
  // Fetched once per task while the run stays open; opening another run drops the cache.
  observability: (runId: string, taskId: string) =>
    queryOptions({
      queryKey: runsKeys.observability(runId, taskId),
      queryFn: ({ signal }) => fetchTaskObservability(runId, taskId, signal),
      staleTime: Infinity,
      gcTime: Infinity,
    }),
  list: (limit: number) => queryOptions({ queryKey: runsKeys.list(limit), queryFn: ({ signal }) => fetchRuns(limit, signal) }),
  summary: queryOptions({ queryKey: runsKeys.summary, queryFn: ({ signal }) => fetchOperatorEvidence(signal) }),
  loops: queryOptions({ queryKey: runsKeys.loops, queryFn: ({ signal }) => fetchLoops(signal) }),
};
