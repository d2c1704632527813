// The Studio's run, review and evaluation calls: runs of a workflow, their reviews and diffs,
// revisions, evaluation batches with comparisons, and bounded improvement sessions. Failures
// follow the workflow calls: a 409 with `currentVersion` is a version conflict, any other
// refusal carries the service's `error` (else "HTTP {status}").
import { apiCall, pathSegment } from "./request";
import {
  decodeOr,
  leniently,
  lenient,
  listOfRecordsOrEmpty,
  listOfDecodable,
  mapped,
  object,
  objectOrEmpty,
  optional,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalNumber,
  optionalObject,
  optionalString,
  orElse,
  string,
  unknownValue,
  type Decoded,
  type Decoder,
  refined,
} from "./decode";
import { studioCall } from "./workflows";
import { listOf } from "../lib/readers";

type Json = Record<string, unknown>;

/** An id the module keys on: text with something in it. */
const id: Decoder<string> = refined(string, (value) => value !== "", "is not an id");
/** Text with something in it, else undefined. */
const filledText = mapped(optionalString, (value) => (value === "" ? undefined : value));
const textOr = (fallback: string) => orElse(optionalString, fallback);
const countOrZero = orElse(optionalNumber, 0);
const flag = orElse(optionalBoolean, false);

// ---- Runs ----------------------------------------------------------------------------------

const providerTiming = object({ queueWaitMs: optionalNumber, loadingMs: optionalNumber, executionMs: optionalNumber });
export type ProviderTiming = Decoded<typeof providerTiming>;

const workflowRun = object({
  id,
  workflowId: optionalString,
  status: textOr("unknown"),
  cancelled: flag,
  executionPhase: optionalString,
  queueState: optionalString,
  durationMs: optionalNumber,
  waitingDurationMs: optionalNumber,
  providerTiming: lenient(providerTiming),
  invocation: lenient(object({ callerId: optionalString, mode: optionalString })),
  debugStepMode: flag,
  revisionId: optionalString,
});
export type WorkflowRun = Decoded<typeof workflowRun>;

// A step's output is shown as JSON and goes back as it came when a failure is explained, so it is
// kept whole; what the panel reads of it (a diff on offer, the expert inspection) is decoded beside it.
const expertCheckpoint = object({
  phase: filledText,
  status: filledText,
  toolCalls: optionalNumber,
  workspaceChanged: optionalBoolean,
  reason: filledText,
});
export type ExpertCheckpoint = Decoded<typeof expertCheckpoint>;

const expertInspectionReport = object({
  toolCalls: optionalNumber,
  stopReason: optionalString,
  // Entries that are not objects are left out.
  checkpoints: listOfRecordsOrAbsent(expertCheckpoint),
});

const outputReading = objectOrEmpty(
  object({
    diff: leniently((value) => value !== undefined && value !== null && value !== false),
    expertInspection: optionalObject(expertInspectionReport),
  }),
);
const nothingRead: Decoded<typeof outputReading> = { diff: false };

const runStep = mapped(
  object({
    seq: optionalNumber,
    nodeId: string,
    componentType: optionalString,
    // Times and inputs go back to the services as they came too.
    startedAt: optional(unknownValue),
    completedAt: optional(unknownValue),
    input: unknownValue,
    output: unknownValue,
    status: textOr("unknown"),
    error: filledText,
  }),
  // Every part of the reading is lenient, so an output of any form still gives its step.
  (step) => ({ ...step, outputReading: decodeOr(step.output, outputReading, nothingRead) }),
);
export type RunStep = Decoded<typeof runStep>;

const runDetail = object({
  run: workflowRun,
  // Steps without a node are left out.
  steps: orElse(lenient(listOfDecodable(runStep)), []),
  pendingReview: orElse(lenient(object({ nodeId: id })), null),
});
export type RunDetail = Decoded<typeof runDetail>;

/** A run detail as the services sent it, or null when it names no run. */
export function parseRunDetail(value: unknown): RunDetail | null {
  return decodeOr(value, runDetail, null);
}

/** The inputs a run starts with, by node id: written by the user as JSON objects and sent as written. */
export type RunInputs = Record<string, Json>;

const runPath = (runId: string) => `/api/workflow-runs/${pathSegment(runId)}`;

export async function startRun(workflowId: string, initialInputs: RunInputs, stepMode: boolean): Promise<RunDetail> {
  const body = { initialInputs, stepMode };
  return apiCall(`/api/workflows/${pathSegment(workflowId)}/runs`, { ...studioCall("the run"), method: "POST", body, decode: runDetail });
}

export async function fetchRun(runId: string): Promise<RunDetail> {
  return apiCall(runPath(runId), { ...studioCall("the run"), decode: runDetail });
}

const cancelReply = mapped(object({ run: object({ id }) }), (body) => body.run.id);

/** Cancels a run; resolves to the id of the run the reply names. */
export async function cancelRun(runId: string): Promise<string> {
  return apiCall(`${runPath(runId)}/cancel`, { ...studioCall("the run id"), method: "POST", decode: cancelReply });
}

export type ReviewDecision = "approved" | "rejected";

export async function submitReview(runId: string, nodeId: string, decision: ReviewDecision, note: string): Promise<RunDetail> {
  const body: Json = { nodeId, decision };
  if (note !== "") body.note = note;
  return apiCall(`${runPath(runId)}/reviews`, { ...studioCall("the run"), method: "POST", body, decode: runDetail });
}

const runDiff = object({ nodeId: textOr(""), sourceStateDigest: textOr(""), diffText: string, applied: flag });
export type RunDiff = Decoded<typeof runDiff>;
const diffReply = mapped(object({ diff: runDiff }), (body) => body.diff);

const diffPath = (runId: string, nodeId: string) => `${runPath(runId)}/diffs/${pathSegment(nodeId)}`;

export async function fetchDiff(runId: string, nodeId: string): Promise<RunDiff> {
  return apiCall(diffPath(runId, nodeId), { ...studioCall("the diff"), decode: diffReply });
}

export async function applyDiff(runId: string, nodeId: string, currentSourceStateDigest: string): Promise<RunDiff> {
  const body = { currentSourceStateDigest };
  return apiCall(`${diffPath(runId, nodeId)}/apply`, { ...studioCall("the diff"), method: "POST", body, decode: diffReply });
}

const failureAnalysis = object({ category: string, summary: textOr(""), nextStep: textOr("") });
export type FailureAnalysis = Decoded<typeof failureAnalysis>;
const analysisReply = mapped(object({ analysis: failureAnalysis }), (body) => body.analysis);

export async function explainFailure(runId: string, run: WorkflowRun, steps: RunStep[]): Promise<FailureAnalysis> {
  // The steps as they came: the panel's own reading of their outputs stays here.
  const sent = steps.map(({ outputReading: _reading, ...step }) => step);
  const body = { run, steps: sent };
  return apiCall(`${runPath(runId)}/pellwick/explain`, { ...studioCall("the analysis"), method: "POST", body, decode: analysisReply });
}

const revisionReply = mapped(object({ revision: object({ id }) }), (body) => body.revision.id);

/** Snapshots the workflow's draft as an immutable revision; resolves to its id. */
export async function createRevision(workflowId: string): Promise<string> {
  return apiCall(`/api/workflows/${pathSegment(workflowId)}/revisions`, {
    ...studioCall("the revision id"),
    method: "POST",
    decode: revisionReply,
  });
}

// ---- Evaluation batches and comparisons ----------------------------------------------------

export interface BatchTask {
  taskId: string;
  initialInputs: Json;
}

/** A batch as the reply gives it; its size is its task list's length, else the count it states. */
const taskBatch = (fallbackName: string) =>
  mapped(
    object({
      id: textOr(""),
      name: textOr(fallbackName),
      tasks: leniently((value) => (Array.isArray(value) ? value.length : undefined)),
      taskCount: countOrZero,
    }),
    (batch) => ({ id: batch.id, name: batch.name, taskCount: batch.tasks ?? batch.taskCount }),
  );
export type TaskBatch = Decoded<ReturnType<typeof taskBatch>>;

export async function createBatch(name: string, tasks: BatchTask[]): Promise<TaskBatch> {
  return apiCall("/api/workflow-batches", {
    ...studioCall("the batch"),
    method: "POST",
    body: { name, tasks },
    decode: mapped(object({ batch: taskBatch(name) }), (body) => body.batch),
  });
}

const starterBatchReply = mapped(
  object({ batch: taskBatch(""), practiceFixture: lenient(object({ resetScript: filledText })) }),
  ({ batch, practiceFixture }): { batch: TaskBatch; resetScript?: string } =>
    practiceFixture?.resetScript !== undefined ? { batch, resetScript: practiceFixture.resetScript } : { batch },
);

export async function createCodingStarterBatch(): Promise<{ batch: TaskBatch; resetScript?: string }> {
  return apiCall("/api/workflow-batches/starters/coding", {
    ...studioCall("the batch"),
    method: "POST",
    body: {},
    decode: starterBatchReply,
  });
}

const comparisonResult = object({
  taskId: textOr(""),
  status: textOr("unknown"),
  executionPhase: optionalString,
  // Times stay undefined when not numeric, so the report can say which ones were not reported.
  durationMs: optionalNumber,
  waitingDurationMs: optionalNumber,
  providerTiming: lenient(providerTiming),
  runId: filledText,
});
export type ComparisonResult = Decoded<typeof comparisonResult>;

const comparisonRevision = object({
  revisionId: textOr(""),
  passed: countOrZero,
  total: countOrZero,
  pending: countOrZero,
  results: listOfRecordsOrEmpty(comparisonResult),
});
export type ComparisonRevision = Decoded<typeof comparisonRevision>;

const comparisonReport = object({
  id: optionalString,
  sampleSize: countOrZero,
  revisions: listOfRecordsOrEmpty(comparisonRevision),
  // Only counted: kept as they came.
  regressions: leniently(listOf),
});
export type ComparisonReport = Decoded<typeof comparisonReport>;
const reportReply = mapped(object({ report: comparisonReport }), (body) => body.report);

export async function fetchComparison(id: string): Promise<ComparisonReport> {
  return apiCall(`/api/workflow-comparisons/${pathSegment(id)}`, { ...studioCall("the report"), decode: reportReply });
}

export async function runComparison(batchId: string, revisionIds: string[], reservationId: string): Promise<ComparisonReport> {
  const body: Json = { batchId, revisionIds };
  if (reservationId !== "") body.reservationId = reservationId;
  return apiCall("/api/workflow-comparisons", { ...studioCall("the report"), method: "POST", body, decode: reportReply });
}

// ---- Bounded improvement -------------------------------------------------------------------

export type ImprovementGoal = "correctness" | "faster";

export interface ImprovementRequest {
  workflowId: string;
  baselineRevisionId: string;
  devBatchId: string;
  holdoutBatchId: string;
  maxAttempts: number;
  maxDurationMs: number;
  goal: ImprovementGoal;
}

const improvementOutcome = object({
  outcome: string,
  sampleSize: optionalNumber,
  goal: optionalString,
  baselineExecutionMs: optionalNumber,
  candidateExecutionMs: optionalNumber,
  regressions: listOfRecordsOrEmpty(object({ taskId: textOr(""), passedOn: textOr(""), failedOn: textOr("") })),
});

const improvementState = object({
  session: object({ id, goal: textOr(""), status: textOr("unknown"), maxAttempts: optionalNumber }),
  attempts: listOfRecordsOrEmpty(object({ attemptNumber: optionalNumber, revisionId: textOr("") })),
  // An outcome without its word is no outcome yet.
  outcome: orElse(lenient(improvementOutcome), null),
});
export type ImprovementState = Decoded<typeof improvementState>;

const improvementPath = (id: string) => `/api/workflow-improvements/${pathSegment(id)}`;

export async function startImprovement(request: ImprovementRequest): Promise<ImprovementState> {
  return apiCall("/api/workflow-improvements", { ...studioCall("the session"), method: "POST", body: request, decode: improvementState });
}

export async function fetchImprovement(id: string): Promise<ImprovementState> {
  return apiCall(improvementPath(id), { ...studioCall("the session"), decode: improvementState });
}

export type ImprovementAction = "attempt" | "finalize" | "stop";

/** One session action; its reply is not used, the session is fetched again afterwards. */
export async function improvementAction(id: string, action: ImprovementAction, candidateRevisionId: string): Promise<void> {
  const path = { attempt: "attempts", finalize: "finalize", stop: "stop" }[action];
  const body = action === "stop" ? undefined : { candidateRevisionId };
  await apiCall(`${improvementPath(id)}/${path}`, { ...studioCall("an answer"), method: "POST", body, decode: unknownValue });
}
