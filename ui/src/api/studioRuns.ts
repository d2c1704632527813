// The Studio's run, review and evaluation calls: runs of a workflow, their reviews and diffs,
// revisions, evaluation batches with comparisons, and bounded improvement sessions. Failures
// follow the workflow calls: a 409 with `currentVersion` is a version conflict, any other
// refusal carries the service's `error` (else "HTTP {status}").
import { apiRequest, pathSegment, type ApiReply } from "./request";
import { WorkflowRequestError, WorkflowVersionConflict } from "./workflows";
import { optionalString } from "../lib/readers";

type Json = Record<string, unknown>;

function asObject(value: unknown): Json | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Json) : null;
}

function bodyOf(reply: ApiReply): Json {
  const body = asObject(reply.data) ?? {};
  if (reply.ok) return body;
  if (reply.status === 409 && typeof body.currentVersion === "number" && Number.isFinite(body.currentVersion)) {
    throw new WorkflowVersionConflict(body.currentVersion);
  }
  if (reply.status === 0) throw new WorkflowRequestError(0, undefined, reply.failure ?? "no answer");
  const error = typeof body.error === "string" && body.error.trim() !== "" ? body.error : undefined;
  throw new WorkflowRequestError(reply.status, error ?? "HTTP " + reply.status, "refused");
}

function malformed(what: string): WorkflowRequestError {
  return new WorkflowRequestError(200, undefined, "the reply lacks " + what);
}

const number = (value: unknown): number | undefined => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

function post(path: string, body?: unknown): Promise<ApiReply> {
  return apiRequest(path, body === undefined ? { method: "POST" } : { method: "POST", body });
}

// ---- Runs ----------------------------------------------------------------------------------

export interface ProviderTiming {
  queueWaitMs?: number;
  loadingMs?: number;
  executionMs?: number;
}

export interface WorkflowRun {
  id: string;
  workflowId?: string;
  status: string;
  cancelled: boolean;
  executionPhase?: string;
  queueState?: string;
  durationMs?: number;
  waitingDurationMs?: number;
  providerTiming?: ProviderTiming;
  invocation?: { callerId?: string; mode?: string };
  debugStepMode: boolean;
  revisionId?: string;
}

export interface RunStep {
  seq?: number;
  nodeId: string;
  componentType?: string;
  status: string;
  startedAt?: unknown;
  completedAt?: unknown;
  input?: unknown;
  output?: unknown;
  error?: string;
}

export interface RunDetail {
  run: WorkflowRun;
  steps: RunStep[];
  pendingReview: { nodeId: string } | null;
}

export function parseProviderTiming(value: unknown): ProviderTiming | undefined {
  const raw = asObject(value);
  if (raw === null) return undefined;
  const timing: ProviderTiming = {};
  const queueWaitMs = number(raw.queueWaitMs);
  const loadingMs = number(raw.loadingMs);
  const executionMs = number(raw.executionMs);
  if (queueWaitMs !== undefined) timing.queueWaitMs = queueWaitMs;
  if (loadingMs !== undefined) timing.loadingMs = loadingMs;
  if (executionMs !== undefined) timing.executionMs = executionMs;
  return timing;
}

function parseRun(value: unknown): WorkflowRun | null {
  const raw = asObject(value);
  const id = optionalString(raw?.id);
  if (raw === null || id === undefined || id === "") return null;
  const run: WorkflowRun = {
    id,
    status: optionalString(raw.status) ?? "unknown",
    cancelled: raw.cancelled === true,
    debugStepMode: raw.debugStepMode === true,
  };
  const fields = { workflowId: optionalString(raw.workflowId), executionPhase: optionalString(raw.executionPhase), queueState: optionalString(raw.queueState), revisionId: optionalString(raw.revisionId) };
  for (const [key, field] of Object.entries(fields)) if (field !== undefined) (run as unknown as Json)[key] = field;
  const durationMs = number(raw.durationMs);
  const waitingDurationMs = number(raw.waitingDurationMs);
  if (durationMs !== undefined) run.durationMs = durationMs;
  if (waitingDurationMs !== undefined) run.waitingDurationMs = waitingDurationMs;
  const providerTiming = parseProviderTiming(raw.providerTiming);
  if (providerTiming !== undefined) run.providerTiming = providerTiming;
  const invocation = asObject(raw.invocation);
  if (invocation !== null) {
    run.invocation = {};
    const callerId = optionalString(invocation.callerId);
    const mode = optionalString(invocation.mode);
    if (callerId !== undefined) run.invocation.callerId = callerId;
    if (mode !== undefined) run.invocation.mode = mode;
  }
  return run;
}

function parseStep(value: unknown): RunStep | null {
  const raw = asObject(value);
  const nodeId = optionalString(raw?.nodeId);
  if (raw === null || nodeId === undefined) return null;
  const step: RunStep = { nodeId, status: optionalString(raw.status) ?? "unknown" };
  const seq = number(raw.seq);
  if (seq !== undefined) step.seq = seq;
  const componentType = optionalString(raw.componentType);
  if (componentType !== undefined) step.componentType = componentType;
  if (raw.startedAt !== undefined && raw.startedAt !== null) step.startedAt = raw.startedAt;
  if (raw.completedAt !== undefined && raw.completedAt !== null) step.completedAt = raw.completedAt;
  if ("input" in raw) step.input = raw.input;
  if ("output" in raw) step.output = raw.output;
  const error = optionalString(raw.error);
  if (error !== undefined && error !== "") step.error = error;
  return step;
}

/** A run detail as the services sent it, or null when it names no run. */
export function parseRunDetail(value: unknown): RunDetail | null {
  const body = asObject(value);
  const run = parseRun(body?.run);
  if (body === null || run === null) return null;
  const steps = Array.isArray(body.steps) ? body.steps.map(parseStep).filter((step): step is RunStep => step !== null) : [];
  const review = asObject(body.pendingReview);
  const reviewNode = optionalString(review?.nodeId);
  return { run, steps, pendingReview: reviewNode !== undefined && reviewNode !== "" ? { nodeId: reviewNode } : null };
}

function runDetailOf(body: Json): RunDetail {
  const detail = parseRunDetail(body);
  if (detail === null) throw malformed("the run");
  return detail;
}

const runPath = (runId: string) => `/api/workflow-runs/${pathSegment(runId)}`;

export async function startRun(workflowId: string, initialInputs: Record<string, Json>, stepMode: boolean): Promise<RunDetail> {
  return runDetailOf(bodyOf(await post(`/api/workflows/${pathSegment(workflowId)}/runs`, { initialInputs, stepMode })));
}

export async function fetchRun(runId: string): Promise<RunDetail> {
  return runDetailOf(bodyOf(await apiRequest(runPath(runId))));
}

/** Cancels a run; resolves to the id of the run the reply names. */
export async function cancelRun(runId: string): Promise<string> {
  const body = bodyOf(await post(`${runPath(runId)}/cancel`));
  const id = optionalString(asObject(body.run)?.id);
  if (id === undefined || id === "") throw malformed("the run id");
  return id;
}

export type ReviewDecision = "approved" | "rejected";

export async function submitReview(runId: string, nodeId: string, decision: ReviewDecision, note: string): Promise<RunDetail> {
  const body: Json = { nodeId, decision };
  if (note !== "") body.note = note;
  return runDetailOf(bodyOf(await post(`${runPath(runId)}/reviews`, body)));
}

export interface RunDiff {
  nodeId: string;
  sourceStateDigest: string;
  diffText: string;
  applied: boolean;
}

function diffOf(body: Json): RunDiff {
  const raw = asObject(body.diff);
  if (raw === null || typeof raw.diffText !== "string") throw malformed("the diff");
  return { nodeId: optionalString(raw.nodeId) ?? "", sourceStateDigest: optionalString(raw.sourceStateDigest) ?? "", diffText: raw.diffText, applied: raw.applied === true };
}

const diffPath = (runId: string, nodeId: string) => `${runPath(runId)}/diffs/${pathSegment(nodeId)}`;

export async function fetchDiff(runId: string, nodeId: string): Promise<RunDiff> {
  return diffOf(bodyOf(await apiRequest(diffPath(runId, nodeId))));
}

export async function applyDiff(runId: string, nodeId: string, currentSourceStateDigest: string): Promise<RunDiff> {
  return diffOf(bodyOf(await post(`${diffPath(runId, nodeId)}/apply`, { currentSourceStateDigest })));
}

export interface FailureAnalysis {
  category: string;
  summary: string;
  nextStep: string;
}

export async function explainFailure(runId: string, run: WorkflowRun, steps: RunStep[]): Promise<FailureAnalysis> {
  const body = bodyOf(await post(`${runPath(runId)}/pellwick/explain`, { run, steps }));
  const raw = asObject(body.analysis);
  if (raw === null || typeof raw.category !== "string") throw malformed("the analysis");
  return { category: raw.category, summary: optionalString(raw.summary) ?? "", nextStep: optionalString(raw.nextStep) ?? "" };
}

/** Snapshots the workflow's draft as an immutable revision; resolves to its id. */
export async function createRevision(workflowId: string): Promise<string> {
  const body = bodyOf(await post(`/api/workflows/${pathSegment(workflowId)}/revisions`));
  const id = optionalString(asObject(body.revision)?.id);
  if (id === undefined || id === "") throw malformed("the revision id");
  return id;
}

// ---- Evaluation batches and comparisons ----------------------------------------------------

export interface BatchTask {
  taskId: string;
  initialInputs: Json;
}

export interface TaskBatch {
  id: string;
  name: string;
  taskCount: number;
}

function batchOf(value: unknown, fallbackName: string): TaskBatch {
  const raw = asObject(value);
  if (raw === null) throw malformed("the batch");
  const tasks = Array.isArray(raw.tasks) ? raw.tasks.length : (number(raw.taskCount) ?? 0);
  return { id: optionalString(raw.id) ?? "", name: optionalString(raw.name) ?? fallbackName, taskCount: tasks };
}

export async function createBatch(name: string, tasks: BatchTask[]): Promise<TaskBatch> {
  const body = bodyOf(await post("/api/workflow-batches", { name, tasks }));
  return batchOf(body.batch, name);
}

export async function createCodingStarterBatch(): Promise<{ batch: TaskBatch; resetScript?: string }> {
  const body = bodyOf(await post("/api/workflow-batches/starters/coding", {}));
  const batch = batchOf(body.batch, "");
  const resetScript = optionalString(asObject(body.practiceFixture)?.resetScript);
  return resetScript !== undefined && resetScript !== "" ? { batch, resetScript } : { batch };
}

export interface ComparisonResult {
  taskId: string;
  status: string;
  executionPhase?: string;
  durationMs?: number;
  waitingDurationMs?: number;
  providerTiming?: ProviderTiming;
  runId?: string;
}

export interface ComparisonRevision {
  revisionId: string;
  passed: number;
  total: number;
  pending: number;
  results: ComparisonResult[];
}

export interface ComparisonReport {
  id?: string;
  sampleSize: number;
  revisions: ComparisonRevision[];
  regressions: unknown[];
}

function parseResult(value: unknown): ComparisonResult | null {
  const raw = asObject(value);
  if (raw === null) return null;
  const result: ComparisonResult = { taskId: optionalString(raw.taskId) ?? "", status: optionalString(raw.status) ?? "unknown" };
  const executionPhase = optionalString(raw.executionPhase);
  const runId = optionalString(raw.runId);
  if (executionPhase !== undefined) result.executionPhase = executionPhase;
  if (runId !== undefined && runId !== "") result.runId = runId;
  // Times stay as sent when numeric, so the report can say which ones were not reported.
  if (typeof raw.durationMs === "number") result.durationMs = raw.durationMs;
  if (typeof raw.waitingDurationMs === "number") result.waitingDurationMs = raw.waitingDurationMs;
  const timing = parseProviderTiming(raw.providerTiming);
  if (timing !== undefined) result.providerTiming = timing;
  return result;
}

function parseRevision(value: unknown): ComparisonRevision | null {
  const raw = asObject(value);
  if (raw === null) return null;
  const results = Array.isArray(raw.results) ? raw.results.map(parseResult).filter((r): r is ComparisonResult => r !== null) : [];
  return { revisionId: optionalString(raw.revisionId) ?? "", passed: number(raw.passed) ?? 0, total: number(raw.total) ?? 0, pending: number(raw.pending) ?? 0, results };
}

function reportOf(body: Json): ComparisonReport {
  const raw = asObject(body.report);
  if (raw === null) throw malformed("the report");
  const revisions = Array.isArray(raw.revisions) ? raw.revisions.map(parseRevision).filter((r): r is ComparisonRevision => r !== null) : [];
  const report: ComparisonReport = { sampleSize: number(raw.sampleSize) ?? 0, revisions, regressions: Array.isArray(raw.regressions) ? raw.regressions : [] };
  const id = optionalString(raw.id);
  if (id !== undefined) report.id = id;
  return report;
}

export async function fetchComparison(id: string): Promise<ComparisonReport> {
  return reportOf(bodyOf(await apiRequest(`/api/workflow-comparisons/${pathSegment(id)}`)));
}

export async function runComparison(batchId: string, revisionIds: string[], reservationId: string): Promise<ComparisonReport> {
  const body: Json = { batchId, revisionIds };
  if (reservationId !== "") body.reservationId = reservationId;
  return reportOf(bodyOf(await post("/api/workflow-comparisons", body)));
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

export interface ImprovementState {
  session: { id: string; goal: string; status: string; maxAttempts?: number };
  attempts: { attemptNumber?: number; revisionId: string }[];
  outcome: {
    outcome: string;
    sampleSize?: number;
    goal?: string;
    baselineExecutionMs?: number;
    candidateExecutionMs?: number;
    regressions: { taskId: string; passedOn: string; failedOn: string }[];
  } | null;
}

function improvementOf(body: Json): ImprovementState {
  const session = asObject(body.session);
  const id = optionalString(session?.id);
  if (session === null || id === undefined || id === "") throw malformed("the session");
  const state: ImprovementState = {
    session: { id, goal: optionalString(session.goal) ?? "", status: optionalString(session.status) ?? "unknown" },
    attempts: [],
    outcome: null,
  };
  const maxAttempts = number(session.maxAttempts);
  if (maxAttempts !== undefined) state.session.maxAttempts = maxAttempts;
  for (const value of Array.isArray(body.attempts) ? body.attempts : []) {
    const raw = asObject(value);
    if (raw === null) continue;
    const attempt: ImprovementState["attempts"][number] = { revisionId: optionalString(raw.revisionId) ?? "" };
    const attemptNumber = number(raw.attemptNumber);
    if (attemptNumber !== undefined) attempt.attemptNumber = attemptNumber;
    state.attempts.push(attempt);
  }
  const outcome = asObject(body.outcome);
  if (outcome !== null && typeof outcome.outcome === "string") {
    const regressions = (Array.isArray(outcome.regressions) ? outcome.regressions : [])
      .map(asObject)
      .filter((r): r is Json => r !== null)
      .map((r) => ({ taskId: optionalString(r.taskId) ?? "", passedOn: optionalString(r.passedOn) ?? "", failedOn: optionalString(r.failedOn) ?? "" }));
    state.outcome = { outcome: outcome.outcome, regressions };
    const sampleSize = number(outcome.sampleSize);
    const goal = optionalString(outcome.goal);
    if (sampleSize !== undefined) state.outcome.sampleSize = sampleSize;
    if (goal !== undefined) state.outcome.goal = goal;
    if (typeof outcome.baselineExecutionMs === "number") state.outcome.baselineExecutionMs = outcome.baselineExecutionMs;
    if (typeof outcome.candidateExecutionMs === "number") state.outcome.candidateExecutionMs = outcome.candidateExecutionMs;
  }
  return state;
}

const improvementPath = (id: string) => `/api/workflow-improvements/${pathSegment(id)}`;

export async function startImprovement(request: ImprovementRequest): Promise<ImprovementState> {
  return improvementOf(bodyOf(await post("/api/workflow-improvements", request)));
}

export async function fetchImprovement(id: string): Promise<ImprovementState> {
  return improvementOf(bodyOf(await apiRequest(improvementPath(id))));
}

export type ImprovementAction = "attempt" | "finalize" | "stop";

/** One session action; its reply is not used, the session is fetched again afterwards. */
export async function improvementAction(id: string, action: ImprovementAction, candidateRevisionId: string): Promise<void> {
  const path = { attempt: "attempts", finalize: "finalize", stop: "stop" }[action];
  bodyOf(await post(`${improvementPath(id)}/${path}`, action === "stop" ? undefined : { candidateRevisionId }));
}
