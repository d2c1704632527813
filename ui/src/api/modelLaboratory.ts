// The model laboratory's local-API calls: the lab reply (inventory, evidence, gates, the
// scheduler with its console and campaigns), the local-agent runs, and the lab's actions.
// Records are kept as received; the screen reads each field as possibly missing.
import { ApiError, apiRequest, type ApiReply } from "./request";
import { isRecord } from "../lib/readers";
import { toText } from "../lib/text";

/** GET /api/model-lab, kept as received. */
export type LabReply = Record<string, unknown>;

export const modelLaboratoryKeys = {
  all: ["model-laboratory"] as const,
  lab: ["model-laboratory", "lab"] as const,
  agentRuns: ["model-laboratory", "local-agent-runs"] as const,
};

export const LAB_REFRESH_MS = 5000;

export async function fetchLab(signal?: AbortSignal): Promise<LabReply> {
  const reply = await apiRequest("/api/model-lab", { signal });
  if (!reply.ok) throw new Error(reply.status > 0 ? "HTTP " + reply.status : (reply.failure ?? "Failed to load Model Laboratory"));
  if (!isRecord(reply.data)) throw new Error("Failed to load Model Laboratory");
  return reply.data;
}

/** The local-agent runs; null when the reply is not a 2xx list, so the last list stays. */
export async function fetchLocalAgentRuns(signal?: AbortSignal): Promise<unknown[] | null> {
  const reply = await apiRequest("/api/admin/local-agent/runs", { signal });
  if (!reply.ok || !isRecord(reply.data) || !Array.isArray(reply.data.runs)) return null;
  return reply.data.runs;
}

/** Posts one lab action; a non-2xx reply fails with its `error`, else "HTTP {status}". */
export async function postLabAction(path: string, body: unknown, fallback: string): Promise<Record<string, unknown>> {
  const reply: ApiReply = await apiRequest(path, { method: "POST", body });
  if (!reply.ok) throw new ApiError(reply, reply.failure ?? fallback);
  return isRecord(reply.data) ? reply.data : {};
}

/** Saves the automation schedule; a cadence figure that is null is left out, so the server keeps its own. */
export const saveSchedule = (enabled: boolean, intervalMinutes: number | null, nightlyHour: number | null) =>
  postLabAction("/api/model-lab/scheduler", { enabled, hourlyScanIntervalMinutes: intervalMinutes ?? undefined, nightlyDeepHourLocal: nightlyHour ?? undefined }, "Request failed");
export const runLabJob = (body: Record<string, unknown>) => postLabAction("/api/model-lab/run", body, "Request failed");

/** A scan, triage or torture run over the whole inventory. */
export const runLabKind = (kind: "scan" | "triage" | "torture") => runLabJob({ kind });

/** One benchmark of one model on one suite; torture and soak are their own job kinds, every other mode runs as triage. */
export const runBenchmark = (mode: string, modelId: string, suiteId: string) =>
  runLabJob({ kind: mode === "torture" || mode === "soak" ? mode : "triage", mode, modelId, suiteId });

/** What a queued campaign reports: the jobs it queued and, as shown, how many it was asked for. */
export type QueuedCampaign = { n: number; requested: string };

export async function queueCampaign(body: Record<string, unknown>, fallback: string): Promise<QueuedCampaign> {
  const reply = await postLabAction("/api/model-lab/campaign", body, fallback);
  const campaign = isRecord(reply.campaign) ? reply.campaign : {};
  return { n: Array.isArray(campaign.queuedJobs) ? campaign.queuedJobs.length : 0, requested: toText(campaign.requestedJobs, "0") };
}

/** The local-only agentic gate: the agentic suite in role mode with the test-first prompt, one job per local model (1 to 100). */
export const queueAgenticGate = (suiteId: string, localModelCount: number) =>
  queueCampaign(
    { modelScope: "all", preset: "agentic-qualification", suiteScope: "selected", suiteIds: [suiteId], promptProfileIds: ["test-first"], mode: "role", maxJobs: Math.min(100, Math.max(1, localModelCount)), includeCloud: false },
    "Agentic qualification queue failed",
  );

/** The opt-in frontier oversight comparison over every suite, cloud models included. */
export const queueFrontierCheck = () =>
  queueCampaign({ modelScope: "all", preset: "frontier-overseer", suiteScope: "all", promptProfileIds: ["judge-review"], mode: "role", maxJobs: 100, includeCloud: true }, "Frontier oversight queue failed");
export const postRoutingProfile = (apply: boolean) => postLabAction("/api/model-lab/routing-profile", { apply }, "Routing profile promotion failed");
export const runLoopSmoke = (workerId: string, judgeId: string) => postLabAction("/api/model-lab/loop-smoke", { workerId, judgeId }, "Loop smoke failed");
