// Live activity: the agent job feed with the compute snapshot behind it, one job's trace, the
// archive of finished jobs with its facets, comparisons of two archived jobs, and the jobs
// delegated to the rez chat runtime. Everything here only reads.
import { queryOptions } from "@tanstack/react-query";
import { pathSegment, apiCall, wording } from "./request";
import { isFiniteNumber, isRecord, recordsOf } from "../lib/readers";
import { capabilities } from "./capabilities";
import { sharePlain } from "../lib/sharing";
import {
  decode,
  lenient,
  leniently,
  listReplyOfRecords,
  object,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalNumber,
  optionalObject,
  remembered,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
  type Decoder,
  type ReplyDecoding,
} from "./decode";

/** A value shown as it came: numbers stay numbers (counts, telemetry), text stays text, anything else as `toText` shows it. */
const shown: Decoder<number | string | undefined> = (value, at) => (typeof value === "number" ? { ok: true, value } : text(value, at));

const runningRow = object({
  id: text,
  fullId: text,
  stage: text,
  model: text,
  wallSeconds: optionalNumber,
  limitSeconds: optionalNumber,
  toolCalls: optionalNumber,
  maxToolCalls: optionalNumber,
  currentTool: text,
  edited: optionalBoolean,
  outputTokens: text,
  preview: optionalObject(object({ verdict: text, reason: text })),
});
export type RunningRow = Decoded<typeof runningRow>;
const recentFields = {
  id: text,
  fullId: text,
  startedAt: text,
  stage: text,
  stopReason: text,
  status: text,
  wallSeconds: text,
  toolCalls: text,
  tokPerSec: text,
};
const recentRow = object(recentFields);
export type RecentRow = Decoded<typeof recentRow>;
const archiveRow = object({ ...recentFields, app: text, kind: text, experiment: text, outputTokens: text });
export type ArchiveRow = Decoded<typeof archiveRow>;
export type LiveFeed = { totalJobs?: number | string; running: RunningRow[]; recent: RecentRow[] };

const lane = object({ laneId: text, residentModel: text, queuedJobs: text, activeJobId: text });
export type Lane = Decoded<typeof lane>;
const laneJob = object({ id: text, laneId: text, status: text, app: text, provider: text, model: text });
export type LaneJob = Decoded<typeof laneJob>;
const detectedGpu = object({
  inventoryIndex: text,
  name: text,
  physicalDeviceId: text,
  vramMb: optionalNumber,
  usedVramMb: optionalNumber,
  utilizationPercent: optionalNumber,
});
export type DetectedGpu = Decoded<typeof detectedGpu>;
// A worker's capabilities or a node's hints that do not read as capabilities show no GPU, as
// before: they never fail the feed.
const machine = lenient(capabilities);
const worker = object({ name: text, endpoint: text, stale: optionalBoolean, capabilities: machine });
export type Worker = Decoded<typeof worker>;
const meshNode = object({ id: text, label: text, host: text, enabled: optionalBoolean, capabilityHints: machine });
export type MeshNode = Decoded<typeof meshNode>;

export type LiveSnapshot = {
  feed: LiveFeed;
  lanes: Lane[];
  laneJobs: LaneJob[];
  gpuDevices: DetectedGpu[];
  workers: Worker[];
  nodes: MeshNode[];
};

const traceEvent = object({ kind: text, name: text, text });
export type TraceEvent = Decoded<typeof traceEvent>;
const toolStep = object({
  index: optionalNumber,
  name: text,
  findPattern: text,
  editMode: text,
  identicalToPrevious: optionalBoolean,
  resultStatus: text,
  verifierPassed: optionalBoolean,
});
export type ToolStep = Decoded<typeof toolStep>;
const telemetryRow = object({ group: text, key: text, value: shown });
export type TelemetryRow = Decoded<typeof telemetryRow>;
export type SeriesPoint = { t: number; v: number };
const telemetryChange = object({ t: optionalNumber, key: text, from: text, to: text });
export type TelemetryChange = Decoded<typeof telemetryChange>;
export type JobTrace = {
  id?: string;
  status?: string;
  stopReason?: string;
  events: TraceEvent[];
  modelText: string[];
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

const pair = object({ a: text, b: text });
const comparisonReply = object({
  a: optionalObject(object({ id: text })),
  b: optionalObject(object({ id: text })),
  metrics: listOfRecordsOrAbsent(object({ label: text, a: text, b: text, delta: text })),
  firstEditCall: optionalObject(pair),
  sequence: listOfRecordsOrAbsent(object({ a: text, b: text, same: optionalBoolean })),
  telemetryDiff: listOfRecordsOrAbsent(object({ key: text, a: text, b: text })),
});
type ComparisonReply = Decoded<typeof comparisonReply>;
export type Comparison = {
  a: { id?: string };
  b: { id?: string };
  metrics: NonNullable<ComparisonReply["metrics"]>;
  firstEditCall: Decoded<typeof pair>;
  sequence: NonNullable<ComparisonReply["sequence"]>;
  telemetryDiff: NonNullable<ComparisonReply["telemetryDiff"]>;
};

const delegation = object({ jobId: text, state: text, target: text, workspace: text, promptPreview: text, sessionId: text });
export type Delegation = Decoded<typeof delegation>;
export type DelegationDetail = { delegation: Delegation; events: TraceEvent[]; modelText: string[]; sessionError?: string };

const feedReply = object({ totalJobs: shown, running: listOfRecordsOrAbsent(runningRow), recent: listOfRecordsOrAbsent(recentRow) });
const queueReply = object({
  lanes: listOfRecordsOrAbsent(lane),
  jobs: listOfRecordsOrAbsent(laneJob),
  gpuDevices: listOfRecordsOrAbsent(detectedGpu),
});
const workersReply = object({ workers: listOfRecordsOrAbsent(worker) });
const nodesReply = object({ nodes: listOfRecordsOrAbsent(meshNode) });
// A trace is asked again every two seconds and holds tens of thousands of events, of which a
// refresh brings a few new ones: each part and each event is decoded once (see fetchTrace).
const traceReply = object({
  id: text,
  status: text,
  stopReason: text,
  events: remembered(listOfRecordsOrAbsent(remembered(traceEvent))),
  modelText: remembered(textListOrEmpty),
  toolSequence: remembered(listOfRecordsOrAbsent(remembered(toolStep))),
  telemetry: listOfRecordsOrAbsent(telemetryRow),
  history: remembered(optionalObject(object({ series: remembered(leniently(seriesOf)), changes: listOfRecordsOrAbsent(telemetryChange) }))),
});
const archiveReply = object({ runs: listOfRecordsOrAbsent(archiveRow), total: optionalNumber, facets: unknownValue });
const delegationsReply = listReplyOfRecords("delegations", delegation);
const delegationReply = object({
  delegation,
  trace: object({ events: listOfRecordsOrAbsent(traceEvent), modelText: textListOrEmpty }),
  sessionError: text,
});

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

// A side part of the snapshot: a refused, unreadable or malformed reply, or none at all, leaves
// that part empty; only the feed's failure fails the refresh.
const sidePart = { fallback: "", whenRefused: { value: undefined } };
const noPart = () => undefined;

/** The feed and the compute snapshot, asked together; only the feed's failure fails the refresh. */
export async function fetchLiveSnapshot(signal?: AbortSignal): Promise<LiveSnapshot> {
  const [feed, lanes, health, mesh] = await Promise.all([
    apiCall("/api/live/jobs", {
      signal,
      decode: feedReply,
      fallback: "The live feed is unavailable",
      refused: wording.serviceNoReason,
      malformed: { expectedForm: "live feed" },
    }),
    apiCall("/api/v1/model-lifecycle/queue?" + new URLSearchParams({ limit: "100" }).toString(), {
      ...sidePart,
      signal,
      decode: lenient(queueReply),
    }).catch(noPart),
    apiCall("/api/worker/health", { ...sidePart, signal, decode: lenient(workersReply) }).catch(noPart),
    apiCall("/api/worker-mesh/nodes", { ...sidePart, signal, decode: lenient(nodesReply) }).catch(noPart),
  ]);
  return {
    feed: { totalJobs: feed.totalJobs, running: feed.running ?? [], recent: feed.recent ?? [] },
    lanes: lanes?.lanes ?? [],
    laneJobs: lanes?.jobs ?? [],
    gpuDevices: lanes?.gpuDevices ?? [],
    workers: health?.workers ?? [],
    nodes: mesh?.nodes ?? [],
  };
}

function seriesOf(value: unknown): Record<string, SeriesPoint[]> {
  const series: Record<string, SeriesPoint[]> = {};
  if (!isRecord(value)) return series;
  for (const [key, points] of Object.entries(value)) {
    const kept: SeriesPoint[] = [];
    for (const { t, v } of recordsOf(points)) if (isFiniteNumber(t) && isFiniteNumber(v)) kept.push({ t, v });
    series[key] = kept;
  }
  return series;
}

// Absent texts are left out rather than set to undefined, as the decoders leave them: a trace
// decoded by the reply worker crosses as JSON, which keeps no undefined.
function traceOf(data: Decoded<typeof traceReply>): JobTrace {
  return {
    ...(data.id !== undefined && { id: data.id }),
    ...(data.status !== undefined && { status: data.status }),
    ...(data.stopReason !== undefined && { stopReason: data.stopReason }),
    events: data.events ?? [],
    modelText: data.modelText,
    toolSequence: data.toolSequence ?? [],
    telemetry: data.telemetry ?? [],
    series: data.history?.series ?? {},
    changes: data.history?.changes ?? [],
  };
}

// The last trace reply as it came, shared with the one before: the parts a refresh did not
// change are then the objects decoded last time, and decode to the same values at no cost. A
// large trace is decoded by the reply worker, which keeps its own.
let lastTrace: { place: string; reply: unknown } | undefined;

export const traceDecoding: ReplyDecoding<JobTrace> = {
  name: "live-trace",
  decode(data, place) {
    const shared = sharePlain(lastTrace?.place === place ? lastTrace.reply : undefined, data);
    lastTrace = { place, reply: shared };
    const result = decode(shared, traceReply);
    return result.ok ? { ok: true, value: traceOf(result.value) } : result;
  },
};

/** One job's trace, from the live path or the archive's; a failed reply keeps what was shown. */
export async function fetchTrace(id: string, archived: boolean, signal?: AbortSignal): Promise<JobTrace> {
  const path = (archived ? "/api/live/archive/" : "/api/live/jobs/") + pathSegment(id);
  return apiCall(path, {
    signal,
    decode: traceDecoding,
    fallback: "The trace is unavailable",
    refused: wording.serviceNoReason,
    malformed: { expectedForm: "trace" },
  });
}

function facetOf(value: unknown): Record<string, number> {
  const facet: Record<string, number> = {};
  if (isRecord(value))
    for (const [name, count] of Object.entries(value)) if (typeof count === "number" && Number.isFinite(count)) facet[name] = count;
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
  const page = await apiCall("/api/live/archive?" + archiveSearch(query).toString(), {
    signal,
    decode: archiveReply,
    fallback: "The archive is unavailable",
    refused: wording.serviceNoReason,
    malformed: { expectedForm: "archive" },
  });
  const facets = isRecord(page.facets) ? page.facets : {};
  const runs = page.runs ?? [];
  const total = page.total ?? runs.length;
  return {
    runs,
    total,
    facets: {
      kind: facetOf(facets.kind),
      app: facetOf(facets.app),
      stage: facetOf(facets.stage),
      status: facetOf(facets.status),
      model: facetOf(facets.model),
    },
  };
}

export async function fetchComparison(a: string, b: string, signal?: AbortSignal): Promise<Comparison> {
  const data = await apiCall("/api/live/compare?" + new URLSearchParams({ a, b }).toString(), {
    signal,
    decode: comparisonReply,
    fallback: "The comparison failed",
    refused: wording.serviceNoReason,
    malformed: { expectedForm: "comparison" },
  });
  return {
    a: data.a ?? {},
    b: data.b ?? {},
    metrics: data.metrics ?? [],
    firstEditCall: data.firstEditCall ?? {},
    sequence: data.sequence ?? [],
    telemetryDiff: data.telemetryDiff ?? [],
  };
}

export async function fetchDelegations(signal?: AbortSignal): Promise<Delegation[]> {
  const delegations = await apiCall("/api/live/delegations", {
    signal,
    decode: delegationsReply,
    fallback: "Request failed",
    refused: wording.serviceNoReason,
    malformed: { value: [] },
  });
  return delegations;
}

/** One delegation with its trace; a reply without both is no answer. */
export async function fetchDelegationDetail(jobId: string, signal?: AbortSignal): Promise<DelegationDetail> {
  const data = await apiCall("/api/live/delegations/" + pathSegment(jobId), {
    signal,
    decode: delegationReply,
    fallback: "Request failed",
    refused: wording.serviceNoReason,
    malformed: { expectedForm: "delegation" },
  });
  return { delegation: data.delegation, events: data.trace.events ?? [], modelText: data.trace.modelText, sessionError: data.sessionError };
}

export const liveQueries = {
  delegations: queryOptions({ queryKey: liveKeys.delegations, queryFn: ({ signal }) => fetchDelegations(signal) }),
  delegation: (jobId: string) =>
    queryOptions({ queryKey: liveKeys.delegation(jobId), queryFn: ({ signal }) => fetchDelegationDetail(jobId, signal) }),
  snapshot: queryOptions({ queryKey: liveKeys.snapshot, queryFn: ({ signal }) => fetchLiveSnapshot(signal) }),
  trace: (id: string, archived: boolean) =>
    queryOptions({
      queryKey: liveKeys.trace(id, archived),
      queryFn: ({ signal }) => fetchTrace(id, archived, signal),
      staleTime: Infinity,
      // A trace belongs to one choice; coming back to a job loads it afresh.
      gcTime: 0,
    }),
  archive: (query: ArchiveQuery) =>
    queryOptions({ queryKey: liveKeys.archive(query), queryFn: ({ signal }) => fetchArchive(query, signal) }),
  comparison: (a: string, b: string) =>
    queryOptions({ queryKey: liveKeys.comparison(a, b), queryFn: ({ signal }) => fetchComparison(a, b, signal), staleTime: 0 }),
};
