// The pure rules of the model laboratory over its decoded reply: promotions and suites with
// their defaults, campaign planning, job summaries, evidence colours and ages, and the comparison lists.
import type {
  Campaign,
  CampaignRequest,
  EvidenceCell,
  FrontierComparison,
  LabJob,
  LabReply,
  PromotionRecord,
  PromptComparison,
  SuiteRecord,
} from "../../../api/modelLaboratory";
import { formatDuration, formatPercent } from "../../../lib/format";

export const LOCAL_PROVIDERS = new Set(["ollama", "lm-studio", "llama-server"]);

/** A model's promotion, its names and state filled in; the evidence figures as the reply gave them. */
export type Promotion = Omit<PromotionRecord, "modelId" | "model" | "provider" | "state"> & {
  modelId: string;
  model: string;
  provider: string;
  state: string;
};
export type Suite = { suiteId: string; taskCount: number; skill: string; tags: string[] };

export function promotionsOf(lab: LabReply): Promotion[] {
  return lab.promotions.map((entry) => ({
    ...entry,
    modelId: entry.modelId ?? "",
    model: entry.model ?? entry.modelId ?? "",
    provider: entry.provider ?? "",
    state: entry.state ?? "unmeasured",
  }));
}

export function suitesOf(lab: LabReply): Suite[] {
  return lab.benchmarkSuites.map((entry: SuiteRecord) => ({
    suiteId: entry.suiteId ?? "",
    taskCount: entry.taskCount ?? 0,
    skill: entry.skill ?? "",
    tags: entry.capabilityTags,
  }));
}

export const localModels = (promotions: Promotion[]) => promotions.filter((p) => p.state !== "excluded" && LOCAL_PROVIDERS.has(p.provider));
export const frontierModels = (promotions: Promotion[]) =>
  promotions.filter((p) => p.state !== "excluded" && !LOCAL_PROVIDERS.has(p.provider));

export const isAgenticSuite = (suite: Suite) =>
  suite.skill === "agentic-coding-loop" || suite.suiteId === "agentic-loop" || suite.tags.includes("agentic");
export const isOversightSuite = (suite: Suite) =>
  isAgenticSuite(suite) ||
  ["reasoning-plan", "judge-review", "bugfix"].includes(suite.skill) ||
  ["reasoning", "reasoning-qa", "bugfix", "ts-lib-file"].includes(suite.suiteId);

/** The benchmark modes a launcher offers. */
export const LAB_MODES = ["triage", "torture", "soak", "repeat", "role"];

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

export type CampaignPlan = {
  models: Promotion[];
  suites: Suite[];
  multiplier: number;
  planned: number;
  submitted: number;
  maxJobs: number | null;
};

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

export function campaignBody(choice: CampaignChoice, promptProfileIds: string[], maxJobs: number): CampaignRequest {
  return {
    modelScope: choice.modelScope,
    preset: choice.preset,
    ...(choice.modelScope === "provider" ? { provider: choice.provider } : {}),
    suiteScope: choice.suiteScope,
    ...(choice.suiteScope === "selected" ? { suiteIds: [choice.suiteId] } : {}),
    promptProfileIds: choice.preset === "prompt-ab" ? promptProfileIds : [choice.promptProfileId],
    mode: choice.mode,
    maxJobs,
    includeCloud: choice.includeCloud,
  };
}

const plural = (n: number, one: string, many: string) => n + " " + (n === 1 ? one : many);
export const jobsWord = plural;

/** The summary line of a lab job. */
export function jobSummary(job: LabJob): string {
  const results = job.results;
  const quarantine = job.quarantined === true ? "quarantined · " + job.quarantineReasons.join(", ") : null;
  if (results.length === 0) {
    if (quarantine !== null) return quarantine;
    return job.note ?? "";
  }
  const parts: string[] = [plural(results.length, "suite result", "suite results")];
  const passed = results.reduce((sum, r) => sum + countOf(r.passed), 0);
  const total = results.reduce((sum, r) => sum + countOf(r.total), 0);
  if (total > 0) parts.push(formatPercent(passed / total) + " overall");
  const runs = Math.max(...results.map((r) => r.runs ?? 0));
  if (runs > 1) parts.push("n=" + runs);
  const depth = results.find((r) => r.targetContextDepth !== undefined && r.targetContextDepth !== "");
  if (depth) parts.push(depth.targetContextDepth + " context");
  const hardest = results.find((r) => r.taskSubset === "hardest");
  if (hardest) parts.push("hardest " + (hardest.taskSubsetSize ?? "") + "/" + (hardest.taskOriginalSize ?? hardest.total ?? ""));
  const drifts = results.map((r) => r.durationDriftRatio).filter((d): d is number => d !== undefined);
  if (drifts.length > 0) parts.push(formatPercent(Math.max(...drifts)) + " drift");
  if (quarantine !== null) parts.unshift(quarantine);
  return parts.join(" · ");
}

/** Completion (or now) minus start, when both are valid and in order; null otherwise. */
export function elapsedText(job: Pick<LabJob, "startedAt" | "completedAt">, now: number): string | null {
  const start = job.startedAt !== undefined ? Date.parse(job.startedAt) : NaN;
  const end = job.completedAt !== undefined ? Date.parse(job.completedAt) : now;
  if (Number.isNaN(start) || Number.isNaN(end) || end < start) return null;
  return formatDuration(end - start);
}

export type Tone = "green" | "cyan" | "amber" | "red" | "muted";

export function cellTone(cell: EvidenceCell | undefined): Tone {
  const total = cell?.total ?? 0;
  const rate = cell?.passRate;
  if (cell === undefined || total === 0 || rate === undefined) return "muted";
  if (rate >= 0.9 && total >= 10) return "green";
  if (rate >= 0.7) return "cyan";
  if (rate >= 0.5) return "amber";
  return "red";
}

/** How long ago the cell last ran: "never" without a time, "unknown" for one that is no date or lies ahead. */
export function cellAge(cell: EvidenceCell, now: number): string {
  if (cell.latestRunAt === undefined) return "never";
  const age = now - cell.latestRunAt;
  if (Number.isNaN(age) || age < 0) return "unknown";
  const hours = age / 3_600_000;
  if (hours < 1) return "<1h";
  if (hours < 48) return Math.floor(hours) + "h";
  return Math.floor(hours / 24) + "d";
}

export const rateTone = (rate: number): Tone => (rate >= 0.9 ? "green" : rate >= 0.7 ? "amber" : "red");

export function deltaText(delta: number | undefined): string {
  if (delta === undefined) return "n/a";
  return (delta >= 0 ? "+" : "-") + formatPercent(Math.abs(delta));
}

/** The prompt comparisons whose best profile is not the baseline, largest gain first, at most 8. */
export function promptGains(comparisons: PromptComparison[]): PromptComparison[] {
  const rateOf = (entry: PromptComparison) => entry.best?.passRate ?? -1;
  return comparisons
    .filter((entry) => entry.best?.promptProfileId !== undefined && entry.best.promptProfileId !== "baseline")
    .sort(
      (a, b) =>
        (b.delta ?? -Infinity) - (a.delta ?? -Infinity) || rateOf(b) - rateOf(a) || (a.modelId ?? "").localeCompare(b.modelId ?? ""),
    )
    .slice(0, 8);
}

export const frontierLift = (comparisons: FrontierComparison[]) =>
  comparisons.filter((entry) => entry.local !== undefined || entry.frontier !== undefined).slice(0, 6);

const countOf = (value: number | string | undefined) => (typeof value === "number" ? value : 0);

/** The campaign's jobs that are done or failed. */
export const finishedJobs = (campaign: Campaign) => (campaign.doneJobs ?? 0) + countOf(campaign.errorJobs);

export function campaignProgress(campaign: Campaign): number {
  const queued = countOf(campaign.queuedJobs);
  return queued > 0 ? Math.min(1, finishedJobs(campaign) / queued) : 1;
}
