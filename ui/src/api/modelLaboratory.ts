// The model laboratory's local-API calls: the lab reply (inventory, evidence, gates, the
// scheduler with its console and campaigns), the local-agent runs, and the lab's actions.
// Records are kept as received; the screen reads each field as possibly missing.
import { ApiError, apiRequest, type ApiReply } from "./request";
import { isRecord } from "../lib/readers";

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

export const saveSchedule = (body: { enabled: boolean; hourlyScanIntervalMinutes?: number; nightlyDeepHourLocal?: number }) =>
  postLabAction("/api/model-lab/scheduler", body, "Request failed");
export const runLabJob = (body: Record<string, unknown>) => postLabAction("/api/model-lab/run", body, "Request failed");
export const queueCampaign = (body: Record<string, unknown>, fallback: string) => postLabAction("/api/model-lab/campaign", body, fallback);
export const postRoutingProfile = (apply: boolean) => postLabAction("/api/model-lab/routing-profile", { apply }, "Routing profile promotion failed");
export const runLoopSmoke = (workerId: string, judgeId: string) => postLabAction("/api/model-lab/loop-smoke", { workerId, judgeId }, "Loop smoke failed");
