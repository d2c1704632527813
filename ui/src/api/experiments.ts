// The Experiments workspace's local-API calls: evaluations, benchmarks, the capability map
// with its coverage, prune and leaderboard analyses, and the community board. Each reply is
// decoded here, leniently in the fields the screens show; a reply without the lists a screen
// iterates is that screen's load failure, naming what was missing.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiRequest, errorText, pathSegment } from "./request";
import { listOf } from "../lib/readers";
import {
  decode,
  decodeOr,
  lenient,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  listReplyOfRecords,
  numberOrText,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  optionalString,
  text,
  type Decoded,
  type Decoder,
  decodeOrThrowAfterColon,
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
const pruneReply = object({ dominated: listOfRecordsOrEmpty(dominatedModel) });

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
// Groups that do not decode fail the board, but only after a board not set up or refused is told.
const boardReply = object({ configured: optionalBoolean, error: optionalString, groups: lenient(listOfRecords(boardGroup)) });
/** The board as the screen shows it: not set up, or its groups. */
export type Board = { configured: false } | { configured: true; groups: BoardGroup[] };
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

async function read(path: string, fallback: string, signal?: AbortSignal): Promise<unknown> {
  const reply = await apiRequest(path, { signal });
  if (!reply.ok) throw new ApiError(reply, fallback);
  return reply.data;
}

export async function fetchEvals(signal?: AbortSignal): Promise<EvalRun[]> {
  const data = await read("/api/evals", "Failed to load evals", signal);
  return decodeOrThrowAfterColon(data, listReplyOfRecords("evals", evalRun), "Failed to load evals");
}

/** The comparison of two evaluations: whatever JSON the server answers. */
export async function compareEvals(a: string, b: string, signal?: AbortSignal): Promise<unknown> {
  const query = new URLSearchParams({ a, b });
  return read("/api/evals/compare?" + query.toString(), "Compare failed", signal);
}

/** Deletes one evaluation; a refused or unsent request throws with the text to show. */
export async function deleteEval(id: string): Promise<void> {
  const reply = await apiRequest("/api/evals/" + pathSegment(id), { method: "DELETE" });
  if (!reply.ok) throw new ApiError(reply, "Delete failed");
}

export async function fetchBenchmarkHistory(signal?: AbortSignal): Promise<BenchmarkRun[]> {
  const data = await read("/api/admin/benchmark/history", "Failed to load benchmark history", signal);
  return decodeOrThrowAfterColon(data, listReplyOfRecords("runs", benchmarkRun), "Failed to load benchmark history");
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
  const reply = await apiRequest("/api/admin/models", { signal });
  return reply.ok ? normaliseModels(reply.data) : [];
}

/** The benchmark suites with an id; a failed reply means none. */
export async function fetchBenchmarkSuites(signal?: AbortSignal): Promise<BenchmarkSuite[]> {
  const reply = await apiRequest("/api/admin/benchmark/suites", { signal });
  const suites = reply.ok ? decode(reply.data, object({ suites: listOfRecordsOrEmpty(suiteEntry) })) : null;
  if (suites === null || !suites.ok) return [];
  return suites.value.suites.filter((suite): suite is BenchmarkSuite => suite.id !== undefined && suite.id !== "");
}

/** Starts a benchmark run; `models` is left out when none is chosen. */
export async function runBenchmark(suiteId: string, models: string[]): Promise<void> {
  const body: { suiteId: string; models?: string[] } = { suiteId };
  if (models.length > 0) body.models = models;
  const reply = await apiRequest("/api/admin/benchmark/run", { method: "POST", body });
  if (!reply.ok) throw new ApiError(reply, "Benchmark failed to start");
}

export async function fetchCapabilityMap(signal?: AbortSignal): Promise<CapabilityMap> {
  const data = await read("/api/capability-map", "Failed to load the capability map", signal);
  return decodeOrThrowAfterColon(data, capabilityMap, "Failed to load the capability map");
}

export async function fetchCoverage(signal?: AbortSignal): Promise<Coverage> {
  const data = await read("/api/coverage", "Failed to load coverage", signal);
  return decodeOrThrowAfterColon(data, coverageReply, "Failed to load coverage");
}

/** The strictly dominated models; a refused reply counts as none. */
export async function fetchPrune(signal?: AbortSignal): Promise<DominatedModel[]> {
  const reply = await apiRequest("/api/prune", { signal });
  const prune = reply.ok ? decode(reply.data, pruneReply) : null;
  return prune !== null && prune.ok ? prune.value.dominated : [];
}

export async function fetchLeaderboard(signal?: AbortSignal): Promise<LeaderboardGroup[]> {
  const data = await read("/api/leaderboard", "Failed to load leaderboard", signal);
  return decodeOrThrowAfterColon(data, listReplyOfRecords("groups", leaderboardGroup), "Failed to load leaderboard");
}

/**
 * The community board. A refused reply is a failure with its text (never an empty board);
 * so is a reply carrying `error`.
 */
export async function fetchBoard(signal?: AbortSignal): Promise<Board> {
  const reply = await apiRequest("/api/board/leaderboard", { signal });
  if (!reply.ok) throw new ApiError(reply, "Failed to load board");
  const board = decode(reply.data, boardReply);
  if (!board.ok) throw new Error("Failed to load board");
  const { configured, error, groups } = board.value;
  if (configured === false) return { configured: false };
  if (error !== undefined && error.trim() !== "") throw new Error(errorText(reply, "Failed to load board"));
  // The screen shows this failure in the board's own sentence alone.
  if (groups === undefined) throw new Error("Failed to load board");
  return { configured: true, groups };
}

/** The board's accounts; a failure throws, and the screen then leaves out its contributors. */
export async function fetchBoardAccounts(signal?: AbortSignal): Promise<BoardAccount[]> {
  const data = await read("/api/board/accounts", "Failed to load board accounts", signal);
  const accounts = decode(data, object({ accounts: listOfRecordsOrEmpty(boardAccount) }));
  return accounts.ok ? accounts.value.accounts : [];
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
