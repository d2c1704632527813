import { queryOptions } from "@tanstack/react-query";
import { apiCall, wording } from "./request";
import { listOfRecords, mapped, object, optionalNumber, text, textListOrEmpty, unknownValue, type Decoded } from "./decode";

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

const alertsReply = mapped(object({ alerts: listOfRecords(gpuAlert) }), (reply) => reply.alerts);
const diagnosisReply = mapped(object({ diagnoses: listOfRecords(gpuDiagnosis) }), (reply) => reply.diagnoses);
// Only the count of reaped tickets is shown, whatever each entry holds.
const reapReply = object({ diagnoses: listOfRecords(gpuDiagnosis), reaped: unknownValue });

export const gpuQueueKeys = {
  alerts: ["gpu-queue", "alerts"] as const,
  diagnosis: ["gpu-queue", "diagnosis"] as const,
};

const PATH_ALERTS = "/api/gpu-queue/alerts";
const PATH_DIAGNOSIS = "/api/gpu-queue/diagnosis";

export async function fetchGpuAlerts(): Promise<GpuAlert[]> {
  return apiCall(PATH_ALERTS, {
    decode: alertsReply,
    fallback: "Could not load the GPU alerts",
    refused: wording.serviceNoReason,
    malformed: { expectedForm: "GPU alerts" },
  });
}

export async function fetchGpuDiagnosis(): Promise<GpuDiagnosis[]> {
  return apiCall(PATH_DIAGNOSIS, {
    decode: diagnosisReply,
    fallback: "Could not load the GPU queue diagnosis",
    refused: wording.serviceNoReason,
    malformed: { expectedForm: "GPU queue diagnosis" },
  });
}

export interface ReapResult {
  diagnoses: GpuDiagnosis[];
  reapedCount: number;
}

export const REAP_FAILED = "Could not reap the orphaned tickets";

/** Reaps orphaned tickets; a reply without its diagnoses list is a failure, never an empty list. */
export async function reapOrphanedTickets(): Promise<ReapResult> {
  const { diagnoses, reaped } = await apiCall(PATH_DIAGNOSIS, {
    method: "POST",
    body: {},
    decode: reapReply,
    fallback: REAP_FAILED,
    refused: wording.serviceNoReason,
    malformed: "fallback",
  });
  return { diagnoses, reapedCount: Array.isArray(reaped) ? reaped.length : 0 };
}

export const gpuQueueQueries = {
  alerts: queryOptions({ queryKey: gpuQueueKeys.alerts, queryFn: fetchGpuAlerts }),
  diagnosis: queryOptions({ queryKey: gpuQueueKeys.diagnosis, queryFn: fetchGpuDiagnosis }),
};
