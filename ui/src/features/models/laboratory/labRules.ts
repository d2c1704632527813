// The pure rules of the model laboratory: reading the lab reply, campaign planning, job
// summaries, evidence colours and ages, and the comparison lists.
import { formatDuration, formatPercent } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { finiteOr, finiteOrNull, isRecord, listOf, recordsOf } from "../../../lib/readers";

export const textsOf = (value: unknown): string[] => listOf(value).map((entry) => toText(entry));

export type SchedulerView = {
  enabled: boolean;
  interval: number | null;
  hour: number | null;
  raw: Record<string, unknown>;
};

export type LabView = { raw: Record<string, unknown>; scheduler: SchedulerView };

export function labView(raw: Record<string, unknown>): LabView {
  const scheduler = isRecord(raw.scheduler) ? raw.scheduler : {};
  return {
    raw,
    scheduler: {
      enabled: scheduler.enabled === true,
      interval: finiteOrNull(scheduler.hourlyScanIntervalMinutes),
      hour: finiteOrNull(scheduler.nightlyDeepHourLocal),
      raw: scheduler,
    },
  };
}

export const LOCAL_PROVIDERS = new Set(["ollama", "lm-studio", "llama-server"]);

export type Promotion = { modelId: string; model: string; provider: string; state: string; roles: string[]; raw: Record<string, unknown> };
export type Suite = { suiteId: string; taskCount: number; skill: string; tags: string[] };

export function promotionsOf(raw: Record<string, unknown>): Promotion[] {
  return recordsOf(raw.promotions).map((entry) => ({
    modelId: toText(entry.modelId),
    model: toText(entry.model, toText(entry.modelId)),
    provider: toText(entry.provider),
    state: toText(entry.state, "unmeasured"),
    roles: textsOf(entry.roles),
    raw: entry,
  }));
}

export function suitesOf(raw: Record<string, unknown>): Suite[] {
  return recordsOf(raw.benchmarkSuites).map((entry) => ({
    suiteId: toText(entry.suiteId),
    taskCount: finiteOr(entry.taskCount, 0)!,
    skill: toText(entry.skill),
    tags: textsOf(entry.capabilityTags),
  }));
}

export const localModels = (promotions: Promotion[]) => promotions.filter((p) => p.state !== "excluded" && LOCAL_PROVIDERS.has(p.provider));
export const frontierModels = (promotions: Promotion[]) => promotions.filter((p) => p.state !== "excluded" && !LOCAL_PROVIDERS.has(p.provider));

export const isAgenticSuite = (suite: Suite) => suite.skill === "agentic-coding-loop" || suite.suiteId === "agentic-loop" || suite.tags.includes("agentic");
export const isOversightSuite = (suite: Suite) =>
  isAgenticSuite(suite) || ["reasoning-plan", "judge-review", "bugfix"].includes(suite.skill) || ["reasoning", "reasoning-qa", "bugfix", "ts-lib-file"].includes(suite.suiteId);

export type CampaignPreset = "custom" | "full-matrix" | "agentic-qualification" | "frontier-overseer" | "prompt-ab";
export type ModelScope = "unmeasured" | "candidates" | "all" | "provider";
export type CampaignChoice = {
  preset: CampaignPreset;
  modelScope: ModelScope;
  provider: string;
  suiteScope: "all" | "selected";
  suiteId: string;
  promptProfileId: string;
  mode: string;
  maxJobs: string;
  includeCloud: boolean;
};

export type CampaignPlan = { models: Promotion[]; suites: Suite[]; multiplier: number; planned: number; submitted: number; maxJobs: number | null };

/** Whole numbers from `low` to `high` typed as text; null for anything else. */
export function wholeIn(text: string, low: number, high: number): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const value = Number(text);
  return value >= low && value <= high ? value : null;
}

export function planCampaign(promotions: Promotion[], suites: Suite[], promptProfileCount: number, choice: CampaignChoice): CampaignPlan {
  const open = promotions.filter((p) => p.state !== "excluded");
  let models = choice.includeCloud ? open : open.filter((p) => LOCAL_PROVIDERS.has(p.provider));
  if (choice.modelScope === "provider") models = models.filter((p) => p.provider === choice.provider);
  else if (choice.modelScope === "unmeasured") models = models.filter((p) => p.state === "unmeasured");
  else if (choice.modelScope === "candidates") models = models.filter((p) => p.state === "candidate");
  let planSuites = suites.filter((suite) => suite.taskCount >= 1);
  if (choice.suiteScope === "selected") planSuites = planSuites.filter((suite) => suite.suiteId === choice.suiteId);
  if (choice.preset === "agentic-qualification") planSuites = planSuites.filter(isAgenticSuite);
  else if (choice.preset === "frontier-overseer") planSuites = planSuites.filter(isOversightSuite);
  const multiplier = choice.preset === "prompt-ab" ? Math.max(1, promptProfileCount) : 1;
  const planned = models.length * planSuites.length * multiplier;
  const maxJobs = wholeIn(choice.maxJobs, 1, 100);
  return { models, suites: planSuites, multiplier, planned, submitted: Math.min(planned, maxJobs ?? 0), maxJobs };
}

export function campaignBody(choice: CampaignChoice, promptProfileIds: string[], maxJobs: number): Record<string, unknown> {
  const body: Record<string, unknown> = { modelScope: choice.modelScope, preset: choice.preset };
  if (choice.modelScope === "provider") body.provider = choice.provider;
  body.suiteScope = choice.suiteScope;
  if (choice.suiteScope === "selected") body.suiteIds = [choice.suiteId];
  body.promptProfileIds = choice.preset === "prompt-ab" ? promptProfileIds : [choice.promptProfileId];
  body.mode = choice.mode;
  body.maxJobs = maxJobs;
  body.includeCloud = choice.includeCloud;
  return body;
}

const plural = (n: number, one: string, many: string) => n + " " + (n === 1 ? one : many);
export const jobsWord = plural;

/** The summary line of a lab job. */
export function jobSummary(job: Record<string, unknown>): string {
  const results = recordsOf(job.results);
  const quarantine = job.quarantined === true ? "quarantined · " + textsOf(job.quarantineReasons).join(", ") : null;
  if (results.length === 0) {
    if (quarantine !== null) return quarantine;
    for (const key of ["detail", "error", "state"]) if (typeof job[key] === "string" && job[key] !== "") return job[key] as string;
    return "";
  }
  const parts: string[] = [plural(results.length, "suite result", "suite results")];
  const passed = results.reduce((sum, r) => sum + (finiteOr(r.passed, 0) ?? 0), 0);
  const total = results.reduce((sum, r) => sum + (finiteOr(r.total, 0) ?? 0), 0);
  if (total > 0) parts.push(formatPercent(passed / total) + " overall");
  const runs = Math.max(...results.map((r) => finiteOr(r.runs, 0) ?? 0));
  if (runs > 1) parts.push("n=" + runs);
  const depth = results.find((r) => r.targetContextDepth !== undefined && r.targetContextDepth !== null && r.targetContextDepth !== "");
  if (depth) parts.push(toText(depth.targetContextDepth) + " context");
  const hardest = results.find((r) => r.taskSubset === "hardest");
  if (hardest) parts.push("hardest " + toText(hardest.taskSubsetSize) + "/" + toText(hardest.taskOriginalSize ?? hardest.total));
  const drifts = results.map((r) => finiteOrNull(r.durationDriftRatio)).filter((d): d is number => d !== null);
  if (drifts.length > 0) parts.push(formatPercent(Math.max(...drifts)) + " drift");
  if (quarantine !== null) parts.unshift(quarantine);
  return parts.join(" · ");
}

/** Completion (or now) minus start, when both are valid and in order; null otherwise. */
export function elapsedText(job: Record<string, unknown>, now: number): string | null {
  const start = typeof job.startedAt === "string" ? Date.parse(job.startedAt) : NaN;
  const end = typeof job.completedAt === "string" ? Date.parse(job.completedAt) : now;
  if (Number.isNaN(start) || Number.isNaN(end) || end < start) return null;
  return formatDuration(end - start);
}

export type Tone = "green" | "cyan" | "amber" | "red" | "muted";

export function cellTone(cell: Record<string, unknown> | undefined): Tone {
  const total = finiteOr(cell?.total, 0)!;
  const rate = finiteOrNull(cell?.passRate);
  if (cell === undefined || total === 0 || rate === null) return "muted";
  if (rate >= 0.9 && total >= 10) return "green";
  if (rate >= 0.7) return "cyan";
  if (rate >= 0.5) return "amber";
  return "red";
}

export function cellAge(latestRunAt: unknown, now: number): string {
  if (latestRunAt === undefined || latestRunAt === null || latestRunAt === "") return "never";
  const at = typeof latestRunAt === "string" ? Date.parse(latestRunAt) : NaN;
  const age = now - at;
  if (Number.isNaN(age) || age < 0) return "unknown";
  const hours = age / 3_600_000;
  if (hours < 1) return "<1h";
  if (hours < 48) return Math.floor(hours) + "h";
  return Math.floor(hours / 24) + "d";
}

export const rateTone = (rate: number): Tone => (rate >= 0.9 ? "green" : rate >= 0.7 ? "amber" : "red");

export function deltaText(delta: unknown): string {
  const value = finiteOrNull(delta);
  if (value === null) return "n/a";
  return (value >= 0 ? "+" : "-") + formatPercent(Math.abs(value));
}

export function promptGains(raw: Record<string, unknown>): Record<string, unknown>[] {
  const rateOf = (entry: Record<string, unknown>) => finiteOr(isRecord(entry.best) ? entry.best.passRate : undefined, -1)!;
  return recordsOf(raw.promptComparisons)
    .filter((entry) => isRecord(entry.best) && typeof entry.best.promptProfileId === "string" && entry.best.promptProfileId !== "baseline")
    .sort((a, b) => finiteOr(b.delta, -Infinity)! - finiteOr(a.delta, -Infinity)! || rateOf(b) - rateOf(a) || toText(a.modelId).localeCompare(toText(b.modelId)))
    .slice(0, 8);
}

export const frontierLift = (raw: Record<string, unknown>) => recordsOf(raw.frontierComparisons).filter((entry) => isRecord(entry.local) || isRecord(entry.frontier)).slice(0, 6);

export function campaignProgress(campaign: Record<string, unknown>): number {
  const queued = finiteOr(campaign.queuedJobs, 0)!;
  const finished = (finiteOr(campaign.doneJobs, 0) ?? 0) + (finiteOr(campaign.errorJobs, 0) ?? 0);
  return queued > 0 ? Math.min(1, finished / queued) : 1;
}
