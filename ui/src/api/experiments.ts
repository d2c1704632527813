// The Experiments workspace's local-API calls: evaluations, benchmarks, the capability map
// with its coverage, prune and leaderboard analyses, and the community board. Each reply is
// decoded here, leniently in the fields the screens show; a reply without the lists a screen
// iterates is that screen's load failure, naming what was missing.
import { queryOptions } from "@tanstack/react-query";
import { apiCall, pathSegment, replyError, wording, type CallOptions } from "./request";
import { listOf } from "../lib/readers";
import {
  decodeOr,
  failAt,
  fieldAt,
  lenient,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  listReplyOfRecords,
  listUnderKeyOfRecords,
  mapped,
  numberOrText,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  optionalString,
  text,
  unknownValue,
  type Decoded,
  type Decoder,
} from "./decode";

export const evalRun = object({
  id: text,
  name: text,
  status: text,
  score: optionalNumber,
  passedTasks: optionalNumber,
  totalTasks: optionalNumber,
  createdAt: numberOrText,
});
export type EvalRun = Decoded<typeof evalRun>;

const benchmarkRun = object({
  id: text,
  name: text,
  status: text,
  suiteId: text,
  suiteVersion: text,
  score: optionalNumber,
  taskCount: optionalNumber,
  createdAt: numberOrText,
});
export type BenchmarkRun = Decoded<typeof benchmarkRun>;

const suiteEntry = object({ id: optionalString, taskCount: optionalNumber });
export type BenchmarkSuite = { id: string; taskCount?: number };

export type BenchmarkModel = { id: string; provider?: string; tags?: string[] };

export const capabilityCell = object({
  model: text,
  domain: text,
  contextDepth: text,
  vramTier: text,
  passRate: optionalNumber,
  avgDurationMs: optionalNumber,
  n: optionalNumber,
});
export type CapabilityCell = Decoded<typeof capabilityCell>;
const capabilityMap = object({ cells: listOfRecords(capabilityCell), localTier: text, runCount: text });
export type CapabilityMap = Decoded<typeof capabilityMap>;

const coverageRow = object({ modelId: text, status: text, n: optionalNumber });
export type CoverageRow = Decoded<typeof coverageRow>;
const coverageFamily = object({ domain: text, contextDepth: text, gaps: optionalNumber, rows: listOfRecordsOrEmpty(coverageRow) });
export type CoverageFamily = Decoded<typeof coverageFamily>;
export const coverageReply = object({
  families: listOfRecords(coverageFamily),
  openCells: optionalNumber,
  vramTier: text,
  minSamples: text,
  unmeasuredModels: listOfRecordsOrEmpty(object({ modelId: text })),
});
export type Coverage = Decoded<typeof coverageReply>;

export const evidenceCell = object({
  domain: text,
  contextDepth: text,
  vramTier: text,
  passRate: optionalNumber,
  byPassRate: optionalNumber,
});
export type EvidenceCell = Decoded<typeof evidenceCell>;
const dominatedModel = object({ model: text, dominatedBy: text, evidenceCells: listOfRecordsOrEmpty(evidenceCell) });
export type DominatedModel = Decoded<typeof dominatedModel>;

const rankedFields = { rank: numberOrText, model: text, passRate: optionalNumber, avgDurationMs: optionalNumber, n: optionalNumber };
export const leaderboardRow = object({ ...rankedFields, regressions: optionalNumber });
export type LeaderboardRow = Decoded<typeof leaderboardRow>;
const leaderboardGroup = object({ domain: text, contextDepth: text, vramTier: text, rows: listOfRecordsOrEmpty(leaderboardRow) });
export type LeaderboardGroup = Decoded<typeof leaderboardGroup>;

const boardRow = object({ ...rankedFields, forkId: text, accountId: text, verified: optionalBoolean, reverified: text });
export type BoardRow = Decoded<typeof boardRow>;
const boardGroup = object({
  suiteId: text,
  suiteVersion: text,
  domain: text,
  contextDepth: text,
  vramTier: text,
  rows: listOfRecordsOrEmpty(boardRow),
});
export type BoardGroup = Decoded<typeof boardGroup>;
const boardReply = object({ configured: optionalBoolean, groups: lenient(listOfRecords(boardGroup)) });
/** The board as the screen shows it: not set up, or its groups. */
export type Board = { configured: false } | { configured: true; groups: BoardGroup[] };
// Groups that do not decode fail the board, but only after a board not set up or refused is told.
const board: Decoder<Board> = (value, at) => {
  const reply = boardReply(value, at);
  if (!reply.ok) return reply;
  const { configured, groups } = reply.value;
  if (configured === false) return { ok: true, value: { configured: false } };
  if (replyError(value) !== undefined) return failAt(fieldAt(at, "error"), "is given");
  if (groups === undefined) return failAt(fieldAt(at, "groups"), "is not a list of groups");
  return { ok: true, value: { configured: true, groups } };
};
const boardAccount = object({
  accountId: text,
  topFinishes: optionalNumber,
  models: optionalNumber,
  forks: optionalNumber,
  submissions: optionalNumber,
});
export type BoardAccount = Decoded<typeof boardAccount>;

export const experimentsKeys = {
  all: ["experiments"] as const,
  evals: ["experiments", "evals"] as const,
  compare: (a: string, b: string) => ["experiments", "evals", "compare", a, b] as const,
  benchmarkHistory: ["experiments", "benchmark", "history"] as const,
  benchmarkModels: ["experiments", "benchmark", "models"] as const,
  benchmarkSuites: ["experiments", "benchmark", "suites"] as const,
  capabilityMap: ["experiments", "capability-map"] as const,
  coverage: ["experiments", "coverage"] as const,
  prune: ["experiments", "prune"] as const,
  leaderboard: ["experiments", "leaderboard"] as const,
  board: ["experiments", "board", "leaderboard"] as const,
  boardAccounts: ["experiments", "board", "accounts"] as const,
};

// A refused read is the reply's `error` or `detail`, else "HTTP {status}", else the read's own
// sentence; a reply without what the screen iterates is that sentence and what was missing.
const experimentsRead = { refused: wording.serviceNoReason, malformed: "colon" } satisfies Partial<CallOptions<unknown>>;

export async function fetchEvals(signal?: AbortSignal): Promise<EvalRun[]> {
  return apiCall("/api/evals", {
    ...experimentsRead,
    signal,
    decode: listReplyOfRecords("evals", evalRun),
    fallback: "Failed to load evals",
  });
}

/** The comparison of two evaluations: whatever JSON the server answers. */
export async function compareEvals(a: string, b: string, signal?: AbortSignal): Promise<unknown> {
  const query = new URLSearchParams({ a, b });
  return apiCall("/api/evals/compare?" + query.toString(), {
    ...experimentsRead,
    signal,
    decode: unknownValue,
    fallback: "Compare failed",
  });
}

/** Deletes one evaluation; a refused or unsent request throws with the text to show. */
export async function deleteEval(id: string): Promise<void> {
  await apiCall("/api/evals/" + pathSegment(id), { ...experimentsRead, method: "DELETE", decode: unknownValue, fallback: "Delete failed" });
}

export async function fetchBenchmarkHistory(signal?: AbortSignal): Promise<BenchmarkRun[]> {
  return apiCall("/api/admin/benchmark/history", {
    ...experimentsRead,
    signal,
    decode: listReplyOfRecords("runs", benchmarkRun),
    fallback: "Failed to load benchmark history",
  });
}

const modelTags = leniently((value) => (Array.isArray(value) ? value.filter((tag): tag is string => typeof tag === "string") : undefined));
const modelRecord = object({ id: optionalString, provider: optionalString, tags: modelTags });
/** A models entry: a plain text is an id; an object keeps a text `id`, a text `provider` and the texts of its `tags` list. */
const modelEntry: Decoder<BenchmarkModel | undefined> = (value, at) => {
  if (typeof value === "string") return { ok: true, value: value === "" ? undefined : { id: value } };
  const model = optionalObject(modelRecord)(value, at);
  if (!model.ok) return model;
  const { id, ...rest } = model.value ?? {};
  return { ok: true, value: id === undefined || id === "" ? undefined : { id, ...rest } };
};
/** Entries of every kind are read (a list of records would drop the plain texts); those without an id are dropped. */
const modelsReply = object({
  models: leniently((value) =>
    listOf(value)
      .map((entry) => decodeOr(entry, modelEntry, undefined))
      .filter((model) => model !== undefined),
  ),
});

/** The models reply as benchmark entries; a reply of another shape has none. */
export function normaliseModels(data: unknown): BenchmarkModel[] {
  return decodeOr(data, modelsReply, { models: [] }).models;
}

/** The models to benchmark; a failed reply means none. */
export async function fetchBenchmarkModels(signal?: AbortSignal): Promise<BenchmarkModel[]> {
  return apiCall("/api/admin/models", {
    signal,
    decode: leniently(normaliseModels),
    fallback: "Failed to load the models",
    whenRefused: { value: [] },
  });
}

const suitesReply = mapped(object({ suites: listOfRecordsOrEmpty(suiteEntry) }), ({ suites }) =>
  suites.filter((suite): suite is BenchmarkSuite => suite.id !== undefined && suite.id !== ""),
);

/** The benchmark suites with an id; a failed reply means none. */
export async function fetchBenchmarkSuites(signal?: AbortSignal): Promise<BenchmarkSuite[]> {
  return apiCall("/api/admin/benchmark/suites", {
    signal,
    decode: suitesReply,
    fallback: "Failed to load the benchmark suites",
    whenRefused: { value: [] },
    malformed: { value: [] },
  });
}

/** Starts a benchmark run; `models` is left out when none is chosen. */
export async function runBenchmark(suiteId: string, models: string[]): Promise<void> {
  const body: { suiteId: string; models?: string[] } = { suiteId };
  if (models.length > 0) body.models = models;
  await apiCall("/api/admin/benchmark/run", {
    ...experimentsRead,
    method: "POST",
    body,
    decode: unknownValue,
    fallback: "Benchmark failed to start",
  });
}

export async function fetchCapabilityMap(signal?: AbortSignal): Promise<CapabilityMap> {
  return apiCall("/api/capability-map", {
    ...experimentsRead,
    signal,
    decode: capabilityMap,
    fallback: "Failed to load the capability map",
  });
}

export async function fetchCoverage(signal?: AbortSignal): Promise<Coverage> {
  return apiCall("/api/coverage", { ...experimentsRead, signal, decode: coverageReply, fallback: "Failed to load coverage" });
}

/** The strictly dominated models; a refused reply counts as none. */
export async function fetchPrune(signal?: AbortSignal): Promise<DominatedModel[]> {
  return apiCall("/api/prune", {
    signal,
    decode: listUnderKeyOfRecords("dominated", dominatedModel),
    fallback: "Failed to load the dominated models",
    whenRefused: { value: [] },
    malformed: { value: [] },
  });
}

export async function fetchLeaderboard(signal?: AbortSignal): Promise<LeaderboardGroup[]> {
  return apiCall("/api/leaderboard", {
    ...experimentsRead,
    signal,
    decode: listReplyOfRecords("groups", leaderboardGroup),
    fallback: "Failed to load leaderboard",
  });
}

/**
 * The community board. A refused reply is a failure with its text (never an empty board);
 * so is a reply carrying `error`. The screen shows any other failure in the board's own
 * sentence alone.
 */
export async function fetchBoard(signal?: AbortSignal): Promise<Board> {
  return apiCall("/api/board/leaderboard", {
    signal,
    decode: board,
    fallback: "Failed to load board",
    refused: wording.serviceNoReason,
    malformed: { worded: wording.errorOrFallback },
  });
}

/** The board's accounts; a failure throws, and the screen then leaves out its contributors. */
export async function fetchBoardAccounts(signal?: AbortSignal): Promise<BoardAccount[]> {
  return apiCall("/api/board/accounts", {
    signal,
    decode: listUnderKeyOfRecords("accounts", boardAccount),
    fallback: "Failed to load board accounts",
    refused: wording.serviceNoReason,
    malformed: { value: [] },
  });
}

export const experimentsQueries = {
  coverage: queryOptions({ queryKey: experimentsKeys.coverage, queryFn: ({ signal }) => fetchCoverage(signal) }),
  prune: queryOptions({ queryKey: experimentsKeys.prune, queryFn: ({ signal }) => fetchPrune(signal) }),
  benchmarkHistory: queryOptions({ queryKey: experimentsKeys.benchmarkHistory, queryFn: ({ signal }) => fetchBenchmarkHistory(signal) }),
  benchmarkModels: queryOptions({
    queryKey: experimentsKeys.benchmarkModels,
    queryFn: ({ signal }) => fetchBenchmarkModels(signal),
    staleTime: Infinity,
    gcTime: 0,
  }),
  benchmarkSuites: queryOptions({
    queryKey: experimentsKeys.benchmarkSuites,
    queryFn: ({ signal }) => fetchBenchmarkSuites(signal),
    staleTime: Infinity,
    gcTime: 0,
  }),
  evals: queryOptions({ queryKey: experimentsKeys.evals, queryFn: ({ signal }) => fetchEvals(signal) }),
  compare: (a: string, b: string) =>
    queryOptions({ queryKey: experimentsKeys.compare(a, b), queryFn: ({ signal }) => compareEvals(a, b, signal) }),
  board: queryOptions({ queryKey: experimentsKeys.board, queryFn: ({ signal }) => fetchBoard(signal) }),
  boardAccounts: queryOptions({ queryKey: experimentsKeys.boardAccounts, queryFn: ({ signal }) => fetchBoardAccounts(signal) }),
  capabilityMap: queryOptions({ queryKey: experimentsKeys.capabilityMap, queryFn: ({ signal }) => fetchCapabilityMap(signal) }),
  leaderboard: queryOptions({ queryKey: experimentsKeys.leaderboard, queryFn: ({ signal }) => fetchLeaderboard(signal) }),
};
