// What an experiment report says about itself: its reconciliation banner or notice, the
// context line under each chart, the charts it draws and their values, and its cases.
import type { ChartCell, ChartDefinition, ReportPayload } from "../../../api/experimentEvidence";

/** A map's own entry: a name from a peer ("constructor") must not reach what every object inherits. */
const own = <T>(map: Record<string, T>, key: string | undefined): T | undefined =>
  key !== undefined && Object.hasOwn(map, key) ? map[key] : undefined;

export type Reconciliation = { kind: "qualified" } | { kind: "notice"; text: string } | { kind: "banner"; lines: string[] };

/** The banner of an unreconciled report, the notice of an unqualified one, else nothing. */
export function reconciliation(payload: ReportPayload): Reconciliation {
  const metrics = payload.checks;
  const acceptance = metrics.acceptanceStatus || "unknown";
  if (metrics.reconciled === true) {
    if (metrics.qualifiedScore === true) return { kind: "qualified" };
    return { kind: "notice", text: `Run and item records reconcile. Acceptance is ${acceptance}; no qualified score is available.` };
  }
  const missingCases = metrics.missingCaseIds;
  const missingRuns = metrics.missingRunIds;
  const missingItems = metrics.missingItems;
  const lines = ["Incomplete or unreconciled · no qualified score."];
  if (missingCases.length === 0 && missingRuns.length === 0 && missingItems.length === 0) {
    lines.push(
      metrics.runItemReconciled === true
        ? `Run and item records reconcile; acceptance is ${acceptance}.`
        : "Run and item records do not satisfy the reconciliation checks.",
    );
  }
  const listLine = (label: string, list: string[]) => {
    if (list.length > 0) lines.push(`${label}: ${list.join(", ")}.`);
  };
  listLine("Missing items", missingCases);
  listLine("Missing runs", missingRuns);
  for (const item of missingItems) listLine(`Missing items for ${item.runId ?? ""}`, item.caseIds);
  listLine("Unexpected items", metrics.unexpectedCaseIds);
  listLine("Unexpected runs", metrics.unexpectedRunIds);
  for (const item of metrics.unexpectedItems) listLine(`Unexpected items for ${item.runId ?? ""}`, item.caseIds);
  listLine("Evidence-class conflicts", metrics.incompatibleEvidenceRunIds);
  return { kind: "banner", lines };
}

/** "Denominator: … · Exclusions: … · Taxonomy: … · Evidence class: …" for one chart; an empty value counts as missing. */
export function contextLine(payload: ReportPayload, queryId?: string): string {
  const metrics = payload.checks;
  const summary = own(payload.analysisSummaries, queryId);
  const pick = (own: string | undefined, fallback: string | undefined, placeholder: string) => own || fallback || placeholder;
  const denominator = summary !== undefined ? pick(summary.denominator, undefined, "0") : pick(metrics.denominator, undefined, "0");
  const exclusions = summary !== undefined ? pick(summary.exclusions, undefined, "0") : pick(metrics.excludedMissingItems, undefined, "0");
  const taxonomy =
    summary !== undefined
      ? pick(summary.taxonomyVersion, payload.taxonomyVersion, "unknown")
      : pick(payload.taxonomyVersion, undefined, "unknown");
  const evidenceClass =
    summary !== undefined ? pick(summary.evidenceClass, undefined, "unknown") : pick(metrics.evidenceClass, undefined, "unknown");
  return `Denominator: ${denominator} · Exclusions: ${exclusions} · Taxonomy: ${taxonomy} · Evidence class: ${evidenceClass}`;
}

export type ChartKind = "bar" | "pareto" | "paired-bars" | "grouped-bars";
const KINDS: ChartKind[] = ["bar", "pareto", "paired-bars", "grouped-bars"];

/** One chart to draw: its rows read into label, primary and secondary values. */
export type ChartSpec = {
  key: string;
  title: string;
  /** null for a kind this screen does not know: it shows "No rows for this chart.". */
  kind: ChartKind | null;
  queryId?: string;
  builtIn: boolean;
  rows: ChartRow[];
};
/** `…Missing`: the value was no finite number (drawn as 0); `primaryAbsent`: the row has no such field. */
export type ChartRow = {
  label: string;
  primary: number;
  secondary: number;
  primaryMissing: boolean;
  secondaryMissing: boolean;
  primaryAbsent: boolean;
};

/** A chart value: a finite number, else 0 (and marked missing, shown "—" where a text is shown). */
export function chartValue(cell: ChartCell | undefined): { value: number; missing: boolean } {
  return cell?.number !== undefined ? { value: cell.number, missing: false } : { value: 0, missing: true };
}

type ChartCells = Record<string, ChartCell>;

function readRows(
  rows: readonly ChartCells[] | undefined,
  labelField?: string,
  primaryField?: string,
  secondaryField?: string,
): ChartRow[] {
  const field = (row: ChartCells, name: string | undefined) => own(row, name);
  return (rows ?? []).map((row) => {
    const primary = chartValue(field(row, primaryField));
    const secondary = chartValue(field(row, secondaryField));
    return {
      label: field(row, labelField)?.text || "—",
      primary: primary.value,
      secondary: secondary.value,
      primaryMissing: primary.missing,
      secondaryMissing: secondary.missing,
      primaryAbsent: field(row, primaryField) === undefined,
    };
  });
}

const BUILT_IN: { key: string; title: string; kind: ChartKind; label: string; primary: string; secondary?: string }[] = [
  { key: "outcomes", title: "Pipeline outcomes", kind: "bar", label: "label", primary: "count" },
  {
    key: "pareto",
    title: "Failure Pareto · 80% guide is descriptive only",
    kind: "pareto",
    label: "label",
    primary: "count",
    secondary: "cumulative_share",
  },
  {
    key: "latency",
    title: "Candidate and reference median latency (ms)",
    kind: "paired-bars",
    label: "label",
    primary: "candidate_median_ms",
    secondary: "reference_median_ms",
  },
  {
    key: "trends",
    title: "Compilation success and denotation accuracy by compatible version",
    kind: "grouped-bars",
    label: "dataset_version",
    primary: "compilation_success_rate",
    secondary: "denotation_accuracy",
  },
];

/** The report's own chart definitions, each drawn even without rows; else the built-in charts that have rows. */
export function chartsOf(payload: ReportPayload): ChartSpec[] {
  const { charts, chartDefinitions: definitions } = payload;
  if (definitions.length > 0) {
    return definitions.map((definition: ChartDefinition, index) => {
      const key = definition.key ?? "";
      return {
        key: key || String(index),
        title: definition.title || key,
        kind: KINDS.find((kind) => kind === definition.kind) ?? null,
        ...(definition.queryId === undefined ? {} : { queryId: definition.queryId }),
        builtIn: false,
        rows: readRows(own(charts, key), definition.labelField, definition.primaryField, definition.secondaryField),
      };
    });
  }
  return BUILT_IN.map((chart) => ({
    key: chart.key,
    title: chart.title,
    kind: chart.kind,
    builtIn: true,
    rows: readRows(own(charts, chart.key), chart.label, chart.primary, chart.secondary),
  })).filter((chart) => chart.rows.length > 0);
}

/** The largest value, and at least 1; a loop, as spreading a long list into Math.max overflows the stack. */
function largest(values: Iterable<number>): number {
  let max = 1;
  for (const value of values) if (value > max) max = value;
  return max;
}

/** A bar's width in percent of its track: value / max, max the largest value and at least 1. */
export function barPercents(values: number[], minimum = 0): number[] {
  const max = largest(values);
  return values.map((value) => Math.max(minimum, Math.min(100, (Math.max(0, value) / max) * 100)));
}

export type ParetoBar = { x: number; width: number; height: number; label: string; pointX: number; pointY: number };

/** The pareto drawing in its 640 × 230 box: bars up from y 180, the share line capped at 1. */
export function paretoLayout(rows: ChartRow[]): ParetoBar[] {
  const slot = 580 / Math.max(1, rows.length);
  const max = largest(rows.map((row) => row.primary));
  return rows.map((row, i) => ({
    x: 60 + slot * i + 4,
    width: Math.max(8, slot - 8),
    height: (Math.max(0, row.primary) / max) * 140,
    label: row.label.slice(0, 12),
    pointX: 60 + slot * i + slot / 2,
    pointY: 190 - Math.min(1, row.secondary) * 150,
  }));
}

/** The pareto row under the pointer at `x` of the 640-wide box, or null beside the bars. */
export function paretoIndexAt(x: number, rows: number): number | null {
  if (rows === 0 || x < 60 || x > 640) return null;
  return Math.min(rows - 1, Math.max(0, Math.floor((x - 60) / (580 / rows))));
}

const at = (value: number) => String(Math.round(value * 100) / 100);

/** The outline of dense bars is drawn on a grid this fine, in units of the box. */
const OUTLINE_STEP = 0.5;

/**
 * Bars standing on one baseline as one path, so that thousands of bars are one element to draw.
 * Where there are more bars than units of the width they span, their outline on a half-unit
 * grid is drawn instead: the same picture, with a number of corners bounded by the width
 * rather than by the number of bars.
 */
export function barsPath(bars: { x: number; width: number; height: number }[], baseline: number): string {
  const standing = bars.filter((bar) => bar.height > 0);
  if (standing.length === 0) return "";
  let left = Infinity;
  let right = -Infinity;
  for (const bar of standing) {
    left = Math.min(left, bar.x);
    right = Math.max(right, bar.x + bar.width);
  }
  if (standing.length <= right - left) {
    return standing.map((bar) => `M${at(bar.x)} ${baseline}h${at(bar.width)}v${at(-bar.height)}h${at(-bar.width)}z`).join("");
  }
  const columns = Math.ceil((right - left) / OUTLINE_STEP);
  const heights = new Float64Array(columns);
  for (const bar of standing) {
    const to = Math.min(columns, Math.ceil((bar.x + bar.width - left) / OUTLINE_STEP));
    for (let column = Math.floor((bar.x - left) / OUTLINE_STEP); column < to; column += 1)
      // Past either end a typed array neither reads a value nor keeps one written.
      heights[column] = Math.max(heights[column] ?? 0, bar.height);
  }
  let path = `M${at(left)} ${baseline}`;
  let current = 0;
  heights.forEach((height, column) => {
    if (height === current) return;
    path += `H${at(left + column * OUTLINE_STEP)}V${at(baseline - height)}`;
    current = height;
  });
  return path + `H${at(left + columns * OUTLINE_STEP)}V${baseline}z`;
}

export type GroupedBar = { x: number; primaryHeight: number; secondaryHeight: number; label: string };

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/**
 * The grouped drawing: rates clamped to 0..1 and scaled by 135, a group every 90 from x 50. The
 * box is max(640, 50 + rows × 90) wide, so the last pair and its label are inside it.
 */
export function groupedLayout(rows: ChartRow[]): { width: number; bars: GroupedBar[] } {
  return {
    width: Math.max(640, 50 + rows.length * 90),
    bars: rows.map((row, i) => ({
      x: 50 + 90 * i,
      primaryHeight: clamp01(row.primary) * 135,
      secondaryHeight: clamp01(row.secondary) * 135,
      label: row.label.slice(0, 12),
    })),
  };
}

/** One row as the chart's tooltip and text alternative read it: "{label}: {value}[ / {second}]". */
export function rowText(row: ChartRow, withSecondary: boolean, absentAsZero = false): string {
  const first = valueText(row.primary, row.primaryMissing, absentAsZero);
  return row.label + ": " + first + (withSecondary ? " / " + valueText(row.secondary, row.secondaryMissing) : "");
}

/** A pareto row as its hover readout and text alternative read it: "{label}: {count} · {share}". */
export function paretoRowText(row: ChartRow): string {
  return row.label + ": " + valueText(row.primary, row.primaryMissing) + " · " + shareText(row.secondary, row.secondaryMissing);
}

/** A share 0..1 as the pareto table shows it; "—" for one that is no number. */
export function shareText(share: number, missing = false): string {
  return missing ? "—" : (share * 100).toFixed(1) + "%";
}

/** A chart value as text: "—" when it is no finite number; a bar's absent value reads "0". */
export function valueText(value: number, missing: boolean, absentAsZero = false): string {
  if (!missing) return String(value);
  return absentAsZero ? "0" : "—";
}

export type CaseList = { heading: string; items: string[]; note: string | null };

/** The report's cases (or, without them, its questions) as the numbered list shows them. */
export function caseList(payload: ReportPayload): CaseList | null {
  if (payload.caseSummaries !== undefined) {
    const cases = payload.caseSummaries;
    const total = payload.caseCount ?? cases.length;
    return {
      heading: `Cases · ${total} total`,
      items: cases.map((entry) => {
        const question = entry.question ?? "";
        const text = question !== "" ? question : entry.hasStructuredInput === true ? "Structured input available" : "No text summary";
        return `${entry.caseId ?? ""}: ${text}`;
      }),
      note: total > cases.length ? `Showing the first ${cases.length} cases.` : null,
    };
  }
  if (payload.questions !== undefined) {
    const questions = payload.questions;
    return {
      heading: `Questions · ${payload.questionCount ?? questions.length} total`,
      items: questions.map((entry) => `${entry.caseId ?? ""}: ${entry.question ?? ""}`),
      note: null,
    };
  }
  return null;
}

/** The pager's middle text: "Reports {from}–{to}", or "No reports on this page". */
export function pagerText(offset: number, shown: number): string {
  return shown === 0 ? "No reports on this page" : `Reports ${offset + 1}–${offset + shown}`;
}
