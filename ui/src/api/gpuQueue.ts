import { ApiError, apiRequest, errorText } from "./request";
import { decode, decodeReply, listOfRecords, object, optionalNumber, text, textListOrEmpty, unknownValue, type Decoded } from "./decode";

const gpuAlert = object({
  level: text,
  message: text,
  holders: textListOrEmpty,
  model: text,
  laneId: text,
  waitedMs: optionalNumber,
  ticketId: text,
});
export type GpuAlert = Decoded<typeof gpuAlert>;

const gpuDiagnosis = object({ kind: text, message: text, action: text, ticketId: text });
export type GpuDiagnosis = Decoded<typeof gpuDiagnosis>;

const alertsReply = object({ alerts: listOfRecords(gpuAlert) });
const diagnosisReply = object({ diagnoses: listOfRecords(gpuDiagnosis) });
// Only the count of reaped tickets is shown, whatever each entry holds.
const reapReply = object({ diagnoses: listOfRecords(gpuDiagnosis), reaped: unknownValue });

export const gpuQueueKeys = {
  alerts: ["gpu-queue", "alerts"] as const,
  diagnosis: ["gpu-queue", "diagnosis"] as const,
};

const PATH_ALERTS = "/api/gpu-queue/alerts";
const PATH_DIAGNOSIS = "/api/gpu-queue/diagnosis";

export async function fetchGpuAlerts(): Promise<GpuAlert[]> {
  const reply = await apiRequest(PATH_ALERTS);
  if (!reply.ok) throw new ApiError(reply, "Could not load the GPU alerts");
  return decodeReply(reply.data, alertsReply, "GPU alerts").alerts;
}

export async function fetchGpuDiagnosis(): Promise<GpuDiagnosis[]> {
  const reply = await apiRequest(PATH_DIAGNOSIS);
  if (!reply.ok) throw new ApiError(reply, "Could not load the GPU queue diagnosis");
  return decodeReply(reply.data, diagnosisReply, "GPU queue diagnosis").diagnoses;
}

export interface ReapResult {
  diagnoses: GpuDiagnosis[];
  reapedCount: number;
}

export const REAP_FAILED = "Could not reap the orphaned tickets";

/** Reaps orphaned tickets; a reply without its diagnoses list is a failure, never an empty list. */
export async function reapOrphanedTickets(): Promise<ReapResult> {
  const reply = await apiRequest(PATH_DIAGNOSIS, { method: "POST", body: {} });
  if (!reply.ok) throw new Error(errorText(reply, REAP_FAILED));
  const result = decode(reply.data, reapReply);
  if (!result.ok) throw new Error(REAP_FAILED);
  const { diagnoses, reaped } = result.value;
  return { diagnoses, reapedCount: Array.isArray(reaped) ? reaped.length : 0 };
}
