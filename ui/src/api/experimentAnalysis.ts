// The experiment analysis calls: the local API's catalogue queries, chosen by id, over the
// shared identity and date filters, and the item drill-down behind a chart element.
import { apiRequest, pathSegment } from "./request";
import { isRecord } from "../lib/readers";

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

export type AnalysisRow = Record<string, unknown>;

export interface AnalysisResult {
  queryId: string;
  version: unknown;
  filters: Record<string, unknown>;
  denominator: unknown;
  exclusions: unknown;
  taxonomyVersion: unknown;
  rows: AnalysisRow[];
}

export type AnalysisRun = Partial<Record<AnalysisQueryId, AnalysisResult>>;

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

function resultOf(queryId: string, data: unknown): AnalysisResult {
  const record = isRecord(data) ? data : {};
  return {
    queryId: typeof record.queryId === "string" && record.queryId !== "" ? record.queryId : queryId,
    version: record.version,
    filters: isRecord(record.filters) ? record.filters : {},
    denominator: record.denominator,
    exclusions: record.exclusions,
    taxonomyVersion: record.taxonomyVersion,
    rows: Array.isArray(record.rows) ? record.rows.filter(isRecord) : [],
  };
}

export const analysisKeys = {
  all: ["experiments", "analysis"] as const,
  run: (filters: AnalysisFilters) => ["experiments", "analysis", "run", filters] as const,
  drilldown: (parameters: string) => ["experiments", "analysis", "drilldown", parameters] as const,
};

/** One query; a non-2xx reply (or none) throws the run's failure text. */
export async function fetchAnalysisQuery(queryId: AnalysisQueryId, filters: AnalysisFilters, signal?: AbortSignal): Promise<AnalysisResult> {
  const path = "/api/v1/experiments/analysis/" + pathSegment(queryId) + "?" + queryParameters(queryId, filters).toString();
  const reply = await apiRequest(path, { signal });
  if (!reply.ok) throw new Error(`Analysis query ${queryId} failed (${reply.status})`);
  return resultOf(queryId, reply.data);
}

/** Every query of a run, in parallel; the first failure fails the run. */
export async function fetchAnalysisRun(filters: AnalysisFilters, signal?: AbortSignal): Promise<AnalysisRun> {
  const ids = queriesFor(filters);
  const results = await Promise.all(ids.map((id) => fetchAnalysisQuery(id, filters, signal)));
  const run: AnalysisRun = {};
  ids.forEach((id, index) => (run[id] = results[index]));
  return run;
}

export async function fetchDrilldown(parameters: URLSearchParams, signal?: AbortSignal): Promise<AnalysisRow[]> {
  const reply = await apiRequest("/api/v1/experiments/analysis/item_drilldown?" + parameters.toString(), { signal });
  if (!reply.ok) throw new Error(`Drill-down failed (${reply.status})`);
  return resultOf("item_drilldown", reply.data).rows;
}
