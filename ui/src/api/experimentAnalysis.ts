// The experiment analysis calls: the local API's catalogue queries, chosen by id, over the
// shared identity and date filters, and the item drill-down behind a chart element. Each
// query's rows are decoded into the fields its section reads, with every cell as text beside
// them for the CSV export. The replies are read as leniently as the screen always read them:
// a reply that is not an object is an empty result.
import { queryOptions } from "@tanstack/react-query";
import { pathSegment, apiCall, wording } from "./request";
import {
  decode,
  leniently,
  listOfRecordsOrEmpty,
  numberOrText,
  object,
  optionalString,
  text,
  type Decoded,
  type Decoder,
  merged,
  textRecord,
  unknownValue,
} from "./decode";
import { recordOf } from "../lib/readers";

/** The filter fields in display order, with their labels. */
export const ANALYSIS_FILTERS: readonly { key: string; label: string }[] = [
  { key: "suiteId", label: "Suite ID" },
  { key: "cohortId", label: "Cohort ID" },
  { key: "armId", label: "Arm ID" },
  { key: "evidenceClass", label: "Evidence class" },
  { key: "taskClass", label: "Task class" },
  { key: "controlArmId", label: "Control arm ID" },
  { key: "comparisonArmId", label: "Comparison arm ID" },
  { key: "pairId", label: "Pair ID" },
  { key: "caseId", label: "Case ID" },
  { key: "factorId", label: "Factor ID" },
  { key: "datasetId", label: "Dataset ID" },
  { key: "datasetVersion", label: "Dataset version" },
  { key: "datasetHash", label: "Dataset hash" },
  { key: "experimentId", label: "Experiment ID" },
  { key: "runId", label: "Run ID" },
  { key: "modelIdentityHash", label: "Model identity hash" },
  { key: "profileId", label: "Runtime profile" },
  { key: "promptHash", label: "Prompt hash" },
  { key: "evaluatorId", label: "Evaluator ID" },
  { key: "evaluatorVersion", label: "Evaluator version" },
  { key: "verifierId", label: "Verifier ID" },
  { key: "verifierHash", label: "Verifier hash" },
  { key: "createdFrom", label: "Created from (ISO)" },
  { key: "createdTo", label: "Created to (ISO)" },
];

/** Filter key → text as typed; a key is present once its field has been edited. */
export type AnalysisFilters = Record<string, string>;

export const INITIAL_FILTERS: AnalysisFilters = { suiteId: "text-to-sql" };

export const BASE_QUERIES = [
  "cohort_scorecard",
  "outcome_counts",
  "failure_pareto",
  "latency_by_case",
  "version_trends",
  "quality_efficiency",
  "completeness_audit",
] as const;

export type AnalysisQueryId = (typeof BASE_QUERIES)[number] | "matched_arm_cases";

const COMPLETENESS_FILTERS = new Set(["suiteId", "cohortId", "experimentId", "runId"]);
const PAIR_KEYS = ["controlArmId", "comparisonArmId"];

const filled = (value: string | undefined): value is string => value !== undefined && value.trim() !== "";

/** Whether the matched-arm query joins the run: both arm ids are filled. */
export function runsMatchedArms(filters: AnalysisFilters): boolean {
  return filled(filters.controlArmId) && filled(filters.comparisonArmId);
}

/** The queries one run sends, in order. */
export function queriesFor(filters: AnalysisFilters): AnalysisQueryId[] {
  return runsMatchedArms(filters) ? [...BASE_QUERIES, "matched_arm_cases"] : [...BASE_QUERIES];
}

/** A query's parameters: the limit, then each filled filter as typed, narrowed per query. */
export function queryParameters(queryId: AnalysisQueryId, filters: AnalysisFilters): URLSearchParams {
  const parameters = new URLSearchParams({ limit: "200" });
  for (const [key, value] of Object.entries(filters)) {
    if (!filled(value)) continue;
    if (queryId === "completeness_audit" && !COMPLETENESS_FILTERS.has(key)) continue;
    if (queryId === "matched_arm_cases" ? key === "armId" : PAIR_KEYS.includes(key)) continue;
    parameters.set(key, value);
  }
  return parameters;
}

/** A drill-down's parameters: every filter key present (also empty ones), the drill keys, the limit. */
export function drilldownParameters(filters: AnalysisFilters, drill: Record<string, string>): URLSearchParams {
  const parameters = new URLSearchParams();
  for (const [key, value] of Object.entries(filters)) parameters.set(key, value);
  for (const [key, value] of Object.entries(drill)) parameters.set(key, value);
  parameters.set("limit", "200");
  return parameters;
}

/** A row's cells as text, in the order the server wrote them: what the CSV and the scorecard show. */
export type AnalysisCells = Record<string, string | undefined>;

const cellsOf: Decoder<{ cells: AnalysisCells }> = (value, at) => {
  const cells = textRecord(value, at);
  return cells.ok ? { ok: true, value: { cells: cells.value } } : cells;
};

/**
 * A row: the fields its section reads (a number the screen draws or formats stays a number,
 * numeric text stays text), and every cell as text.
 */
function row<T extends object>(fields: Decoder<T>): Decoder<T & { cells: AnalysisCells }> {
  return merged(fields, cellsOf);
}

/** The identity columns a version group drills by, with the filter each one fills. */
const VERSION_KEYS: readonly [string, string][] = [
  ["datasetId", "dataset_id"],
  ["datasetVersion", "dataset_version"],
  ["armId", "arm_id"],
  ["modelIdentityHash", "model_identity_hash"],
  ["profileId", "profile_id"],
  ["promptHash", "prompt_hash"],
  ["evaluatorId", "evaluator_id"],
  ["evaluatorVersion", "evaluator_version"],
  ["verifierId", "verifier_id"],
  ["verifierHash", "verifier_hash"],
  ["evidenceClass", "evidence_class"],
];

/** A version group drills by the row's text values only: a number there fills no filter. */
function versionDrillKeys(record: Record<string, unknown>): { drillKeys: Record<string, string> } {
  const drillKeys: Record<string, string> = {};
  for (const [key, column] of VERSION_KEYS) {
    const cell = record[column];
    if (typeof cell === "string") drillKeys[key] = cell;
  }
  return { drillKeys };
}

const versionFields = object({
  dataset_version: text,
  arm_id: text,
  model_identity_hash: text,
  profile_id: text,
  prompt_hash: text,
  evaluator_id: text,
  evaluator_version: text,
  verifier_id: text,
  verifier_hash: text,
  evidence_class: text,
  denominator: text,
  compilation_success_rate: numberOrText,
  denotation_accuracy: numberOrText,
});

const rowDecoderTable = {
  cohort_scorecard: row(object({})),
  outcome_counts: row(object({ label: text, count: numberOrText, successes: numberOrText })),
  failure_pareto: row(object({ label: text, count: numberOrText, cumulative_share: numberOrText })),
  latency_by_case: row(
    object({
      label: text,
      arm_id: text,
      dataset_hash: text,
      sample_count: text,
      candidate_median_ms: numberOrText,
      candidate_p95_ms: text,
      reference_median_ms: numberOrText,
      reference_p95_ms: text,
    }),
  ),
  version_trends: row(
    merged(
      versionFields,
      leniently((value) => versionDrillKeys(recordOf(value))),
    ),
  ),
  matched_arm_cases: row(object({ pair_id: text, case_id: text, control_outcome: text, comparison_outcome: text, result: text })),
  quality_efficiency: row(
    object({ arm_id: text, accuracy: numberOrText, mean_cost_usd: text, mean_total_tokens: text, mean_duration_ms: text }),
  ),
  completeness_audit: row(
    object({ run_id: text, item_count: text, expected_item_count: text, acceptance_present: numberOrText, incomplete: numberOrText }),
  ),
  item_drilldown: row(object({ case_id: text, run_id: text, outcome: text, content_hash: text })),
};

type RowOf<Q extends keyof typeof rowDecoderTable> = Decoded<(typeof rowDecoderTable)[Q]>;
// Typed by query, so the decoder looked up by a query's id reads as giving that query's rows.
const rowDecoders: { [Q in keyof typeof rowDecoderTable]: Decoder<RowOf<Q>> } = rowDecoderTable;
export type ScorecardRow = RowOf<"cohort_scorecard">;
export type OutcomeRow = RowOf<"outcome_counts">;
export type FailureRow = RowOf<"failure_pareto">;
export type LatencyRow = RowOf<"latency_by_case">;
export type VersionRow = RowOf<"version_trends">;
export type MatchedArmRow = RowOf<"matched_arm_cases">;
export type QualityRow = RowOf<"quality_efficiency">;
export type CompletenessRow = RowOf<"completeness_audit">;
export type DrilldownRow = RowOf<"item_drilldown">;

const resultHead = object({
  queryId: optionalString,
  version: text,
  denominator: text,
  exclusions: text,
  taxonomyVersion: text,
  evidenceClass: text,
});

/** One query's answer, its rows of the query's own form; `filters` as the server echoed them, written into the CSV as JSON. */
export type AnalysisResult<Row = { cells: AnalysisCells }> = Omit<Decoded<typeof resultHead>, "queryId" | "evidenceClass"> & {
  queryId: string;
  filters: Record<string, unknown>;
  /** The echoed filters' evidence class, as text. */
  evidenceClass?: string;
  rows: Row[];
};

export type AnalysisRun = { [Q in AnalysisQueryId]?: AnalysisResult<RowOf<Q>> };

/** A query's reply as its result; the asked id stands where the reply names none. */
export function analysisResultOf<Q extends keyof typeof rowDecoders>(queryId: Q, data: unknown): AnalysisResult<RowOf<Q>> {
  const record = recordOf(data);
  const filters = recordOf(record.filters);
  const head = decode({ ...record, evidenceClass: filters.evidenceClass }, resultHead);
  const rows = decode(record.rows, listOfRecordsOrEmpty(rowDecoders[queryId]));
  // Every field is read leniently, so neither decode can fail; the fallbacks only keep the types whole.
  const { queryId: named, evidenceClass, ...rest } = head.ok ? head.value : {};
  return {
    ...rest,
    queryId: named !== undefined && named !== "" ? named : queryId,
    filters,
    ...(evidenceClass === undefined ? {} : { evidenceClass }),
    rows: rows.ok ? rows.value : [],
  };
}

export const analysisKeys = {
  all: ["experiments", "analysis"] as const,
  run: (filters: AnalysisFilters) => ["experiments", "analysis", "run", filters] as const,
  drilldown: (parameters: string) => ["experiments", "analysis", "drilldown", parameters] as const,
};

/** One query; a non-2xx reply (or none) throws the run's failure text. */
export async function fetchAnalysisQuery<Q extends AnalysisQueryId>(
  queryId: Q,
  filters: AnalysisFilters,
  signal?: AbortSignal,
): Promise<AnalysisResult<RowOf<Q>>> {
  const path = "/api/v1/experiments/analysis/" + pathSegment(queryId) + "?" + queryParameters(queryId, filters).toString();
  const data = await apiCall(path, {
    signal,
    decode: unknownValue,
    fallback: `Analysis query ${queryId} failed`,
    refused: wording.fallbackStatusOnly,
  });
  return analysisResultOf(queryId, data);
}

/** Every query of a run, in parallel; the first failure fails the run. */
export async function fetchAnalysisRun(filters: AnalysisFilters, signal?: AbortSignal): Promise<AnalysisRun> {
  const ids = queriesFor(filters);
  const results = await Promise.all(ids.map((id) => fetchAnalysisQuery(id, filters, signal)));
  return Object.fromEntries(ids.map((id, index) => [id, results[index]]));
}

export async function fetchDrilldown(parameters: URLSearchParams, signal?: AbortSignal): Promise<DrilldownRow[]> {
  const data = await apiCall("/api/v1/experiments/analysis/item_drilldown?" + parameters.toString(), {
    signal,
    decode: unknownValue,
    fallback: "Drill-down failed",
    refused: wording.fallbackStatusOnly,
  });
  return analysisResultOf("item_drilldown", data).rows;
}

export const analysisQueries = {
  run: (filters: AnalysisFilters) =>
    queryOptions({ queryKey: analysisKeys.run(filters), queryFn: ({ signal }) => fetchAnalysisRun(filters, signal) }),
  drilldown: (parameters: URLSearchParams) =>
    queryOptions({
      queryKey: analysisKeys.drilldown(parameters.toString()),
      queryFn: ({ signal }) => fetchDrilldown(parameters, signal),
      staleTime: 0,
    }),
};
