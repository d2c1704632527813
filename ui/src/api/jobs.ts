// Delegated jobs: the execution queue with its actions, one job's attempts and events, attempt
// diffs, hand-off, the review queue of completed drafts, restored checkouts, the workspace
// root for new jobs, and the delegation workspaces with their prune.
import { apiRequest, errorText, pathSegment } from "./request";
import { requestJson } from "./replies";
import { isRecord, recordList } from "../lib/readers";

/** The acting user written into every request. */
export const ACTOR = "owner-ui";

export type LastAttempt = { modelIdentity?: unknown; status?: unknown; receiptId?: unknown; rezSessionId?: unknown };
export type Job = { jobId?: unknown; state?: unknown; prompt?: unknown; lastAttempt?: LastAttempt };

export type VerifierResult = { command?: unknown; exitCode?: unknown; output?: unknown };
export type Finding = { severity?: unknown; category?: unknown; summary?: unknown; remediationState?: unknown };
export type Diagnostic = { diagnosticId?: unknown; status?: unknown; reviewedBy?: unknown; findings?: unknown };

export type Attempt = {
  attemptId?: unknown;
  attemptNumber?: unknown;
  outcome?: unknown;
  status?: unknown;
  modelIdentity?: unknown;
  rezMode?: unknown;
  baseRevision?: unknown;
  receiptId?: unknown;
  rezSessionId?: unknown;
  patchSha256?: unknown;
  cleanupState?: unknown;
  changedFiles?: unknown;
  dependencyCacheKey?: unknown;
  workspacePreparationMs?: unknown;
  verification?: unknown;
  diagnostics?: unknown;
};

export type JobEvent = {
  at?: unknown;
  kind?: unknown;
  fromState?: unknown;
  toState?: unknown;
  detail?: { lane?: unknown; workspacePreparationMs?: unknown; baseRevision?: unknown; error?: unknown };
};

export type JobDetail = { workspaceRoot?: unknown; workspaceDir?: unknown; attempts: Attempt[]; events: JobEvent[] };

export type Draft = {
  jobId?: unknown;
  attemptId?: unknown;
  templateId?: unknown;
  templateVersion?: unknown;
  modelIdentity?: unknown;
  baseRevision?: unknown;
  patchSha256?: unknown;
  cleanupState?: unknown;
  workspaceDir?: unknown;
  workspaceRoot?: unknown;
  attemptWorkspaceRoot?: unknown;
  attemptWorkspaceDir?: unknown;
  allowedPaths?: unknown;
  changedFiles?: unknown;
  receiptId?: unknown;
  rezSessionId?: unknown;
  hostVerification?: { status?: unknown; commands?: unknown };
  latestDiagnostic?: unknown;
  latestDecision?: { decision?: unknown; actor?: unknown; reason?: unknown };
};

export type WorkspaceSlot = { lane?: unknown; name?: unknown; path?: unknown; sizeBytes?: unknown };
export type RezWorkspaceList = { lane?: unknown; total?: unknown; reachable?: unknown; stale?: unknown; failed?: unknown };
export type DelegationWorkspaces = { root?: unknown; slots: WorkspaceSlot[]; legacy: { running?: unknown }[]; rezWorkspaceLists: RezWorkspaceList[] };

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


function field(data: unknown, key: string): unknown {
  return isRecord(data) ? data[key] : undefined;
}

function jobUrl(jobId: string, rest = ""): string {
  return "/api/jobs/" + pathSegment(jobId) + rest;
}

export async function fetchJobs(signal?: AbortSignal): Promise<Job[]> {
  return recordList<Job>(field(await requestJson("/api/jobs", { signal }), "jobs"), "") ?? [];
}

export async function fetchReviewQueue(signal?: AbortSignal): Promise<Draft[]> {
  return recordList<Draft>(field(await requestJson("/api/jobs/review-queue", { signal }), "jobs"), "") ?? [];
}

export async function fetchWorkspaceRoot(signal?: AbortSignal): Promise<string> {
  const root = field(await requestJson("/api/job-workspace-root", { signal }), "workspaceRoot");
  return typeof root === "string" ? root : "";
}

export async function saveWorkspaceRoot(workspaceRoot: string): Promise<void> {
  await requestJson("/api/job-workspace-root", { method: "PUT", body: { workspaceRoot, updatedBy: ACTOR } });
}

export async function jobAction(jobId: string, action: JobAction): Promise<void> {
  await requestJson(jobUrl(jobId, "/" + action), { method: "POST", body: { actor: ACTOR } });
}

export async function fetchJobDetail(jobId: string, signal?: AbortSignal): Promise<JobDetail> {
  const data = await requestJson(jobUrl(jobId), { signal });
  if (!isRecord(data)) throw new Error("Request failed");
  return {
    workspaceRoot: data.workspaceRoot,
    workspaceDir: data.workspaceDir,
    attempts: recordList<Attempt>(data.attempts, "") ?? [],
    events: recordList<JobEvent>(data.events, "") ?? [],
  };
}

export async function fetchAttemptDiff(jobId: string, attemptId: string, signal?: AbortSignal): Promise<string> {
  const query = new URLSearchParams({ attemptId });
  const diff = field(await requestJson(jobUrl(jobId, "/diff?" + query.toString()), { signal }), "diff");
  return typeof diff === "string" ? diff : "";
}

export async function handOff(jobId: string, target: string, approvalId: string): Promise<void> {
  const body: Record<string, string> = { actor: ACTOR, target };
  if (approvalId.trim() !== "") body.approvalId = approvalId.trim();
  await requestJson(jobUrl(jobId, "/handoff"), { method: "POST", body });
}

export async function reviewDrafts(jobIds: string[], decision: ReviewDecision, reason: string): Promise<void> {
  const decisions = jobIds.map((jobId) => ({ jobId, decision, actor: ACTOR, reason }));
  await requestJson("/api/jobs/review", { method: "POST", body: { decisions } });
}

export async function restoreCheckout(jobId: string, attemptId: string): Promise<{ restoreId: string; checkoutDir: string }> {
  const data = await requestJson(jobUrl(jobId, "/restore"), { method: "POST", body: { attemptId } });
  const restoreId = field(data, "restoreId");
  // Without its id the checkout could never be cleared again.
  if (typeof restoreId !== "string" || restoreId === "") throw new Error("Request failed");
  const checkoutDir = field(data, "checkoutDir");
  return { restoreId, checkoutDir: typeof checkoutDir === "string" ? checkoutDir : "" };
}

export async function cleanupRestore(restoreId: string): Promise<void> {
  await requestJson("/api/job-restores/" + pathSegment(restoreId) + "/cleanup", { method: "POST", body: {} });
}

export async function fetchDelegationWorkspaces(signal?: AbortSignal): Promise<DelegationWorkspaces> {
  const reply = await apiRequest("/api/delegation-workspaces", { signal });
  if (!reply.ok) {
    const error = field(reply.data, "error");
    throw new Error(typeof error === "string" && error !== "" ? error : "Could not load delegation workspaces.");
  }
  if (!isRecord(reply.data)) throw new Error("Could not load delegation workspaces.");
  const data = reply.data;
  return {
    root: data.root,
    slots: recordList<WorkspaceSlot>(data.slots, "") ?? [],
    legacy: recordList<{ running?: unknown }>(data.legacy, "") ?? [],
    rezWorkspaceLists: recordList<RezWorkspaceList>(data.rezWorkspaceLists, "") ?? [],
  };
}

export async function pruneDelegationWorkspaces(): Promise<void> {
  const reply = await apiRequest("/api/delegation-workspaces/prune", { method: "POST", body: { apply: true } });
  if (!reply.ok) throw new Error(errorText(reply, reply.failure ?? "Could not prune finished folders."));
}

// The jobs link to the same chat address as the agent pages, under the same key.
export { fetchChatUiUrl } from "./chat";
