// Live activity: the agent job feed with the compute snapshot behind it, one job's trace, the
// archive of finished jobs with its facets, comparisons of two archived jobs, and the jobs
// delegated to the rez chat runtime. Everything here only reads.
import { apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { isRecord, recordList, recordsOf } from "../lib/readers";

export type RunningRow = {
  id?: unknown;
  fullId?: unknown;
  stage?: unknown;
  model?: unknown;
  wallSeconds?: unknown;
  limitSeconds?: unknown;
  toolCalls?: unknown;
  maxToolCalls?: unknown;
  currentTool?: unknown;
  edited?: unknown;
  outputTokens?: unknown;
  preview?: { verdict?: unknown; reason?: unknown };
};
export type RecentRow = {
  id?: unknown;
  fullId?: unknown;
  startedAt?: unknown;
  stage?: unknown;
  stopReason?: unknown;
  status?: unknown;
  wallSeconds?: unknown;
  toolCalls?: unknown;
  tokPerSec?: unknown;
};
export type ArchiveRow = RecentRow & { app?: unknown; kind?: unknown; experiment?: unknown; outputTokens?: unknown };
export type LiveFeed = { totalJobs?: unknown; running: RunningRow[]; recent: RecentRow[] };

export type GpuDevice = { deviceIndex?: unknown; gpu?: unknown; vramMb?: unknown; freeVramMb?: unknown };
export type Capabilities = { gpuDevices?: unknown; gpuName?: unknown; gpuMemoryMb?: unknown };
export type Lane = { laneId?: unknown; residentModel?: unknown; queuedJobs?: unknown; activeJobId?: unknown };
export type LaneJob = { id?: unknown; laneId?: unknown; status?: unknown; app?: unknown; provider?: unknown; model?: unknown };
export type DetectedGpu = { inventoryIndex?: unknown; name?: unknown; physicalDeviceId?: unknown; vramMb?: unknown; usedVramMb?: unknown; utilizationPercent?: unknown };
export type Worker = { name?: unknown; endpoint?: unknown; stale?: unknown; capabilities?: unknown };
export type MeshNode = { id?: unknown; label?: unknown; host?: unknown; enabled?: unknown; capabilityHints?: unknown };

export type LiveSnapshot = {
  feed: LiveFeed;
  lanes: Lane[];
  laneJobs: LaneJob[];
  gpuDevices: DetectedGpu[];
  workers: Worker[];
  nodes: MeshNode[];
};

export type TraceEvent = { kind?: unknown; name?: unknown; text?: unknown };
export type ToolStep = {
  index?: unknown;
  name?: unknown;
  findPattern?: unknown;
  editMode?: unknown;
  identicalToPrevious?: unknown;
  resultStatus?: unknown;
  verifierPassed?: unknown;
};
export type TelemetryRow = { group?: unknown; key?: unknown; value?: unknown };
export type SeriesPoint = { t: number; v: number };
export type TelemetryChange = { t?: unknown; key?: unknown; from?: unknown; to?: unknown };
export type JobTrace = {
  id?: unknown;
  status?: unknown;
  stopReason?: unknown;
  events: TraceEvent[];
  modelText: unknown[];
  toolSequence: ToolStep[];
  telemetry: TelemetryRow[];
  series: Record<string, SeriesPoint[]>;
  changes: TelemetryChange[];
};

export type ArchiveFacets = Record<"kind" | "app" | "stage" | "status" | "model", Record<string, number>>;
export type ArchivePage = { runs: ArchiveRow[]; total: number; facets: ArchiveFacets };
export type ArchiveQuery = {
  offset: number;
  sort: string;
  dir: "asc" | "desc";
  kind?: string;
  app?: string;
  stage?: string;
  status?: string;
  model?: string;
  q?: string;
};

export type Comparison = {
  a: { id?: unknown };
  b: { id?: unknown };
  metrics: { label?: unknown; a?: unknown; b?: unknown; delta?: unknown }[];
  firstEditCall: { a?: unknown; b?: unknown };
  sequence: { a?: unknown; b?: unknown; same?: unknown }[];
  telemetryDiff: { key?: unknown; a?: unknown; b?: unknown }[];
};

export type Delegation = { jobId?: unknown; state?: unknown; target?: unknown; workspace?: unknown; promptPreview?: unknown; sessionId?: unknown };
export type DelegationDetail = { delegation: Delegation; events: TraceEvent[]; modelText: unknown[]; sessionError?: unknown };

export const ARCHIVE_PAGE_SIZE = 25;

export const liveKeys = {
  all: ["live"] as const,
  snapshot: ["live", "snapshot"] as const,
  trace: (id: string, archived: boolean) => ["live", "trace", archived ? "archive" : "live", id] as const,
  archive: (query: ArchiveQuery) => ["live", "archive", query] as const,
  comparison: (a: string, b: string) => ["live", "compare", a, b] as const,
  delegations: ["live", "delegations"] as const,
  delegation: (jobId: string) => ["live", "delegation", jobId] as const,
};

const field = (data: unknown, key: string): unknown => (isRecord(data) ? data[key] : undefined);

/** The part of the snapshot one side call gives; its failure leaves that part empty. */
async function sidePart(reply: Promise<ApiReply>): Promise<unknown> {
  try {
    const answer = await reply;
    return answer.ok ? answer.data : null;
  } catch {
    return null;
  }
}

/** The feed and the compute snapshot, asked together; only the feed's failure fails the refresh. */
export async function fetchLiveSnapshot(signal?: AbortSignal): Promise<LiveSnapshot> {
  const [jobs, queue, health, mesh] = await Promise.all([
    apiRequest("/api/live/jobs", { signal }),
    sidePart(apiRequest("/api/v1/model-lifecycle/queue?" + new URLSearchParams({ limit: "100" }).toString(), { signal })),
    sidePart(apiRequest("/api/worker/health", { signal })),
    sidePart(apiRequest("/api/worker-mesh/nodes", { signal })),
  ]);
  if (!jobs.ok || !isRecord(jobs.data)) throw new Error(errorText(jobs, "The live feed is unavailable"));
  return {
    feed: { totalJobs: jobs.data.totalJobs, running: recordsOf<RunningRow>(jobs.data.running), recent: recordsOf<RecentRow>(jobs.data.recent) },
    lanes: recordsOf<Lane>(field(queue, "lanes")),
    laneJobs: recordsOf<LaneJob>(field(queue, "jobs")),
    gpuDevices: recordsOf<DetectedGpu>(field(queue, "gpuDevices")),
    workers: recordsOf<Worker>(field(health, "workers")),
    nodes: recordsOf<MeshNode>(field(mesh, "nodes")),
  };
}

function seriesOf(value: unknown): Record<string, SeriesPoint[]> {
  const series: Record<string, SeriesPoint[]> = {};
  if (!isRecord(value)) return series;
  for (const [key, points] of Object.entries(value)) {
    series[key] = recordsOf<{ t?: unknown; v?: unknown }>(points)
      .filter((point) => typeof point.t === "number" && typeof point.v === "number" && Number.isFinite(point.t) && Number.isFinite(point.v))
      .map((point) => ({ t: point.t as number, v: point.v as number }));
  }
  return series;
}

export function traceOf(data: Record<string, unknown>): JobTrace {
  const history = isRecord(data.history) ? data.history : {};
  return {
    id: data.id,
    status: data.status,
    stopReason: data.stopReason,
    events: recordsOf<TraceEvent>(data.events),
    modelText: Array.isArray(data.modelText) ? data.modelText : [],
    toolSequence: recordsOf<ToolStep>(data.toolSequence),
    telemetry: recordsOf<TelemetryRow>(data.telemetry),
    series: seriesOf(history.series),
    changes: recordsOf<TelemetryChange>(history.changes),
  };
}

/** One job's trace, from the live path or the archive's; a failed reply keeps what was shown. */
export async function fetchTrace(id: string, archived: boolean, signal?: AbortSignal): Promise<JobTrace> {
  const reply = await apiRequest((archived ? "/api/live/archive/" : "/api/live/jobs/") + pathSegment(id), { signal });
  if (!reply.ok || !isRecord(reply.data)) throw new Error(errorText(reply, "The trace is unavailable"));
  return traceOf(reply.data);
}

function facetOf(value: unknown): Record<string, number> {
  const facet: Record<string, number> = {};
  if (isRecord(value)) for (const [name, count] of Object.entries(value)) if (typeof count === "number" && Number.isFinite(count)) facet[name] = count;
  return facet;
}

export function archiveSearch(query: ArchiveQuery): URLSearchParams {
  const params = new URLSearchParams({ limit: String(ARCHIVE_PAGE_SIZE), offset: String(query.offset), sort: query.sort, dir: query.dir });
  for (const key of ["kind", "app", "stage", "status", "model", "q"] as const) {
    const value = query[key];
    if (value !== undefined && value !== "") params.set(key, value);
  }
  return params;
}

export async function fetchArchive(query: ArchiveQuery, signal?: AbortSignal): Promise<ArchivePage> {
  const reply = await apiRequest("/api/live/archive?" + archiveSearch(query).toString(), { signal });
  if (!reply.ok || !isRecord(reply.data)) throw new Error(errorText(reply, "The archive is unavailable"));
  const facets = isRecord(reply.data.facets) ? reply.data.facets : {};
  const runs = recordsOf<ArchiveRow>(reply.data.runs);
  const total = typeof reply.data.total === "number" && Number.isFinite(reply.data.total) ? reply.data.total : runs.length;
  return {
    runs,
    total,
    facets: { kind: facetOf(facets.kind), app: facetOf(facets.app), stage: facetOf(facets.stage), status: facetOf(facets.status), model: facetOf(facets.model) },
  };
}

export async function fetchComparison(a: string, b: string, signal?: AbortSignal): Promise<Comparison> {
  const reply = await apiRequest("/api/live/compare?" + new URLSearchParams({ a, b }).toString(), { signal });
  if (!reply.ok || !isRecord(reply.data)) throw new Error(errorText(reply, "The comparison failed"));
  const data = reply.data;
  const first = isRecord(data.firstEditCall) ? data.firstEditCall : {};
  return {
    a: isRecord(data.a) ? data.a : {},
    b: isRecord(data.b) ? data.b : {},
    metrics: recordsOf(data.metrics),
    firstEditCall: first,
    sequence: recordsOf(data.sequence),
    telemetryDiff: recordsOf(data.telemetryDiff),
  };
}

export async function fetchDelegations(signal?: AbortSignal): Promise<Delegation[]> {
  const reply = await apiRequest("/api/live/delegations", { signal });
  if (!reply.ok) throw new Error(errorText(reply, "Request failed"));
  return recordList<Delegation>(reply.data, "delegations") ?? [];
}

/** One delegation with its trace; a reply without both is no answer. */
export async function fetchDelegationDetail(jobId: string, signal?: AbortSignal): Promise<DelegationDetail> {
  const reply = await apiRequest("/api/live/delegations/" + pathSegment(jobId), { signal });
  const data = reply.data;
  if (!reply.ok || !isRecord(data) || !isRecord(data.delegation) || !isRecord(data.trace)) throw new Error(errorText(reply, "Request failed"));
  return {
    delegation: data.delegation,
    events: recordsOf<TraceEvent>(data.trace.events),
    modelText: Array.isArray(data.trace.modelText) ? data.trace.modelText : [],
    sessionError: data.sessionError,
  };
}
