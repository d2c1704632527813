// Pure rules of the analysis screen: the CSV of a result, the drill keys of a chart element,
// the context line and the number formats the tables use.
import type { AnalysisCells, AnalysisResult, FailureRow, LatencyRow, OutcomeRow, VersionRow } from "../../../api/experimentAnalysis";

/** A value the server may send as a number or as numeric text. */
type Numeric = number | string | undefined;

/** One CSV cell: empty when missing, quoted when it holds a quote, comma or line break. */
export function csvCell(value: string | undefined): string {
  const text = value ?? "";
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

/** The columns of a result: every row key, in order of first appearance. */
export function csvColumns(rows: readonly AnalysisCells[]): string[] {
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
  const cells = result.rows.map((row) => row.cells);
  const columns = csvColumns(cells);
  const header = "query_id,query_version,filters_json,denominator,exclusions," + columns.map(csvCell).join(",");
  const lead = [result.queryId, result.version, JSON.stringify(result.filters), result.denominator, result.exclusions].map(csvCell);
  const lines = cells.map((row) => [...lead, ...columns.map((column) => csvCell(row[column]))].join(","));
  return [header, ...lines].join("\n");
}

export function csvFileName(result: AnalysisResult): string {
  return `${result.queryId}-${result.version ?? ""}.csv`;
}

/** A number from a peer's value, numeric text included; anything not finite counts as 0. */
export function numericOrZero(value: Numeric): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(number) ? number : 0;
}

/** A finite number (numeric text included), or null when the value is missing or not a number. */
export function numericOrNull(value: Numeric): number | null {
  if (value === undefined || value === "") return null;
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) ? number : null;
}

/** A share as a percentage with one decimal, "—" when missing. */
export function percentText(value: Numeric): string {
  const number = numericOrNull(value);
  return number === null ? "—" : (number * 100).toFixed(1) + "%";
}

/** The match share of an outcome as a whole percentage. */
export function matchShare(successes: Numeric, count: Numeric): string {
  const total = numericOrZero(count);
  const share = total === 0 ? 0 : numericOrZero(successes) / total;
  return Math.round(share * 100) + "% match";
}

export function evidenceClassOf(result: AnalysisResult): string {
  const value = result.evidenceClass ?? "";
  return value.trim() === "" ? "all classes" : value;
}

export function contextLine(result: AnalysisResult): string {
  return (
    `Denominator: ${result.denominator ?? ""} · Exclusions: ${result.exclusions ?? ""} · ` +
    `Taxonomy: ${result.taxonomyVersion ?? ""} · Evidence class: ${evidenceClassOf(result)} · ` +
    `Query ${result.queryId} v${result.version ?? ""}`
  );
}

export function shortContext(result: AnalysisResult, lead = "Denominator"): string {
  return `${lead}: ${result.denominator ?? ""} · Query ${result.queryId} v${result.version ?? ""}`;
}

export interface Drill {
  label: string;
  keys: Record<string, string>;
}

export function outcomeDrill(row: OutcomeRow): Drill {
  const label = row.label ?? "";
  return { label: `Outcome: ${label}`, keys: { outcome: label } };
}

export function failureDrill(row: FailureRow): Drill {
  const label = row.label ?? "";
  return { label: `Failure: ${label}`, keys: { failureClass: label } };
}

export function latencyDrill(row: LatencyRow): Drill {
  const label = row.label ?? "";
  const keys: Record<string, string> = { caseId: label };
  if (row.arm_id !== undefined && row.arm_id !== "") keys.armId = row.arm_id;
  if (row.dataset_hash !== undefined && row.dataset_hash !== "") keys.datasetHash = row.dataset_hash;
  return { label: `Latency case: ${label}`, keys };
}

/** A version group drills by the row's text values only (picked out as the reply is decoded). */
export function versionDrill(row: VersionRow): Drill {
  const version = row.dataset_version || "unknown";
  const arm = row.arm_id || "unassigned";
  return { label: `Version: ${version} · Arm: ${arm}`, keys: row.drillKeys };
}

/** A cell's value, "—" when missing or empty. */
export const dash = (value: string | number | undefined) => (value === undefined || value === "" ? "—" : String(value));

export const clamp01 = (value: number) => Math.min(1, Math.max(0, value));
