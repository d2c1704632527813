// The model laboratory's local-API calls: the lab reply (inventory, evidence, gates, the
// scheduler with its console and campaigns), the local-agent runs, and the lab's actions.
// Every part of the lab reply is read leniently, as the screen always read it: a section that
// is missing or no object reads as empty, so only a reply that is no object fails the load.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { apiCall, wording } from "./request";
import {
  decodeReply,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  numberOrText,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  optionalString,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
  type Decoder,
  objectOrEmpty,
  mapped,
} from "./decode";
import { labSourceList, sourceDrift } from "./modelSources";
import { isRecord } from "../lib/readers";
import { toText } from "../lib/text";

/** Text the screen shows only when the value is truthy: 0, false and "" read as absent. */
const truthyText: Decoder<string | undefined> = leniently((value) => (value ? toText(value) : undefined));

/** A time as milliseconds: absent, null or "" → undefined; text that is no date, or a value of another kind → NaN. */
const moment: Decoder<number | undefined> = leniently((value) =>
  value === undefined || value === null || value === "" ? undefined : typeof value === "string" ? Date.parse(value) : NaN,
);

/** The number of items of a list, whatever they are; not a list → 0. */
const itemCount: Decoder<number> = leniently((value) => (Array.isArray(value) ? value.length : 0));

const suiteResult = object({
  model: text,
  suiteId: text,
  passRate: optionalNumber,
  passed: numberOrText,
  total: numberOrText,
  runs: optionalNumber,
  targetContextDepth: text,
  taskSubset: text,
  taskSubsetSize: text,
  taskOriginalSize: text,
  durationDriftRatio: optionalNumber,
});
export type SuiteResult = Decoded<typeof suiteResult>;

const jobFields = object({
  id: text,
  kind: text,
  state: text,
  detail: text,
  error: text,
  startedAt: optionalString,
  completedAt: optionalString,
  quarantined: optionalBoolean,
  quarantineReasons: textListOrEmpty,
  results: listOfRecordsOrEmpty(suiteResult),
});
/** A lab job: the active one, a queued one, or one of the history; `note` is its first detail, error or state that is text with something in it. */
export type LabJob = Decoded<typeof jobFields> & { note?: string };

export const labJob: Decoder<LabJob> = (value, at) => {
  const fields = jobFields(value, at);
  if (!fields.ok || !isRecord(value)) return fields;
  const note = [value.detail, value.error, value.state].find((entry): entry is string => typeof entry === "string" && entry !== "");
  return { ok: true, value: note === undefined ? fields.value : { ...fields.value, note } };
};

const consoleEntry = object({ id: text, at: optionalString, level: text, message: text });
export type ConsoleEntry = Decoded<typeof consoleEntry>;

const campaign = object({
  id: text,
  state: text,
  request: objectOrEmpty(object({ modelScope: text, provider: truthyText, suiteScope: text, suiteIds: textListOrEmpty, mode: text })),
  queuedJobs: numberOrText,
  doneJobs: optionalNumber,
  errorJobs: numberOrText,
  requestedJobs: text,
  skipped: textListOrEmpty,
  createdAt: optionalString,
});
export type Campaign = Decoded<typeof campaign>;

const scheduler = object({
  enabled: optionalBoolean,
  hourlyScanIntervalMinutes: optionalNumber,
  nightlyDeepHourLocal: optionalNumber,
  nextScanAt: optionalString,
  nextNightlyAt: optionalString,
  activeJob: optionalObject(labJob),
  queue: listOfRecordsOrEmpty(labJob),
  history: listOfRecordsOrEmpty(labJob),
  console: listOfRecordsOrEmpty(consoleEntry),
  campaigns: listOfRecordsOrEmpty(campaign),
  sources: labSourceList,
  sourceDrift,
});
export type Scheduler = Decoded<typeof scheduler>;

const promotion = object({
  modelId: text,
  model: text,
  provider: text,
  state: text,
  roles: textListOrEmpty,
  passRate: optionalNumber,
  measuredTasks: text,
  repeated: optionalBoolean,
  reasons: textListOrEmpty,
});
export type PromotionRecord = Decoded<typeof promotion>;

const suite = object({ suiteId: text, taskCount: optionalNumber, skill: text, capabilityTags: textListOrEmpty });
export type SuiteRecord = Decoded<typeof suite>;

const evidenceCell = object({
  // Matched against the matrix's suite names only when it is text.
  suiteId: optionalString,
  passRate: optionalNumber,
  passed: text,
  total: optionalNumber,
  runs: optionalNumber,
  avgDurationMs: optionalNumber,
  latestRunAt: moment,
});
export type EvidenceCell = Decoded<typeof evidenceCell>;
/** One cell of the evidence matrix as the reply gives it. */
export const evidenceCellOf = (value: unknown): EvidenceCell => decodeReply(value, evidenceCell, "evidence cell");

const evidenceRow = object({ modelId: text, model: text, provider: text, cells: listOfRecordsOrEmpty(evidenceCell) });

const eligibility = object({
  // Matched against a promotion's model only when it is text.
  modelId: optionalString,
  roles: listOfRecordsOrEmpty(object({ role: text, eligible: optionalBoolean, reasons: textListOrEmpty })),
});

const rateOf = object({ passRate: optionalNumber });
const promptComparison = object({
  modelId: text,
  model: text,
  suiteId: text,
  delta: optionalNumber,
  best: optionalObject(object({ promptProfileId: optionalString, passRate: optionalNumber, total: text })),
  baseline: optionalObject(rateOf),
});
export type PromptComparison = Decoded<typeof promptComparison>;

const frontierSide = object({ passRate: optionalNumber, modelId: text });
const frontierComparison = object({
  suiteId: text,
  delta: optionalNumber,
  local: optionalObject(frontierSide),
  frontier: optionalObject(frontierSide),
});
export type FrontierComparison = Decoded<typeof frontierComparison>;

const autonomyGates = object({
  localAutonomy: objectOrEmpty(
    object({
      ready: optionalBoolean,
      satisfiedRoles: textListOrEmpty,
      requiredRoles: textListOrEmpty,
      reasons: textListOrEmpty,
      passRateFloor: optionalNumber,
      minTasksPerRequiredRole: text,
    }),
  ),
  thresholds: objectOrEmpty(object({ frontierMinDelta: optionalNumber, frontierMinPassRate: optionalNumber })),
  frontierEscalation: listOfRecordsOrEmpty(object({ suiteId: text, decision: text, delta: optionalNumber })),
});

const routingPreview = object({
  ready: optionalBoolean,
  profileName: text,
  warnings: textListOrEmpty,
  selectedRoles: listOfRecordsOrEmpty(
    object({ domain: text, contextDepth: text, modelId: text, passRate: optionalNumber, measuredTasks: text }),
  ),
  // Shown as JSON, as it came.
  profile: unknownValue,
});

const scorecard = object({
  model: text,
  provider: text,
  overallPassRate: optionalNumber,
  measuredTasks: text,
  avgDurationMs: optionalNumber,
  roles: textListOrEmpty,
  recommendation: text,
});

/** GET /api/model-lab. */
export const labReply = object({
  inventory: listOfRecordsOrEmpty(
    object({ name: text, provider: text, sizeBytes: optionalNumber, parameterSize: text, quantization: text }),
  ),
  scorecards: listOfRecordsOrEmpty(scorecard),
  promotions: listOfRecordsOrEmpty(promotion),
  benchmarkSuites: listOfRecordsOrEmpty(suite),
  promptProfiles: listOfRecordsOrEmpty(object({ id: text, label: text })),
  scheduler: objectOrEmpty(scheduler),
  matrixProgress: objectOrEmpty(
    object({
      localCompletionRate: optionalNumber,
      localMeasuredCells: text,
      localTotalCells: text,
      localOpenCells: text,
      measuredCells: text,
      totalCells: text,
    }),
  ),
  roleRecommendations: listOfRecordsOrEmpty(
    object({ role: text, modelId: text, passRate: optionalNumber, required: optionalBoolean, promptProfileId: optionalString }),
  ),
  autonomyGates: objectOrEmpty(autonomyGates),
  promptComparisons: listOfRecordsOrEmpty(promptComparison),
  frontierComparisons: listOfRecordsOrEmpty(frontierComparison),
  routingProfilePreview: objectOrEmpty(routingPreview),
  excludedModels: listOfRecordsOrEmpty(object({ modelId: text, reason: text })),
  evidenceMatrix: objectOrEmpty(object({ suites: textListOrEmpty, rows: listOfRecordsOrEmpty(evidenceRow) })),
  roleEligibility: listOfRecordsOrEmpty(eligibility),
});
export type LabReply = Decoded<typeof labReply>;

const agentRun = object({
  runId: text,
  phase: text,
  status: text,
  model: truthyText,
  currentPhase: truthyText,
  toolCalls: optionalNumber,
  verificationStatus: truthyText,
  recoveryCount: optionalNumber,
  stopReason: truthyText,
  checkpointResumeStatus: truthyText,
  checkpointDriftedPaths: itemCount,
  runtimeControls: objectOrEmpty(
    object({ tier: truthyText, contextLength: optionalNumber, maxToolCalls: optionalNumber, exclusiveResidency: optionalBoolean }),
  ),
  evidence: optionalObject(object({ available: optionalBoolean })),
  startedAt: optionalString,
});
export type AgentRun = Decoded<typeof agentRun>;

export const modelLaboratoryKeys = {
  all: ["model-laboratory"] as const,
  lab: ["model-laboratory", "lab"] as const,
  agentRuns: ["model-laboratory", "local-agent-runs"] as const,
};

export const LAB_REFRESH_MS = 5000;

export function fetchLab(signal?: AbortSignal): Promise<LabReply> {
  return apiCall("/api/model-lab", {
    signal,
    decode: labReply,
    fallback: "Failed to load Model Laboratory",
    refused: wording.statusFirst,
  });
}

const agentRunsReply = mapped(object({ runs: listOfRecords(agentRun) }), (reply) => reply.runs);

/** The local-agent runs; null when the reply is not a 2xx list, so the last list stays. */
export function fetchLocalAgentRuns(signal?: AbortSignal): Promise<AgentRun[] | null> {
  return apiCall<AgentRun[] | null>("/api/admin/local-agent/runs", {
    signal,
    decode: agentRunsReply,
    fallback: "Could not load the local-agent runs",
    whenRefused: { value: null },
    malformed: { value: null },
  });
}

/** A lab action: a non-2xx reply fails with its `error` or `detail`, else "HTTP {status}"; a reply that is no object reads as an empty one. */
const labAction = { method: "POST", bodyAsObject: true } as const;

const nothingRead = object({});

/** Saves the automation schedule; a cadence figure that is null is left out, so the server keeps its own. */
export const saveSchedule = (enabled: boolean, intervalMinutes: number | null, nightlyHour: number | null) =>
  apiCall("/api/model-lab/scheduler", {
    ...labAction,
    body: { enabled, hourlyScanIntervalMinutes: intervalMinutes ?? undefined, nightlyDeepHourLocal: nightlyHour ?? undefined },
    decode: nothingRead,
    fallback: "Request failed",
  }).then(() => undefined);
const runLabJob = (body: Record<string, string>) =>
  apiCall("/api/model-lab/run", { ...labAction, body, decode: nothingRead, fallback: "Request failed" }).then(() => undefined);

/** A scan, triage or torture run over the whole inventory. */
export const runLabKind = (kind: "scan" | "triage" | "torture") => runLabJob({ kind });

/** One benchmark of one model on one suite; torture and soak are their own job kinds, every other mode runs as triage. */
export const runBenchmark = (mode: string, modelId: string, suiteId: string) =>
  runLabJob({ kind: mode === "torture" || mode === "soak" ? mode : "triage", mode, modelId, suiteId });

/** What a queued campaign reports: the jobs it queued and, as shown, how many it was asked for. */
export type QueuedCampaign = { n: number; requested: string };

const queuedCampaign = object({ campaign: objectOrEmpty(object({ queuedJobs: itemCount, requestedJobs: text })) });

/** The body of a campaign request, as the planner or a gate builds it. */
export type CampaignRequest = {
  modelScope: string;
  preset: string;
  provider?: string;
  suiteScope: string;
  suiteIds?: string[];
  promptProfileIds: string[];
  mode: string;
  maxJobs: number;
  includeCloud: boolean;
};

export async function queueCampaign(body: CampaignRequest, fallback: string): Promise<QueuedCampaign> {
  const { campaign } = await apiCall("/api/model-lab/campaign", { ...labAction, body, decode: queuedCampaign, fallback });
  return { n: campaign.queuedJobs, requested: campaign.requestedJobs ?? "0" };
}

/** The local-only agentic gate: the agentic suite in role mode with the test-first prompt, one job per local model (1 to 100). */
export const queueAgenticGate = (suiteId: string, localModelCount: number) =>
  queueCampaign(
    {
      modelScope: "all",
      preset: "agentic-qualification",
      suiteScope: "selected",
      suiteIds: [suiteId],
      promptProfileIds: ["test-first"],
      mode: "role",
      maxJobs: Math.min(100, Math.max(1, localModelCount)),
      includeCloud: false,
    },
    "Agentic qualification queue failed",
  );

/** The opt-in frontier oversight comparison over every suite, cloud models included. */
export const queueFrontierCheck = () =>
  queueCampaign(
    {
      modelScope: "all",
      preset: "frontier-overseer",
      suiteScope: "all",
      promptProfileIds: ["judge-review"],
      mode: "role",
      maxJobs: 100,
      includeCloud: true,
    },
    "Frontier oversight queue failed",
  );

/** A diff shown as text; null shows as an empty diff, only an absent one shows none. */
const diffText: Decoder<string | undefined> = leniently((value) => (value === undefined ? undefined : toText(value)));
const routingPromotion = object({ promotion: objectOrEmpty(object({ diff: diffText, profileName: text, applied: optionalBoolean })) });
export type RoutingPromotion = Decoded<typeof routingPromotion>["promotion"];

export async function postRoutingProfile(apply: boolean): Promise<RoutingPromotion> {
  const fallback = "Routing profile promotion failed";
  return (await apiCall("/api/model-lab/routing-profile", { ...labAction, body: { apply }, decode: routingPromotion, fallback })).promotion;
}

const loopSmoke = object({
  readyForLoopPromotion: optionalBoolean,
  judge: optionalObject(object({ accuracy: optionalNumber, passed: text, total: text, avgDurationMs: optionalNumber })),
  reasons: textListOrEmpty,
});
export type LoopSmokeResult = Decoded<typeof loopSmoke>;

export const runLoopSmoke = (workerId: string, judgeId: string): Promise<LoopSmokeResult> =>
  apiCall("/api/model-lab/loop-smoke", { ...labAction, body: { workerId, judgeId }, decode: loopSmoke, fallback: "Loop smoke failed" });

export const modelLaboratoryQueries = {
  lab: queryOptions({ queryKey: modelLaboratoryKeys.lab, queryFn: ({ signal }) => fetchLab(signal) }),
  agentRuns: (queryClient: QueryClient) =>
    queryOptions({
      queryKey: modelLaboratoryKeys.agentRuns,
      // A failed read keeps the previous list.
      queryFn: async ({ signal }) =>
        (await fetchLocalAgentRuns(signal)) ?? queryClient.getQueryData<AgentRun[]>(modelLaboratoryKeys.agentRuns) ?? [],
    }),
};
