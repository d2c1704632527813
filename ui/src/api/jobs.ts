// Delegated jobs: the execution queue with its actions, one job's attempts and events, attempt
// diffs, hand-off, the review queue of completed drafts, restored checkouts, the workspace
// root for new jobs, and the delegation workspaces with their prune.
import { queryOptions } from "@tanstack/react-query";
import { pathSegment, apiCall, jsonServiceCall, wording } from "./request";
import {
  lenient,
  listOfRecordsOrEmpty,
  mapped,
  object,
  optionalBoolean,
  optionalNumber,
  optionalString,
  orElse,
  refined,
  remembered,
  string,
  text,
  textListOrEmpty,
  type Decoded,
  unknownValue,
} from "./decode";

/** The acting user written into every request. */
export const ACTOR = "owner-ui";

const lastAttempt = object({ modelIdentity: text, status: text, receiptId: text, rezSessionId: text });
const job = object({ jobId: text, state: text, prompt: text, lastAttempt: lenient(lastAttempt) });
export type LastAttempt = Decoded<typeof lastAttempt>;
export type Job = Decoded<typeof job>;

const verifierResult = object({ command: text, exitCode: text, output: text });
const finding = object({ severity: text, category: text, summary: text, remediationState: text });
const diagnostic = object({ diagnosticId: text, status: text, reviewedBy: text, findings: listOfRecordsOrEmpty(finding) });
export type VerifierResult = Decoded<typeof verifierResult>;
export type Finding = Decoded<typeof finding>;
export type Diagnostic = Decoded<typeof diagnostic>;

const attempt = object({
  attemptId: text,
  attemptNumber: text,
  outcome: text,
  status: text,
  modelIdentity: text,
  rezMode: text,
  baseRevision: text,
  receiptId: text,
  rezSessionId: text,
  patchSha256: text,
  cleanupState: text,
  changedFiles: textListOrEmpty,
  dependencyCacheKey: text,
  workspacePreparationMs: optionalNumber,
  verification: listOfRecordsOrEmpty(verifierResult),
  diagnostics: listOfRecordsOrEmpty(diagnostic),
});
export type Attempt = Decoded<typeof attempt>;

/** One entry of a job's event history. */
export const jobEventDecoder = object({
  at: text,
  kind: text,
  fromState: text,
  toState: text,
  detail: lenient(object({ lane: text, workspacePreparationMs: optionalNumber, baseRevision: text, error: lenient(string) })),
});
export type JobEvent = Decoded<typeof jobEventDecoder>;

const jobDetail = object({
  workspaceRoot: text,
  workspaceDir: text,
  attempts: listOfRecordsOrEmpty(attempt),
  events: listOfRecordsOrEmpty(jobEventDecoder),
});
export type JobDetail = Decoded<typeof jobDetail>;

const draft = object({
  jobId: text,
  attemptId: text,
  templateId: text,
  templateVersion: text,
  modelIdentity: text,
  baseRevision: text,
  patchSha256: text,
  cleanupState: text,
  workspaceDir: text,
  workspaceRoot: text,
  attemptWorkspaceRoot: text,
  attemptWorkspaceDir: text,
  allowedPaths: textListOrEmpty,
  changedFiles: textListOrEmpty,
  receiptId: text,
  rezSessionId: text,
  hostVerification: lenient(object({ status: text, commands: listOfRecordsOrEmpty(verifierResult) })),
  latestDiagnostic: lenient(diagnostic),
  latestDecision: lenient(object({ decision: text, actor: text, reason: text })),
});
export type Draft = Decoded<typeof draft>;

const workspaceSlot = object({ lane: text, name: text, path: text, sizeBytes: optionalNumber });
const staleEntry = object({ id: text, title: text, path: text });
const rezWorkspaceList = object({
  lane: text,
  total: optionalNumber,
  reachable: optionalBoolean,
  stale: listOfRecordsOrEmpty(staleEntry),
  failed: textListOrEmpty,
});
/** The delegation workspaces: the slots, the legacy folders and each lane's REZ workspace list. */
export const delegationWorkspacesDecoder = object({
  root: text,
  slots: listOfRecordsOrEmpty(workspaceSlot),
  legacy: listOfRecordsOrEmpty(object({ running: optionalBoolean })),
  rezWorkspaceLists: listOfRecordsOrEmpty(rezWorkspaceList),
});
export type WorkspaceSlot = Decoded<typeof workspaceSlot>;
export type RezWorkspaceList = Decoded<typeof rezWorkspaceList>;
export type DelegationWorkspaces = Decoded<typeof delegationWorkspacesDecoder>;

export type JobAction = "pause" | "resume" | "cancel";
export type ReviewDecision = "accept" | "reject" | "defer";

export const jobsKeys = {
  all: ["jobs"] as const,
  list: ["jobs", "list"] as const,
  reviewQueue: ["jobs", "review-queue"] as const,
  workspaceRoot: ["jobs", "workspace-root"] as const,
  detail: (jobId: string) => ["jobs", "detail", jobId] as const,
  diff: (jobId: string, attemptId: string) => ["jobs", "diff", jobId, attemptId] as const,
  delegation: ["jobs", "delegation-workspaces"] as const,
  chatUiUrl: ["rez", "ui-url"] as const,
};

function jobUrl(jobId: string, rest = ""): string {
  return "/api/jobs/" + pathSegment(jobId) + rest;
}

// The queue is asked every few seconds and holds thousands of jobs; a large reply that came back
// the same is the very list the reply worker gave last time, which then decodes at no cost.
const jobList = remembered(listOfRecordsOrEmpty(job));
const noText = orElse(optionalString, "");

// The job service's replies are read leniently: a reply that is no object, or lacks a field, reads
// as empty; only a job's detail and a restore must be objects, and a restore must name itself.
const jobsReply = mapped(object({ jobs: jobList }), (reply) => reply.jobs);
const reviewQueueReply = mapped(object({ jobs: listOfRecordsOrEmpty(draft) }), (reply) => reply.jobs);
const workspaceRootReply = mapped(object({ workspaceRoot: noText }), (reply) => reply.workspaceRoot);
const diffReply = mapped(object({ diff: noText }), (reply) => reply.diff);
// Without its id the checkout could never be cleared again.
const restoreReply = object({ restoreId: refined(string, (id) => id !== "", "is empty"), checkoutDir: noText });

export async function fetchJobs(signal?: AbortSignal): Promise<Job[]> {
  return apiCall("/api/jobs", { ...jsonServiceCall, signal, decode: jobsReply, bodyAsObject: true });
}

export async function fetchReviewQueue(signal?: AbortSignal): Promise<Draft[]> {
  return apiCall("/api/jobs/review-queue", { ...jsonServiceCall, signal, decode: reviewQueueReply, bodyAsObject: true });
}

export async function fetchWorkspaceRoot(signal?: AbortSignal): Promise<string> {
  return apiCall("/api/job-workspace-root", { ...jsonServiceCall, signal, decode: workspaceRootReply, bodyAsObject: true });
}

export async function saveWorkspaceRoot(workspaceRoot: string): Promise<void> {
  await apiCall("/api/job-workspace-root", { ...jsonServiceCall, method: "PUT", body: { workspaceRoot, updatedBy: ACTOR } });
}

export async function jobAction(jobId: string, action: JobAction): Promise<void> {
  await apiCall(jobUrl(jobId, "/" + action), { ...jsonServiceCall, method: "POST", body: { actor: ACTOR } });
}

export async function fetchJobDetail(jobId: string, signal?: AbortSignal): Promise<JobDetail> {
  return apiCall(jobUrl(jobId), { ...jsonServiceCall, signal, decode: jobDetail, malformed: "fallback" });
}

export async function fetchAttemptDiff(jobId: string, attemptId: string, signal?: AbortSignal): Promise<string> {
  const query = new URLSearchParams({ attemptId });
  return apiCall(jobUrl(jobId, "/diff?" + query.toString()), { ...jsonServiceCall, signal, decode: diffReply, bodyAsObject: true });
}

export async function handOff(jobId: string, target: string, approvalId: string): Promise<void> {
  const body: Record<string, string> = { actor: ACTOR, target };
  if (approvalId.trim() !== "") body.approvalId = approvalId.trim();
  await apiCall(jobUrl(jobId, "/handoff"), { ...jsonServiceCall, method: "POST", body });
}

export async function reviewDrafts(jobIds: string[], decision: ReviewDecision, reason: string): Promise<void> {
  const decisions = jobIds.map((jobId) => ({ jobId, decision, actor: ACTOR, reason }));
  await apiCall("/api/jobs/review", { ...jsonServiceCall, method: "POST", body: { decisions } });
}

export async function restoreCheckout(jobId: string, attemptId: string): Promise<{ restoreId: string; checkoutDir: string }> {
  return apiCall(jobUrl(jobId, "/restore"), {
    ...jsonServiceCall,
    method: "POST",
    body: { attemptId },
    decode: restoreReply,
    malformed: "fallback",
  });
}

export async function cleanupRestore(restoreId: string): Promise<void> {
  await apiCall("/api/job-restores/" + pathSegment(restoreId) + "/cleanup", { ...jsonServiceCall, method: "POST", body: {} });
}

const DELEGATION_LOAD_FAILED = "Could not load delegation workspaces.";

export async function fetchDelegationWorkspaces(signal?: AbortSignal): Promise<DelegationWorkspaces> {
  return apiCall("/api/delegation-workspaces", {
    signal,
    decode: delegationWorkspacesDecoder,
    fallback: DELEGATION_LOAD_FAILED,
    refused: wording.errorOrFallback,
    malformed: "fallback",
  });
}

export async function pruneDelegationWorkspaces(): Promise<void> {
  await apiCall("/api/delegation-workspaces/prune", {
    method: "POST",
    body: { apply: true },
    decode: unknownValue,
    fallback: "Could not prune finished folders.",
  });
}

export const jobsQueries = {
  list: queryOptions({ queryKey: jobsKeys.list, queryFn: ({ signal }) => fetchJobs(signal) }),
  reviewQueue: queryOptions({ queryKey: jobsKeys.reviewQueue, queryFn: ({ signal }) => fetchReviewQueue(signal) }),
  workspaceRoot: queryOptions({ queryKey: jobsKeys.workspaceRoot, queryFn: ({ signal }) => fetchWorkspaceRoot(signal) }),
  delegation: queryOptions({
    queryKey: jobsKeys.delegation,
    queryFn: ({ signal }) => fetchDelegationWorkspaces(signal),
    staleTime: Infinity,
  }),
  diff: (jobId: string, attemptId: string) =>
    queryOptions({
      queryKey: jobsKeys.diff(jobId, attemptId),
      queryFn: ({ signal }) => fetchAttemptDiff(jobId, attemptId, signal),
      staleTime: Infinity,
    }),
  detail: (jobId: string) =>
    queryOptions({ queryKey: jobsKeys.detail(jobId), queryFn: ({ signal }) => fetchJobDetail(jobId, signal), staleTime: Infinity }),
};
