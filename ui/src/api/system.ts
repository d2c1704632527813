// The System workspace's local-API calls: service health with its optional companions
// (runners, workers, mesh nodes, the diagnostics preference, lifecycle inspection), run
// metrics, recorded agent sessions with their turns, and per-model pass-rate trends.
import { apiRequest, pathSegment, type ApiReply } from "./request";
import { replyFailure } from "./replies";
import { isRecord, recordList } from "../lib/readers";

export type GpuDevice = {
  deviceIndex?: unknown;
  deviceId?: unknown;
  uuid?: unknown;
  gpu?: unknown;
  vramMb?: unknown;
  freeVramMb?: unknown;
  available?: unknown;
};

export type Capabilities = {
  machineId?: unknown;
  cpuName?: unknown;
  cpuCoreCount?: unknown;
  cpuThreadCount?: unknown;
  systemMemoryMb?: unknown;
  gpuName?: unknown;
  gpuBackend?: unknown;
  gpuMemoryMb?: unknown;
  gpuDevices?: unknown;
  languages?: unknown;
  tools?: unknown;
  tags?: unknown;
  modelLanes?: unknown;
  maxContextTokens?: unknown;
  verificationModes?: unknown;
};

/** A runner (GET /api/runners/status) or a worker (GET /api/worker/health). */
export type WorkerEntry = {
  name?: unknown;
  workerId?: unknown;
  status?: unknown;
  stale?: unknown;
  models?: unknown;
  capacity?: unknown;
  activeTasks?: unknown;
  lastHeartbeatAt?: unknown;
  capabilities?: unknown;
};

export type WorkspaceMapping = { controllerPath?: unknown; workerPath?: unknown };

export type MeshNode = {
  id?: unknown;
  label?: unknown;
  host?: unknown;
  port?: unknown;
  os?: unknown;
  username?: unknown;
  authMethod?: unknown;
  runnerName?: unknown;
  capacity?: unknown;
  enabled?: unknown;
  controllerEndpoint?: unknown;
  notes?: unknown;
  workspaceMappings?: unknown;
  capabilityHints?: unknown;
  passwordConfigured?: unknown;
  controllerAuthTokenConfigured?: unknown;
};

/** What a save sends: the node plus its write-only secrets when typed. */
export type MeshNodeSave = {
  id: string;
  label?: string;
  host: string;
  port?: number;
  os: string;
  username?: string;
  authMethod: string;
  runnerName: string;
  capacity: number;
  enabled: boolean;
  controllerEndpoint?: string;
  notes?: string;
  workspaceMappings: { controllerPath: string; workerPath: string }[];
  capabilityHints: Record<string, unknown>;
  password?: string;
  controllerAuthToken?: string;
};

export type Lifecycle = {
  ok?: unknown;
  leases: { active?: unknown; stale?: unknown };
  locks: { active?: unknown; orphaned?: unknown };
  receipts?: { total?: unknown; byStatus?: { cleanup_failed?: unknown } };
  issues?: unknown;
};

export type HealthSnapshot = {
  status: unknown;
  runners: WorkerEntry[];
  workers: WorkerEntry[];
  /** Null when the node list could not be read. */
  nodes: MeshNode[] | null;
  /** Null until the stored preference is known. */
  crashDiagnosticsEnabled: boolean | null;
  lifecycle: Lifecycle | null;
};

export type Metrics = {
  totalRuns?: unknown;
  completedRuns?: unknown;
  failedRuns?: unknown;
  runningRuns?: unknown;
  queuedRuns?: unknown;
  successRate?: unknown;
  avgDurationMs?: unknown;
  totalInputTokens?: unknown;
  totalOutputTokens?: unknown;
};

export type HistorySession = {
  id?: unknown;
  summary?: unknown;
  projectId?: unknown;
  agentType?: unknown;
  model?: unknown;
  turnCount?: unknown;
  startedAt?: unknown;
};

export type HistoryTurn = { id?: unknown; role?: unknown; content?: unknown };

export type TrendPoint = { runAt?: unknown; passRate?: unknown; n?: unknown };
export type Trend = { model?: unknown; delta?: unknown; history?: unknown };

export const systemKeys = {
  all: ["system"] as const,
  health: ["system", "health"] as const,
  metrics: ["system", "metrics"] as const,
  history: ["system", "history"] as const,
  turns: (sessionId: string) => ["system", "history", sessionId] as const,
  trends: ["system", "trends"] as const,
};

export const HEALTH_REFRESH_MS = 5000;
export const METRICS_REFRESH_MS = 10_000;

/** A reply that failed, or a 2xx one without what the screen needs, as the screen's failure. */
function loadFailure(reply: ApiReply, fallback: string): Error {
  return reply.ok ? new Error(fallback) : replyFailure(reply, fallback);
}

async function optional(path: string, signal?: AbortSignal): Promise<unknown> {
  try {
    const reply = await apiRequest(path, { signal });
    return reply.ok ? reply.data : undefined;
  } catch (reason) {
    if (signal?.aborted) throw reason;
    return undefined;
  }
}

/** The six health reads at once; only the health reply itself is required. */
export async function fetchHealth(signal?: AbortSignal): Promise<HealthSnapshot> {
  const [health, workers, runners, nodes, preference, lifecycle] = await Promise.all([
    apiRequest("/api/health", { signal }),
    optional("/api/worker/health", signal),
    optional("/api/runners/status", signal),
    optional("/api/worker-mesh/nodes", signal),
    optional("/api/diagnostics-preferences", signal),
    optional("/api/admin/lifecycle/doctor", signal),
  ]);
  if (!health.ok || !isRecord(health.data)) throw loadFailure(health, "Failed to load health");
  const enabled = isRecord(preference) ? preference.crashDiagnosticsEnabled : undefined;
  const usableLifecycle = isRecord(lifecycle) && isRecord(lifecycle.leases) && isRecord(lifecycle.locks);
  return {
    status: health.data.status,
    runners: recordList<WorkerEntry>(runners, "runners") ?? [],
    workers: recordList<WorkerEntry>(workers, "workers") ?? [],
    nodes: isRecord(nodes) ? recordList<MeshNode>(nodes.nodes, "") : null,
    crashDiagnosticsEnabled: typeof enabled === "boolean" ? enabled : null,
    lifecycle: usableLifecycle ? (lifecycle as Lifecycle) : null,
  };
}

/** Stores the preference and answers the stored value (the sent one when the reply has none). */
export async function saveCrashDiagnostics(enabled: boolean): Promise<boolean> {
  const reply = await apiRequest("/api/diagnostics-preferences", { method: "PUT", body: { crashDiagnosticsEnabled: enabled } });
  if (!reply.ok) throw replyFailure(reply, "Request failed");
  const stored = isRecord(reply.data) ? reply.data.crashDiagnosticsEnabled : undefined;
  return typeof stored === "boolean" ? stored : enabled;
}

export async function saveMeshNode(node: MeshNodeSave): Promise<MeshNode | null> {
  const reply = await apiRequest("/api/worker-mesh/nodes", { method: "POST", body: node });
  if (!reply.ok) throw replyFailure(reply, "Failed to save node");
  return isRecord(reply.data) && isRecord(reply.data.node) ? (reply.data.node as MeshNode) : null;
}

export async function deleteMeshNode(id: string): Promise<void> {
  const reply = await apiRequest("/api/worker-mesh/nodes/" + pathSegment(id), { method: "DELETE" });
  if (!reply.ok) throw replyFailure(reply, "Failed to delete node");
}

export async function fetchStartGuide(id: string): Promise<unknown> {
  const reply = await apiRequest("/api/worker-mesh/nodes/" + pathSegment(id) + "/start-guide");
  if (!reply.ok || !isRecord(reply.data)) throw loadFailure(reply, "Failed to load start guide");
  return reply.data.guide;
}

/** The run totals; null when a 2xx reply carries none. */
export async function fetchMetrics(signal?: AbortSignal): Promise<Metrics | null> {
  const reply = await apiRequest("/api/metrics", { signal });
  if (!reply.ok) throw new Error(reply.status > 0 ? "HTTP " + reply.status : (reply.failure ?? "Failed to load metrics"));
  return isRecord(reply.data) ? (reply.data as Metrics) : null;
}

export async function fetchHistory(signal?: AbortSignal): Promise<HistorySession[]> {
  const reply = await apiRequest("/api/admin/history", { signal });
  const sessions = reply.ok ? recordList<HistorySession>(reply.data, "sessions") : null;
  if (sessions === null) throw loadFailure(reply, "Failed to load history");
  return sessions;
}

/** One session's turns; a failure counts as no turns. */
export async function fetchTurns(sessionId: string, signal?: AbortSignal): Promise<HistoryTurn[]> {
  const reply = await apiRequest("/api/admin/history/" + pathSegment(sessionId), { signal });
  return reply.ok ? (recordList<HistoryTurn>(reply.data, "turns") ?? []) : [];
}

export async function fetchTrends(signal?: AbortSignal): Promise<Trend[]> {
  const reply = await apiRequest("/api/model-trends", { signal });
  const trends = reply.ok && isRecord(reply.data) ? recordList<Trend>(reply.data.trends, "") : null;
  if (trends === null) throw loadFailure(reply, "Failed to load trends");
  return trends;
}
