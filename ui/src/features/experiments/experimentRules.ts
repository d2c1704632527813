// The Experiments screens' rules, kept apart from the screens so each is checked on its own:
// score tones, model selection, capability families, the scatter's geometry, coverage
// totals, speed ratios and bar widths.
import type { BenchmarkModel, BenchmarkSuite, CapabilityCell, Coverage, EvidenceCell, LeaderboardRow } from "../../api/experiments";
import { formatPercent, shortModelName } from "../../lib/format";
import { passRateColor } from "../../lib/passRate";
import { localDate } from "../../lib/localFormat";

/** A peer's duration or average when it is a positive number; else null (no measurement). */
export function positiveOrNull(value: number | undefined): number | null {
  return value !== undefined && value > 0 ? value : null;
}

export type ScoreTone = "green" | "amber" | "red" | "grey";

/** A run's score 0..1: its colour and its text ("Score: 85.0%"; "Score: —" when missing). */
export function scoreView(value: number | undefined): { tone: ScoreTone; text: string } {
  if (value === undefined) return { tone: "grey", text: "Score: —" };
  const tone = value >= 0.8 ? "green" : value >= 0.5 ? "amber" : "red";
  return { tone, text: "Score: " + (value * 100).toFixed(1) + "%" };
}

/** A record's creation time in the local date format; an unparsable one as it came. */
export function createdText(value: number | string | undefined): string {
  if (value === undefined || value === "") return "";
  const time = new Date(value);
  if (Number.isNaN(time.getTime())) return String(value);
  return localDate(time);
}

export function isCloudModel(model: BenchmarkModel): boolean {
  return (model.tags ?? []).includes("cloud") || model.provider === "anthropic" || model.provider === "openai";
}

/** The ids chosen before the user chooses: every local model, never a cloud one. */
export function defaultModelSelection(models: BenchmarkModel[]): string[] {
  return models.filter((model) => !isCloudModel(model)).map((model) => model.id);
}

export const BUILT_IN_SUITE = "built-in";

/** The suite chosen once a list arrives: the current one while the list holds it, else the first, else "built-in". */
export function chooseSuite(current: string | null, suites: BenchmarkSuite[]): string {
  if (current !== null && suites.some((suite) => suite.id === current)) return current;
  return suites[0]?.id ?? BUILT_IN_SUITE;
}

export function suiteLabel(suite: BenchmarkSuite): string {
  return suite.taskCount === undefined ? suite.id : `${suite.id} · ${suite.taskCount} tasks`;
}

export type Family = { key: string; domain: string; contextDepth: string; vramTier: string };

/** A capability cell with its fields as the screen reads them. */
export type Cell = {
  model: string;
  family: Family;
  passRate: number;
  avgDurationMs: number | null;
  n: number;
};

function familyOf(domain = "", contextDepth = "", vramTier = ""): Family {
  const parts = [domain, contextDepth, vramTier] as const;
  return { key: JSON.stringify(parts), domain: parts[0], contextDepth: parts[1], vramTier: parts[2] };
}

export function readCells(cells: CapabilityCell[]): Cell[] {
  return cells.map((cell) => {
    return {
      model: cell.model ?? "",
      family: familyOf(cell.domain, cell.contextDepth, cell.vramTier),
      passRate: cell.passRate ?? 0,
      avgDurationMs: positiveOrNull(cell.avgDurationMs),
      n: cell.n ?? 0,
    };
  });
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The distinct families of the cells, by domain, then context depth, then VRAM tier; and the sorted models. */
export function capabilityAxes(cells: Cell[]): { families: Family[]; models: string[] } {
  const families = new Map<string, Family>();
  for (const cell of cells) families.set(cell.family.key, cell.family);
  const sorted = [...families.values()].sort(
    (a, b) => byText(a.domain, b.domain) || byText(a.contextDepth, b.contextDepth) || byText(a.vramTier, b.vramTier),
  );
  return { families: sorted, models: [...new Set(cells.map((cell) => cell.model))].sort(byText) };
}

export const FLOOR = 0.7;

export function clearingFloor(cells: Cell[]): number {
  return cells.filter((cell) => cell.passRate >= FLOOR).length;
}

export const SCATTER = { width: 720, height: 340, left: 44, right: 16, top: 16, bottom: 40 } as const;
const PLOT_WIDTH = SCATTER.width - SCATTER.left - SCATTER.right;
const PLOT_HEIGHT = SCATTER.height - SCATTER.top - SCATTER.bottom;

export type ScatterPoint = { cell: Cell; x: number; y: number; r: number; color: string; crowned: boolean };

/** y of a pass rate in the scatter. */
export function scatterY(rate: number): number {
  return SCATTER.top + (1 - rate) * PLOT_HEIGHT;
}

/**
 * The family's cells with an average duration, placed on a √-latency axis; the fastest cell
 * that clears the floor is crowned (the cheapest sufficient model).
 */
export function scatterPoints(cells: Cell[]): ScatterPoint[] {
  const drawable = cells.filter((cell): cell is Cell & { avgDurationMs: number } => cell.avgDurationMs !== null);
  if (drawable.length === 0) return [];
  const longest = Math.max(...drawable.map((cell) => cell.avgDurationMs));
  let crowned: (typeof drawable)[number] | null = null;
  for (const cell of drawable) {
    if (cell.passRate >= FLOOR && (crowned === null || cell.avgDurationMs < crowned.avgDurationMs)) crowned = cell;
  }
  return drawable.map((cell) => ({
    cell,
    x: SCATTER.left + (Math.sqrt(cell.avgDurationMs) / Math.sqrt(longest)) * PLOT_WIDTH,
    y: scatterY(Math.min(1, Math.max(0, cell.passRate))),
    r: 5 + Math.sqrt(Math.max(0, cell.n)),
    color: passRateColor(cell.passRate),
    crowned: cell === crowned,
  }));
}

export type CoverageTotals = { models: string[]; total: number; measured: number; percent: number; cellsText: string };

/** Models of all family rows, total = families × models, measured = total − open cells (kept within 0..total). */
export function coverageTotals(coverage: Coverage): CoverageTotals {
  const models = [...new Set(coverage.families.flatMap((family) => family.rows.map((row) => row.modelId ?? "")))];
  const total = coverage.families.length * models.length;
  const measured = Math.min(total, Math.max(0, total - (coverage.openCells ?? 0)));
  const percent = total === 0 ? 0 : Math.round((measured / total) * 100);
  return { models, total, measured, percent, cellsText: `${measured}/${total} cells` };
}

export function gapsText(gaps: number | undefined): string {
  const n = gaps ?? 0;
  return `${n} ${n > 1 ? "gaps" : "gap"}`;
}

export type CoverageMark = { glyph: string; tone: "green" | "amber" | "grey" };

export function coverageMark(status: string | undefined): CoverageMark {
  if (status === "measured") return { glyph: "✓", tone: "green" };
  if (status === "under-sampled") return { glyph: "~", tone: "amber" };
  return { glyph: "·", tone: "grey" };
}

/** "{domain}·{contextDepth}·{vramTier}: {p}% vs {q}%" in whole percentages. */
export function evidenceChip(cell: EvidenceCell): string {
  const whole = (rate: number | undefined) => Math.round((rate ?? 0) * 100) + "%";
  return `${cell.domain ?? ""}·${cell.contextDepth ?? ""}·${cell.vramTier ?? ""}: ${whole(cell.passRate)} vs ${whole(cell.byPassRate)}`;
}

export type SpeedRatio = { text: string; tone: "fastest" | "slow" | "plain" };

/**
 * Each row with its average against the group's fastest. A row without an average (or a
 * non-positive one) reads as the fastest; one more than three times slower is flagged.
 */
export function withSpeedRatios<Row extends Pick<LeaderboardRow, "avgDurationMs">>(
  rows: readonly Row[],
): { row: Row; ratio: SpeedRatio }[] {
  const measured = rows.map((row) => positiveOrNull(row.avgDurationMs)).filter((average): average is number => average !== null);
  const fastest = measured.length > 0 ? Math.min(...measured) : null;
  return rows.map((row) => {
    const average = positiveOrNull(row.avgDurationMs);
    const ratio = average === null || fastest === null ? 1 : average / fastest;
    if (ratio <= 1.01) return { row, ratio: { text: "fastest", tone: "fastest" } };
    return { row, ratio: { text: ratio.toFixed(1) + "×", tone: ratio > 3 ? "slow" : "plain" } };
  });
}

/** A pass-rate bar's width in percent of its track: never narrower than 8 %. */
export function barWidth(rate: number): number {
  return Math.max((Number.isFinite(rate) ? rate : 0) * 100, 8);
}

/** A ranked group's task family: "{domain} · {contextDepth} · VRAM {vramTier}". */
export function groupFamilyText(group: { domain?: string; contextDepth?: string; vramTier?: string }): string {
  return `${group.domain ?? ""} · ${group.contextDepth ?? ""} · VRAM ${group.vramTier ?? ""}`;
}

export function rankMark(rank: number | string | undefined): string {
  const medals: Record<number, string> = { 1: "🥇", 2: "🥈", 3: "🥉" };
  if (typeof rank === "number") return medals[rank] ?? String(rank);
  return rank ?? "—";
}

/** The hover line of a heat cell. */
export function cellSummary(cell: Cell, durationText: string): string {
  return `${shortModelName(cell.model)} · ${cell.family.domain} · ${cell.family.contextDepth} · ${formatPercent(cell.passRate)} · ${durationText} · n=${cell.n}`;
}
