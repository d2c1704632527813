// The supervisor's snapshot (active, waiting and queued tasks) and the utilisation report.
import { apiRequest } from "./request";
import { replyFailure } from "./replies";
import { isRecord } from "../lib/readers";

export type ActiveTask = { taskId?: unknown; runId?: unknown; workerName?: unknown; claimRoutingStrategy?: unknown; phase?: unknown };
export type WaitingTask = { taskId?: unknown; runId?: unknown; dependsOn?: unknown };
export type QueuedTask = { taskId?: unknown };

export type SupervisorSnapshot = {
  active: ActiveTask[];
  waiting: WaitingTask[];
  queued: QueuedTask[];
  runnerCount?: unknown;
  status?: unknown;
  throughput?: unknown;
};

export const supervisorKeys = {
  snapshot: ["supervisor", "snapshot"] as const,
  utilization: ["supervisor", "utilization"] as const,
};

function entries<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isRecord) as T[]) : [];
}

/** The snapshot, or null when the reply holds none. */
export async function fetchSupervisor(signal?: AbortSignal): Promise<SupervisorSnapshot | null> {
  const reply = await apiRequest("/api/admin/supervisor", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load supervisor data");
  if (!isRecord(reply.data)) return null;
  const data = reply.data;
  return { active: entries(data.active), waiting: entries(data.waiting), queued: entries(data.queued), runnerCount: data.runnerCount, status: data.status, throughput: data.throughput };
}

/** Any JSON the server reports; shown as is. */
export async function fetchUtilization(signal?: AbortSignal): Promise<unknown> {
  const reply = await apiRequest("/api/admin/utilization", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load utilization");
  return reply.data;
}
