// The supervisor's snapshot (active, waiting and queued tasks) and the utilisation report.
import { apiRequest } from "./request";
import { replyFailure } from "./replies";
import { decodeReply, listOfRecordsOrEmpty, object, text, textListOrEmpty, type Decoded } from "./decode";
import { isRecord } from "../lib/readers";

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
  const reply = await apiRequest("/api/admin/supervisor", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load supervisor data");
  if (!isRecord(reply.data)) return null;
  return decodeReply(reply.data, snapshot, "supervisor");
}

/** Any JSON the server reports; kept opaque and shown as is. */
export async function fetchUtilization(signal?: AbortSignal): Promise<unknown> {
  const reply = await apiRequest("/api/admin/utilization", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load utilization");
  return reply.data;
}
