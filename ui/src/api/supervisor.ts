// The supervisor's snapshot (active, waiting and queued tasks) and the utilisation report.
import { queryOptions } from "@tanstack/react-query";
import { apiCall } from "./request";
import { listOfRecordsOrEmpty, object, optionalObject, text, textListOrEmpty, unknownValue, type Decoded } from "./decode";

const activeTask = object({ taskId: text, runId: text, workerName: text, claimRoutingStrategy: text, phase: text });
const waitingTask = object({ taskId: text, runId: text, dependsOn: textListOrEmpty });
const queuedTask = object({ taskId: text });
export type ActiveTask = Decoded<typeof activeTask>;
export type WaitingTask = Decoded<typeof waitingTask>;
export type QueuedTask = Decoded<typeof queuedTask>;

const snapshot = object({
  active: listOfRecordsOrEmpty(activeTask),
  waiting: listOfRecordsOrEmpty(waitingTask),
  queued: listOfRecordsOrEmpty(queuedTask),
  runnerCount: text,
  status: text,
  throughput: text,
});
export type SupervisorSnapshot = Decoded<typeof snapshot>;

export const supervisorKeys = {
  snapshot: ["supervisor", "snapshot"] as const,
  utilization: ["supervisor", "utilization"] as const,
};

/** The snapshot, or null when the reply holds none. */
export async function fetchSupervisor(signal?: AbortSignal): Promise<SupervisorSnapshot | null> {
  const found = await apiCall("/api/admin/supervisor", {
    signal,
    decode: optionalObject(snapshot),
    fallback: "Failed to load supervisor data",
    malformed: { expectedForm: "supervisor" },
  });
  return found ?? null;
}

/** Any JSON the server reports; kept opaque and shown as is. */
export async function fetchUtilization(signal?: AbortSignal): Promise<unknown> {
  return apiCall("/api/admin/utilization", { signal, decode: unknownValue, fallback: "Failed to load utilization" });
}

export const supervisorQueries = {
  snapshot: queryOptions({ queryKey: supervisorKeys.snapshot, queryFn: ({ signal }) => fetchSupervisor(signal) }),
  utilization: queryOptions({ queryKey: supervisorKeys.utilization, queryFn: ({ signal }) => fetchUtilization(signal) }),
};
