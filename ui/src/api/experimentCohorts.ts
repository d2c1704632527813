// The experiment registry and scheduler calls: datasets, templates, taxonomies and cohorts
// (register, inspect, preflight and dispatch), and the scheduler's jobs, windows, plan,
// ladders and promotions.
import { queryOptions } from "@tanstack/react-query";
import { apiCall, pathSegment, wording, type CallOptions } from "./request";
import {
  leniently,
  listOfRecordsOrEmpty,
  listReplyOfRecords,
  numberOrText,
  object,
  optionalBoolean,
  orElse,
  text,
  type Decoded,
  type Decoder,
  objectOrEmpty,
  unknownValue,
} from "./decode";
import { isRecord } from "../lib/readers";
import type { JsonObject } from "../lib/json";

const dataset = object({ datasetId: text, version: text, suiteId: text, caseCount: text, contentHash: text });
export type Dataset = Decoded<typeof dataset>;
const datasetCase = object({ caseId: text, taskClass: text });
export type DatasetCase = Decoded<typeof datasetCase>;
// A template's id and version go back in a cohort's arms as they came (a number stays one).
const template = object({
  templateId: numberOrText,
  version: numberOrText,
  suiteId: text,
  datasetId: text,
  datasetVersion: text,
  profileId: text,
  adapterId: text,
  evaluatorId: text,
});
export type Template = Decoded<typeof template>;
const taxonomy = object({ taxonomyId: text, version: text, caseCount: text });
export type Taxonomy = Decoded<typeof taxonomy>;
const taxonomyCase = object({ caseId: text, taskFamily: text, codingLevel: text });
export type TaxonomyCase = Decoded<typeof taxonomyCase>;
/** How many runs a cohort's definition expects: its `expectedRuns` list's length, else 0. */
const expectedRunCount: Decoder<number> = (value) => ({
  ok: true,
  value: isRecord(value) && Array.isArray(value.expectedRuns) ? value.expectedRuns.length : 0,
});
const cohort = object({ cohortId: text, suiteId: text, definition: expectedRunCount, createdAt: text });
export type Cohort = Decoded<typeof cohort>;

const scheduleJob = object({ id: text, kind: text, state: text, windowId: text, priority: text, attempt: text });
export type ScheduleJob = Decoded<typeof scheduleJob>;
const idText = leniently(stringOrNumberText);
const scheduleWindow = object({
  id: idText,
  name: idText,
  startLocal: idText,
  endLocal: idText,
  lanePolicy: idText,
  enabled: orElse(optionalBoolean, false),
});
export type ScheduleWindow = Decoded<typeof scheduleWindow>;
/** The ids the plan runs, those with an id. */
const plannedIds = leniently((value) => (Array.isArray(value) ? value.map(stringOrNumberText).filter((id) => id !== "") : []));
const schedulePlan = objectOrEmpty(object({ run: plannedIds, deferred: listOfRecordsOrEmpty(object({ id: idText, reason: idText })) }));
export type SchedulePlan = Decoded<typeof schedulePlan>;
const ladder = object({ ladderId: text, label: text });
export type Ladder = Decoded<typeof ladder>;
const promotion = object({ promotionId: text, role: text, fromProfileId: text, toProfileId: text, state: text });
export type Promotion = Decoded<typeof promotion>;

export const CASE_PAGE = 1000;
export const CASE_LIMIT = 100_000;

/** Ids and names as the registry gives them: text, or a number written out; else "". */
function stringOrNumberText(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

/** "{id}@{version}": the key a registry record is chosen by. */
export function versionKey(id: string | number | undefined, version: string | number | undefined): string {
  return `${stringOrNumberText(id)}@${stringOrNumberText(version)}`;
}

/** A chosen key's two parts, split at the last "@" so an id may hold one. */
export function splitVersionKey(key: string): [string, string] {
  const at = key.lastIndexOf("@");
  return at < 0 ? [key, ""] : [key.slice(0, at), key.slice(at + 1)];
}

// A registry list is the list itself or the list under its key, and a reply of another shape
// lists nothing. A registry read refused names its status alone; a refused write is the reply's
// `error`, else the write's own sentence with the status.
const registryRead = {
  decode: unknownValue,
  fallback: "Request failed",
  refused: wording.statusOnly,
  malformed: { value: [] },
} satisfies CallOptions<unknown>;
const registryWrite = { decode: unknownValue, method: "POST", refused: wording.fallbackStatus } satisfies Partial<CallOptions<unknown>>;

export const cohortKeys = {
  all: ["experiments", "registry"] as const,
  datasets: ["experiments", "registry", "datasets"] as const,
  templates: ["experiments", "registry", "templates"] as const,
  cohorts: ["experiments", "registry", "cohorts"] as const,
  cohort: (cohortId: string) => ["experiments", "registry", "cohorts", cohortId] as const,
  cases: (datasetKey: string) => ["experiments", "registry", "cases", datasetKey] as const,
  taxonomies: (datasetKey: string) => ["experiments", "registry", "taxonomies", datasetKey] as const,
  taxonomyCases: (taxonomyKey: string) => ["experiments", "registry", "taxonomy-cases", taxonomyKey] as const,
};

export const fetchDatasets = (signal?: AbortSignal) =>
  apiCall("/api/v1/experiments/datasets", { ...registryRead, decode: listReplyOfRecords("datasets", dataset), signal });
export const fetchTemplates = (signal?: AbortSignal) =>
  apiCall("/api/v1/experiments/templates", { ...registryRead, decode: listReplyOfRecords("templates", template), signal });
export const fetchCohorts = (signal?: AbortSignal) =>
  apiCall("/api/v1/experiments/cohorts", { ...registryRead, decode: listReplyOfRecords("cohorts", cohort), signal });

export async function fetchCohort(cohortId: string, signal?: AbortSignal): Promise<CohortReceipt> {
  return apiCall("/api/v1/experiments/cohorts/" + pathSegment(cohortId), { ...registryRead, signal });
}

/** All cases of a dataset, in pages, refusing more than the authoring limit. */
export async function fetchAllCases(datasetId: string, version: string, signal?: AbortSignal): Promise<DatasetCase[]> {
  const base = `/api/v1/experiments/datasets/${pathSegment(datasetId)}/${pathSegment(version)}/cases?`;
  const cases: DatasetCase[] = [];
  for (;;) {
    const query = new URLSearchParams({ limit: String(CASE_PAGE), offset: String(cases.length) });
    const page = await apiCall(base + query.toString(), { ...registryRead, decode: listReplyOfRecords("cases", datasetCase), signal });
    cases.push(...page);
    if (page.length < CASE_PAGE) return cases;
    if (cases.length >= CASE_LIMIT) throw new Error(`Dataset exceeds the UI authoring limit of ${CASE_LIMIT} cases`);
  }
}

export async function fetchTaxonomies(datasetId: string, datasetVersion: string, signal?: AbortSignal): Promise<Taxonomy[]> {
  const query = new URLSearchParams({ datasetId, datasetVersion });
  return apiCall("/api/v1/experiments/taxonomies?" + query.toString(), {
    ...registryRead,
    decode: listReplyOfRecords("taxonomies", taxonomy),
    signal,
  });
}

export async function fetchTaxonomyCases(taxonomyId: string, version: string, signal?: AbortSignal): Promise<TaxonomyCase[]> {
  const path = `/api/v1/experiments/taxonomies/${pathSegment(taxonomyId)}/${pathSegment(version)}/cases`;
  return apiCall(path, { ...registryRead, decode: listReplyOfRecords("cases", taxonomyCase), signal });
}

export interface TaxonomyRegistration {
  taxonomyId: string;
  version: string;
  datasetId: string;
  datasetVersion: string;
  classifications: { caseId: string; taskFamily: string; codingLevel?: string }[];
}

export const registerTaxonomy = (body: TaxonomyRegistration) =>
  apiCall("/api/v1/experiments/taxonomies", { ...registryWrite, body, fallback: "Taxonomy registration failed" });
/** A cohort to register: its arms by template (id and version as the template gave them), and its cases by one way of choosing. */
export interface CohortRegistration {
  cohortId: string;
  runIdPrefix: string;
  evidenceClass: string;
  arms: { armId: string; templateId?: string | number; templateVersion?: string | number }[];
  pairId?: string;
  factorId?: string;
  calibrationId?: string;
  caseIds?: string[];
  taskClasses?: string[];
  taxonomyId?: string;
  taxonomyVersion?: string;
  taskFamilies?: string[];
  codingLevels?: string[];
  taxonomyCaseIds?: string[];
}

/** What the server answers to a registration or a dispatch, and a cohort's stored record: shown as JSON, as it came. */
export type CohortReceipt = unknown;

export const registerCohort = (body: CohortRegistration) =>
  apiCall("/api/v1/experiments/cohorts", { ...registryWrite, body, fallback: "Cohort registration failed" });
export const dispatchCohort = (cohortId: string) =>
  apiCall("/api/v1/experiments/cohorts/" + pathSegment(cohortId) + "/dispatch", {
    ...registryWrite,
    body: { execute: true },
    fallback: "Cohort dispatch failed",
  });

// The scheduler's calls: a refusal is the reply's `error`, else "Request failed ({status})", with
// 0 when no answer came; a list of another shape lists nothing, as the registry's do.
const SCHEDULE = "/api/v1/schedule/";
const scheduleCall = { ...registryRead, refused: wording.requestFailedStatus } satisfies CallOptions<unknown>;

export const scheduleKeys = {
  all: ["experiments", "schedule"] as const,
};

export interface ScheduleState {
  jobs: ScheduleJob[];
  windows: ScheduleWindow[];
  plan: SchedulePlan;
  ladders: Ladder[];
  promotions: Promotion[];
}

/** The jobs, windows and plan in parallel, then the ladders and promotions in parallel. */
export async function fetchSchedule(signal?: AbortSignal): Promise<ScheduleState> {
  const [jobs, windows, plan] = await Promise.all([
    apiCall(SCHEDULE + "jobs", { ...scheduleCall, decode: listReplyOfRecords("jobs", scheduleJob), signal }),
    apiCall(SCHEDULE + "windows", { ...scheduleCall, decode: listReplyOfRecords("windows", scheduleWindow), signal }),
    // Every field is read leniently: the plan always decodes.
    apiCall(SCHEDULE + "plan", { ...scheduleCall, decode: schedulePlan, malformed: { value: { run: [], deferred: [] } }, signal }),
  ]);
  const [ladders, promotions] = await Promise.all([
    apiCall(SCHEDULE + "ladders", { ...scheduleCall, decode: listReplyOfRecords("ladders", ladder), signal }),
    apiCall(SCHEDULE + "promotions", { ...scheduleCall, decode: listReplyOfRecords("promotions", promotion), signal }),
  ]);
  return { jobs, windows, plan, ladders, promotions };
}

export const saveWindow = (window: ScheduleWindow) =>
  apiCall(SCHEDULE + "windows/" + pathSegment(window.id), { ...scheduleCall, method: "PUT", body: window });
export const cancelJob = (id: string) =>
  apiCall(SCHEDULE + "jobs/" + pathSegment(id) + "/cancel", { ...scheduleCall, method: "POST", body: {} });
export const decidePromotion = (promotionId: string, action: "apply" | "reject" | "revert") =>
  apiCall(SCHEDULE + "promotions/" + pathSegment(promotionId) + "/" + action, { ...scheduleCall, method: "POST", body: {} });
export const runLadder = (body: { ladderId: string; profileId: string; label: string }) =>
  apiCall(SCHEDULE + "ladders/run", { ...scheduleCall, method: "POST", body });
/** A job to queue; `payload` is the fields the user wrote as JSON. */
export interface QueuedJob {
  id: string;
  kind: string;
  payload: JsonObject;
  windowId?: string;
  priority: number;
  estimatedMinutes?: number;
}
export const queueJob = (body: QueuedJob) => apiCall(SCHEDULE + "jobs", { ...scheduleCall, method: "POST", body });

export const cohortQueries = {
  datasets: queryOptions({ queryKey: cohortKeys.datasets, queryFn: ({ signal }) => fetchDatasets(signal) }),
  templates: queryOptions({ queryKey: cohortKeys.templates, queryFn: ({ signal }) => fetchTemplates(signal) }),
  cohorts: queryOptions({ queryKey: cohortKeys.cohorts, queryFn: ({ signal }) => fetchCohorts(signal) }),
  cases: (datasetKey: string) =>
    queryOptions({
      queryKey: cohortKeys.cases(datasetKey),
      queryFn: ({ signal }) => fetchAllCases(...splitVersionKey(datasetKey), signal),
    }),
  taxonomies: (datasetKey: string) =>
    queryOptions({
      queryKey: cohortKeys.taxonomies(datasetKey),
      queryFn: ({ signal }) => fetchTaxonomies(...splitVersionKey(datasetKey), signal),
    }),
  taxonomyCases: (taxonomyKey: string) =>
    queryOptions({
      queryKey: cohortKeys.taxonomyCases(taxonomyKey),
      queryFn: ({ signal }) => fetchTaxonomyCases(...splitVersionKey(taxonomyKey), signal),
    }),
  cohort: (cohortId: string) =>
    queryOptions({ queryKey: cohortKeys.cohort(cohortId), queryFn: ({ signal }) => fetchCohort(cohortId, signal) }),
};

export const scheduleQueries = {
  all: queryOptions({ queryKey: scheduleKeys.all, queryFn: ({ signal }) => fetchSchedule(signal) }),
};
