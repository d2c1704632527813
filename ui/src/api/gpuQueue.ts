import { ApiError, apiRequest, errorText } from "./request";
import { listUnder } from "../lib/readers";

export interface GpuAlert {
  level?: unknown;
  message?: unknown;
  holders?: unknown;
  model?: unknown;
  laneId?: unknown;
  waitedMs?: unknown;
  ticketId?: unknown;
}

export interface GpuDiagnosis {
  kind?: unknown;
  message?: unknown;
  action?: unknown;
  ticketId?: unknown;
}

export const gpuQueueKeys = {
  alerts: ["gpu-queue", "alerts"] as const,
  diagnosis: ["gpu-queue", "diagnosis"] as const,
};

const PATH_ALERTS = "/api/gpu-queue/alerts";
const PATH_DIAGNOSIS = "/api/gpu-queue/diagnosis";

export async function fetchGpuAlerts(): Promise<GpuAlert[]> {
  const reply = await apiRequest(PATH_ALERTS);
  const alerts = reply.ok ? listUnder<GpuAlert>(reply.data, "alerts") : null;
  if (alerts === null) throw new ApiError(reply, "Could not load the GPU alerts");
  return alerts;
}

export async function fetchGpuDiagnosis(): Promise<GpuDiagnosis[]> {
  const reply = await apiRequest(PATH_DIAGNOSIS);
  const diagnoses = reply.ok ? listUnder<GpuDiagnosis>(reply.data, "diagnoses") : null;
  if (diagnoses === null) throw new ApiError(reply, "Could not load the GPU queue diagnosis");
  return diagnoses;
}

export interface ReapResult {
  diagnoses: GpuDiagnosis[];
  reapedCount: number;
}

export const REAP_FAILED = "Could not reap the orphaned tickets";

/** Reaps orphaned tickets; a reply without its diagnoses list is a failure, never an empty list. */
export async function reapOrphanedTickets(): Promise<ReapResult> {
  const reply = await apiRequest(PATH_DIAGNOSIS, { method: "POST", body: {} });
  const diagnoses = reply.ok ? listUnder<GpuDiagnosis>(reply.data, "diagnoses") : null;
  if (diagnoses === null) {
    throw new Error(reply.ok ? REAP_FAILED : errorText(reply, REAP_FAILED));
  }
  const reaped = listUnder<unknown>(reply.data, "reaped");
  return { diagnoses, reapedCount: reaped?.length ?? 0 };
}
