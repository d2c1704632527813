// The System workspace's local-API calls: service health with its optional companions
// (runners, workers, mesh nodes, the diagnostics preference, lifecycle inspection), run
// metrics, recorded agent sessions with their turns, and per-model pass-rate trends.
import { queryOptions } from "@tanstack/react-query";
import { pathSegment, apiCall, wording } from "./request";
import { toText } from "../lib/text";
import { capabilities, readCapabilities, type Capabilities } from "./capabilities";
import {
  decodeOr,
  decodeReply,
  lenient,
  listOfRecords,
  listReplyOfRecords,
  mapped,
  object,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalNumber,
  optionalObject,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
  type Decoder,
} from "./decode";

/** A time the screens format as a date: text or a number of milliseconds; anything else is absent. */
const moment: Decoder<string | number | undefined> = (value) => ({
  ok: true,
  value: typeof value === "string" || typeof value === "number" ? value : undefined,
});

/** A list of models shown on one line: a list joined with ", ", anything else as text; nothing to show is absent. */
const modelsLine: Decoder<string | undefined> = (value) => {
  const line = Array.isArray(value) ? value.map((model) => toText(model)).join(", ") : toText(value);
  return { ok: true, value: line === "" ? undefined : line };
};

/** A port shown as it came but edited only when it is a number. */
const portValue: Decoder<number | string | undefined> = (value, at) =>
  typeof value === "number" && Number.isFinite(value) ? { ok: true, value } : text(value, at);

/** A runner (GET /api/runners/status) or a worker (GET /api/worker/health). */
const workerEntry = object({
  name: text,
  workerId: text,
  status: text,
  stale: optionalBoolean,
  models: modelsLine,
  capacity: optionalNumber,
  activeTasks: text,
  lastHeartbeatAt: moment,
  capabilities,
});
export type WorkerEntry = Decoded<typeof workerEntry>;

const workspaceMapping = object({ controllerPath: text, workerPath: text });
export type WorkspaceMapping = Decoded<typeof workspaceMapping>;

const meshNodeFields = object({
  id: text,
  label: text,
  host: text,
  port: portValue,
  os: text,
  username: text,
  authMethod: text,
  runnerName: text,
  capacity: optionalNumber,
  enabled: optionalBoolean,
  controllerEndpoint: text,
  notes: text,
  workspaceMappings: listOfRecordsOrAbsent(workspaceMapping),
  // The hints as they came: the node form edits them as JSON and a save sends them back whole.
  capabilityHints: unknownValue,
  passwordConfigured: optionalBoolean,
  controllerAuthTokenConfigured: optionalBoolean,
});
/** A mesh node, with its hints also read as capabilities (`hints`) for the screens. */
export type MeshNode = Decoded<typeof meshNodeFields> & { hints?: Capabilities };
const meshNode = mapped(meshNodeFields, (node): MeshNode => ({ ...node, hints: readCapabilities(node.capabilityHints) }));

/** A node-shaped value (one the screen sent) read as a node reply is; null when it is not an object. */
export function readMeshNode(value: unknown): MeshNode | null {
  return decodeOr(value, meshNode, null);
}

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

const lifecycle_ = object({
  ok: optionalBoolean,
  leases: object({ active: text, stale: text }),
  locks: object({ active: text, orphaned: text }),
  receipts: optionalObject(object({ total: text, byStatus: optionalObject(object({ cleanup_failed: text })) })),
  issues: textListOrEmpty,
});
export type Lifecycle = Decoded<typeof lifecycle_>;

export type HealthSnapshot = {
  status: string | undefined;
  runners: WorkerEntry[];
  workers: WorkerEntry[];
  /** Null when the node list could not be read. */
  nodes: MeshNode[] | null;
  /** Null until the stored preference is known. */
  crashDiagnosticsEnabled: boolean | null;
  lifecycle: Lifecycle | null;
};

const metrics = object({
  totalRuns: optionalNumber,
  completedRuns: optionalNumber,
  failedRuns: optionalNumber,
  runningRuns: optionalNumber,
  queuedRuns: optionalNumber,
  successRate: optionalNumber,
  avgDurationMs: optionalNumber,
  totalInputTokens: optionalNumber,
  totalOutputTokens: optionalNumber,
});
export type Metrics = Decoded<typeof metrics>;

const historySession = object({
  id: text,
  summary: text,
  projectId: text,
  agentType: text,
  model: text,
  turnCount: text,
  startedAt: moment,
});
export type HistorySession = Decoded<typeof historySession>;

/** A turn's content as shown: text as is, anything else as indented JSON. */
const turnContent: Decoder<string> = (value) => ({
  ok: true,
  value: typeof value === "string" ? value : (JSON.stringify(value, null, 2) ?? ""),
});
const historyTurn = object({ id: text, role: text, content: turnContent });
export type HistoryTurn = Decoded<typeof historyTurn>;

const trendPoint = object({ runAt: moment, passRate: optionalNumber, n: text });
export type TrendPoint = Decoded<typeof trendPoint>;
const trend = object({ model: text, delta: optionalNumber, history: listOfRecordsOrAbsent(trendPoint) });
export type Trend = Decoded<typeof trend>;

const healthReply = object({ status: text });
const runnersReply = listReplyOfRecords("runners", workerEntry);
const workersReply = listReplyOfRecords("workers", workerEntry);
const nodesReply = object({ nodes: listOfRecords(meshNode) });
const preferenceReply = object({ crashDiagnosticsEnabled: optionalBoolean });
const savedNodeReply = object({ node: meshNode });
const startGuideReply = object({ guide: unknownValue });
const historyReply = listReplyOfRecords("sessions", historySession);
const turnsReply = listReplyOfRecords("turns", historyTurn);
const trendsReply = object({ trends: listOfRecords(trend) });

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

// The health reply's companions: a refused, unreadable or malformed one is left out.
const companion = { fallback: "", whenRefused: { value: undefined } };

/** The six health reads at once; only the health reply itself is required. */
export async function fetchHealth(signal?: AbortSignal): Promise<HealthSnapshot> {
  // A companion that fails in any other way is left out too, unless the refresh was called off.
  const leftOut = (reason: unknown) => {
    if (signal?.aborted) throw reason;
    return undefined;
  };
  const [health, workers, runners, nodes, preference, lifecycle] = await Promise.all([
    apiCall("/api/health", { signal, decode: healthReply, fallback: "Failed to load health", malformed: "fallback" }),
    apiCall("/api/worker/health", { ...companion, signal, decode: lenient(workersReply) }).catch(leftOut),
    apiCall("/api/runners/status", { ...companion, signal, decode: lenient(runnersReply) }).catch(leftOut),
    apiCall("/api/worker-mesh/nodes", { ...companion, signal, decode: lenient(nodesReply) }).catch(leftOut),
    apiCall("/api/diagnostics-preferences", { ...companion, signal, decode: lenient(preferenceReply) }).catch(leftOut),
    apiCall("/api/admin/lifecycle/doctor", { ...companion, signal, decode: lenient(lifecycle_) }).catch(leftOut),
  ]);
  return {
    status: health.status,
    runners: runners ?? [],
    workers: workers ?? [],
    nodes: nodes?.nodes ?? null,
    crashDiagnosticsEnabled: preference?.crashDiagnosticsEnabled ?? null,
    lifecycle: lifecycle ?? null,
  };
}

/** Stores the preference and answers the stored value (the sent one when the reply has none). */
export async function saveCrashDiagnostics(enabled: boolean): Promise<boolean> {
  const saved = await apiCall("/api/diagnostics-preferences", {
    method: "PUT",
    body: { crashDiagnosticsEnabled: enabled },
    decode: lenient(preferenceReply),
    fallback: "Request failed",
  });
  return saved?.crashDiagnosticsEnabled ?? enabled;
}

/** Saves the node; answers the stored node, else the sent one without its secrets. */
export async function saveMeshNode(node: MeshNodeSave): Promise<MeshNode> {
  const saved = await apiCall("/api/worker-mesh/nodes", {
    method: "POST",
    body: node,
    decode: lenient(savedNodeReply),
    fallback: "Failed to save node",
  });
  const { password: _password, controllerAuthToken: _token, ...shown } = node;
  return saved?.node ?? decodeReply(shown, meshNode, "saved node");
}

export async function deleteMeshNode(id: string): Promise<void> {
  await apiCall("/api/worker-mesh/nodes/" + pathSegment(id), { method: "DELETE", decode: unknownValue, fallback: "Failed to delete node" });
}

export async function fetchStartGuide(id: string): Promise<unknown> {
  const reply = await apiCall("/api/worker-mesh/nodes/" + pathSegment(id) + "/start-guide", {
    decode: startGuideReply,
    fallback: "Failed to load start guide",
    malformed: { expectedForm: "start guide" },
  });
  return reply.guide;
}

/** The run totals; null when a 2xx reply carries none. */
export async function fetchMetrics(signal?: AbortSignal): Promise<Metrics | null> {
  return apiCall<Metrics | null>("/api/metrics", {
    signal,
    decode: metrics,
    fallback: "Failed to load metrics",
    refused: wording.statusFirst,
    malformed: { value: null },
  });
}

export async function fetchHistory(signal?: AbortSignal): Promise<HistorySession[]> {
  return apiCall("/api/admin/history", {
    signal,
    decode: historyReply,
    fallback: "Failed to load history",
    malformed: { expectedForm: "history" },
  });
}

/** One session's turns; a failure counts as no turns. */
export async function fetchTurns(sessionId: string, signal?: AbortSignal): Promise<HistoryTurn[]> {
  return apiCall("/api/admin/history/" + pathSegment(sessionId), {
    signal,
    decode: turnsReply,
    fallback: "",
    whenRefused: { value: [] },
    malformed: { value: [] },
  });
}

export async function fetchTrends(signal?: AbortSignal): Promise<Trend[]> {
  const reply = await apiCall("/api/model-trends", {
    signal,
    decode: trendsReply,
    fallback: "Failed to load trends",
    malformed: { expectedForm: "trends" },
  });
  return reply.trends;
}

export const systemQueries = {
  metrics: queryOptions({ queryKey: systemKeys.metrics, queryFn: ({ signal }) => fetchMetrics(signal) }),
  history: queryOptions({ queryKey: systemKeys.history, queryFn: ({ signal }) => fetchHistory(signal) }),
  turns: (sessionId: string) =>
    queryOptions({ queryKey: systemKeys.turns(sessionId), queryFn: ({ signal }) => fetchTurns(sessionId, signal) }),
  trends: queryOptions({ queryKey: systemKeys.trends, queryFn: ({ signal }) => fetchTrends(signal) }),
  health: queryOptions({ queryKey: systemKeys.health, queryFn: ({ signal }) => fetchHealth(signal) }),
};
