// The Experiments workspace's local-API calls: evaluations, benchmarks, the capability map
// with its coverage, prune and leaderboard analyses, and the community board. Records are
// kept as received (only non-objects are dropped); screens coerce the fields they show.
import { ApiError, apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { isRecord, recordList } from "../lib/readers";

export type EvalRun = {
  id?: unknown;
  name?: unknown;
  status?: unknown;
  score?: unknown;
  passedTasks?: unknown;
  totalTasks?: unknown;
  createdAt?: unknown;
};

export type BenchmarkRun = {
  id?: unknown;
  name?: unknown;
  status?: unknown;
  suiteId?: unknown;
  suiteVersion?: unknown;
  score?: unknown;
  taskCount?: unknown;
  createdAt?: unknown;
};

export type BenchmarkSuite = { id: string; taskCount?: unknown };

export type BenchmarkModel = { id: string; provider?: string; tags?: string[] };

export type CapabilityCell = {
  model?: unknown;
  domain?: unknown;
  contextDepth?: unknown;
  vramTier?: unknown;
  passRate?: unknown;
  avgDurationMs?: unknown;
  n?: unknown;
};

export type CapabilityMap = { cells: CapabilityCell[]; localTier?: unknown; runCount?: unknown };

export type CoverageRow = { modelId?: unknown; status?: unknown; n?: unknown };
export type CoverageFamily = { domain?: unknown; contextDepth?: unknown; gaps?: unknown; rows: CoverageRow[] };
export type Coverage = {
  families: CoverageFamily[];
  openCells?: unknown;
  vramTier?: unknown;
  minSamples?: unknown;
  unmeasuredModels: { modelId?: unknown }[];
};

export type EvidenceCell = { domain?: unknown; contextDepth?: unknown; vramTier?: unknown; passRate?: unknown; byPassRate?: unknown };
export type DominatedModel = { model?: unknown; dominatedBy?: unknown; evidenceCells: EvidenceCell[] };

export type LeaderboardRow = { rank?: unknown; model?: unknown; passRate?: unknown; avgDurationMs?: unknown; n?: unknown; regressions?: unknown };
export type LeaderboardGroup = { domain?: unknown; contextDepth?: unknown; vramTier?: unknown; rows: LeaderboardRow[] };

export type BoardRow = LeaderboardRow & { forkId?: unknown; accountId?: unknown; verified?: unknown; reverified?: unknown };
export type BoardGroup = { suiteId?: unknown; suiteVersion?: unknown; domain?: unknown; contextDepth?: unknown; vramTier?: unknown; rows: BoardRow[] };
/** The board as the screen shows it: not set up, or its groups. */
export type Board = { configured: false } | { configured: true; groups: BoardGroup[] };
export type BoardAccount = { accountId?: unknown; topFinishes?: unknown; models?: unknown; forks?: unknown; submissions?: unknown };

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

/** A list field of a record, missing or malformed counting as empty. */
function recordsIn<T>(record: Record<string, unknown>, key: string): T[] {
  return recordList<T>(record[key], "") ?? [];
}

async function read(path: string, fallback: string, signal?: AbortSignal): Promise<unknown> {
  const reply = await apiRequest(path, { signal });
  if (!reply.ok) throw new ApiError(reply, fallback);
  return reply.data;
}

export async function fetchEvals(signal?: AbortSignal): Promise<EvalRun[]> {
  const data = await read("/api/evals", "Failed to load evals", signal);
  const evals = recordList<EvalRun>(data, "evals");
  if (evals === null) throw new Error("Failed to load evals");
  return evals;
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
  const runs = recordList<BenchmarkRun>(data, "runs");
  if (runs === null) throw new Error("Failed to load benchmark history");
  return runs;
}

/**
 * The models reply as benchmark entries: a plain text is an id; an object keeps a text `id`,
 * a text `provider` and its `tags` when they are a list; everything else is dropped.
 */
export function normaliseModels(data: unknown): BenchmarkModel[] {
  const list = isRecord(data) && Array.isArray(data.models) ? data.models : [];
  const models: BenchmarkModel[] = [];
  for (const entry of list) {
    if (typeof entry === "string") {
      if (entry !== "") models.push({ id: entry });
      continue;
    }
    if (!isRecord(entry) || typeof entry.id !== "string" || entry.id === "") continue;
    const model: BenchmarkModel = { id: entry.id };
    if (typeof entry.provider === "string") model.provider = entry.provider;
    if (Array.isArray(entry.tags)) model.tags = entry.tags.filter((tag): tag is string => typeof tag === "string");
    models.push(model);
  }
  return models;
}

/** The models to benchmark; a failed reply means none. */
export async function fetchBenchmarkModels(signal?: AbortSignal): Promise<BenchmarkModel[]> {
  const reply = await apiRequest("/api/admin/models", { signal });
  return reply.ok ? normaliseModels(reply.data) : [];
}

/** The benchmark suites with an id; a failed reply means none. */
export async function fetchBenchmarkSuites(signal?: AbortSignal): Promise<BenchmarkSuite[]> {
  const reply = await apiRequest("/api/admin/benchmark/suites", { signal });
  if (!reply.ok || !isRecord(reply.data)) return [];
  return recordsIn<{ id?: unknown; taskCount?: unknown }>(reply.data, "suites").filter(
    (suite): suite is BenchmarkSuite => typeof suite.id === "string" && suite.id !== "",
  );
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
  if (!isRecord(data) || !Array.isArray(data.cells)) throw new Error("Failed to load the capability map");
  return { cells: recordsIn<CapabilityCell>(data, "cells"), localTier: data.localTier, runCount: data.runCount };
}

export async function fetchCoverage(signal?: AbortSignal): Promise<Coverage> {
  const data = await read("/api/coverage", "Failed to load coverage", signal);
  if (!isRecord(data) || !Array.isArray(data.families)) throw new Error("Failed to load coverage");
  return {
    families: recordsIn<Record<string, unknown>>(data, "families").map((family) => ({ ...family, rows: recordsIn<CoverageRow>(family, "rows") })),
    openCells: data.openCells,
    vramTier: data.vramTier,
    minSamples: data.minSamples,
    unmeasuredModels: recordsIn(data, "unmeasuredModels"),
  };
}

/** The strictly dominated models; a refused reply counts as none. */
export async function fetchPrune(signal?: AbortSignal): Promise<DominatedModel[]> {
  const reply = await apiRequest("/api/prune", { signal });
  if (!reply.ok || !isRecord(reply.data)) return [];
  return recordsIn<Record<string, unknown>>(reply.data, "dominated").map((entry) => ({ ...entry, evidenceCells: recordsIn<EvidenceCell>(entry, "evidenceCells") }));
}

export async function fetchLeaderboard(signal?: AbortSignal): Promise<LeaderboardGroup[]> {
  const data = await read("/api/leaderboard", "Failed to load leaderboard", signal);
  const groups = recordList<Record<string, unknown>>(data, "groups");
  if (groups === null) throw new Error("Failed to load leaderboard");
  return groups.map((group) => ({ ...group, rows: recordsIn<LeaderboardRow>(group, "rows") }));
}

function boardFailure(reply: ApiReply): Error {
  return new ApiError(reply, "Failed to load board");
}

/**
 * The community board. A refused reply is a failure with its text (never an empty board);
 * so is a reply carrying `error`.
 */
export async function fetchBoard(signal?: AbortSignal): Promise<Board> {
  const reply = await apiRequest("/api/board/leaderboard", { signal });
  if (!reply.ok) throw boardFailure(reply);
  const data = reply.data;
  if (!isRecord(data)) throw new Error("Failed to load board");
  if (data.configured === false) return { configured: false };
  if (typeof data.error === "string" && data.error.trim() !== "") throw new Error(errorText(reply, "Failed to load board"));
  if (!Array.isArray(data.groups)) throw new Error("Failed to load board");
  const groups = recordsIn<Record<string, unknown>>(data, "groups").map((group) => ({ ...group, rows: recordsIn<BoardRow>(group, "rows") }));
  return { configured: true, groups };
}

/** The board's accounts; a failure throws, and the screen then leaves out its contributors. */
export async function fetchBoardAccounts(signal?: AbortSignal): Promise<BoardAccount[]> {
  const data = await read("/api/board/accounts", "Failed to load board accounts", signal);
  return isRecord(data) ? recordsIn<BoardAccount>(data, "accounts") : [];
}
