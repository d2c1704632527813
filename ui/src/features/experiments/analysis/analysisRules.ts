// Pure rules of the analysis screen: the CSV of a result, the drill keys of a chart element,
// the context line and the number formats the tables use.
import type { AnalysisResult, AnalysisRow } from "../../../api/experimentAnalysis";
import { toText } from "../../../lib/text";

/** One CSV cell: empty when missing, objects as JSON, quoted when it holds a quote, comma or line break. */
export function csvCell(value: unknown): string {
  const text = toText(value);
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

/** The columns of a result: every row key, in order of first appearance. */
export function csvColumns(rows: AnalysisRow[]): string[] {
  const columns: string[] = [];
  const seen = new Set<string>();
  for (const row of rows) {
    for (const key of Object.keys(row)) {
      if (!seen.has(key)) {
        seen.add(key);
        columns.push(key);
      }
    }
  }
  return columns;
}

/** A result as CSV text: a header line and one line per row, joined by line feeds. */
export function resultCsv(result: AnalysisResult): string {
  const columns = csvColumns(result.rows);
  const header = "query_id,query_version,filters_json,denominator,exclusions," + columns.map(csvCell).join(",");
  const lead = [result.queryId, result.version, JSON.stringify(result.filters), result.denominator, result.exclusions].map(csvCell);
  const lines = result.rows.map((row) => [...lead, ...columns.map((column) => csvCell(row[column]))].join(","));
  return [header, ...lines].join("\n");
}

export function csvFileName(result: AnalysisResult): string {
  return `${result.queryId}-${toText(result.version)}.csv`;
}

/** A number from a peer's value, numeric text included; anything not finite counts as 0. */
export function numericOrZero(value: unknown): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(number) ? number : 0;
}

/** A finite number (numeric text included), or null when the value is missing or not a number. */
export function numericOrNull(value: unknown): number | null {
  if (value === null || value === undefined || value === "") return null;
  const number = typeof value === "number" ? value : typeof value === "string" ? Number(value) : NaN;
  return Number.isFinite(number) ? number : null;
}

/** A share as a percentage with one decimal, "—" when missing. */
export function percentText(value: unknown): string {
  const number = numericOrNull(value);
  return number === null ? "—" : (number * 100).toFixed(1) + "%";
}

/** The match share of an outcome as a whole percentage. */
export function matchShare(successes: unknown, count: unknown): string {
  const total = numericOrZero(count);
  const share = total === 0 ? 0 : numericOrZero(successes) / total;
  return Math.round(share * 100) + "% match";
}

export function evidenceClassOf(result: AnalysisResult): string {
  const value = toText(result.filters.evidenceClass);
  return value.trim() === "" ? "all classes" : value;
}

export function contextLine(result: AnalysisResult): string {
  return (
    `Denominator: ${toText(result.denominator)} · Exclusions: ${toText(result.exclusions)} · ` +
    `Taxonomy: ${toText(result.taxonomyVersion)} · Evidence class: ${evidenceClassOf(result)} · ` +
    `Query ${result.queryId} v${toText(result.version)}`
  );
}

export function shortContext(result: AnalysisResult, lead = "Denominator"): string {
  return `${lead}: ${toText(result.denominator)} · Query ${result.queryId} v${toText(result.version)}`;
}

export interface Drill {
  label: string;
  keys: Record<string, string>;
}

export function outcomeDrill(row: AnalysisRow): Drill {
  const label = toText(row.label);
  return { label: `Outcome: ${label}`, keys: { outcome: label } };
}

export function failureDrill(row: AnalysisRow): Drill {
  const label = toText(row.label);
  return { label: `Failure: ${label}`, keys: { failureClass: label } };
}

export function latencyDrill(row: AnalysisRow): Drill {
  const label = toText(row.label);
  const keys: Record<string, string> = { caseId: label };
  if (toText(row.arm_id) !== "") keys.armId = toText(row.arm_id);
  if (toText(row.dataset_hash) !== "") keys.datasetHash = toText(row.dataset_hash);
  return { label: `Latency case: ${label}`, keys };
}

const VERSION_KEYS: [string, string][] = [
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

/** A version group drills by the row's text values only. */
export function versionDrill(row: AnalysisRow): Drill {
  const keys: Record<string, string> = {};
  for (const [key, column] of VERSION_KEYS) {
    const value = row[column];
    if (typeof value === "string") keys[key] = value;
  }
  const version = toText(row.dataset_version) || "unknown";
  const arm = toText(row.arm_id) || "unassigned";
  return { label: `Version: ${version} · Arm: ${arm}`, keys };
}
