// The Profiles workspace's local-API calls: run, sampling, tool and managed-role profiles with
// their lifecycle actions, slot assignments of run profiles, the model catalog's ids, and the
// configuration bundle's export and import.
import { queryOptions } from "@tanstack/react-query";
import { pathSegment, apiCall, wording } from "./request";
import { listOf } from "../lib/readers";
import type { JsonObject } from "../lib/json";
import {
  decodeReply,
  leniently,
  object,
  objectOrEmpty,
  optionalBoolean,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
  type Decoder,
  listUnderKeyOfRecords,
} from "./decode";

// Every kind of profile can be disabled and archived (see LifecycleAction).
const lifecycle = { enabled: optionalBoolean, archived: optionalBoolean };

const runProfile = object({
  id: text,
  label: text,
  modelConfigurationId: text,
  rezMode: text,
  samplingProfileId: text,
  toolProfileId: text,
  ...lifecycle,
});
export type RunProfile = Decoded<typeof runProfile>;

// A sampling profile's settings are shown as JSON and edited as JSON, so they stay as they came.
const samplingProfile = object({
  id: text,
  label: text,
  settings: unknownValue,
  builtin: optionalBoolean,
  ...lifecycle,
});
export type SamplingProfile = Decoded<typeof samplingProfile>;
const toolProfile = object({ id: text, label: text, source: text, ...lifecycle });
export type ToolProfile = Decoded<typeof toolProfile>;
const managedRoleProfile = object({
  id: text,
  role: text,
  provider: text,
  model: text,
  ...lifecycle,
});
export type ManagedRoleProfile = Decoded<typeof managedRoleProfile>;
const assignment = object({ slot: text, runProfileId: text });
export type Assignment = Decoded<typeof assignment>;
const catalogModel = object({ id: text });
export type CatalogModel = Decoded<typeof catalogModel>;

/** What "Save run profile" sends. */
export type RunProfileSave = {
  id: string;
  label: string;
  modelConfigurationId: string;
  rezMode: string;
  samplingProfileId?: string;
  toolProfileId?: string;
};

export type LifecycleAction = "enable" | "disable" | "archive" | "restore";

/** The record kinds that have lifecycle actions, by their collection path. */
export type LifecycleKind = "run-profiles" | "model-sampling-profiles" | "tool-profiles" | "managed-role-profiles";

export type ImportRequest = {
  bundle: unknown;
  apply: boolean;
  replaceConflicts: boolean;
  endpointMappings: JsonObject;
  artifactPathMappings: JsonObject;
};

export const profilesKeys = {
  all: ["profiles"] as const,
  runProfiles: ["profiles", "run"] as const,
  samplingProfiles: ["profiles", "sampling"] as const,
  toolProfiles: ["profiles", "tools"] as const,
  managedRoles: ["profiles", "managed-roles"] as const,
  assignments: ["profiles", "assignments"] as const,
  catalog: ["models", "catalog"] as const,
};

// The workspace's calls: a refusal reads as its `error`, else "HTTP {status}", else the browser's reason.
const profilesCall = { decode: unknownValue, fallback: "Request failed", refused: wording.http };

async function fetchList<T>(path: string, key: string, item: Decoder<T>, what: string, signal?: AbortSignal): Promise<T[]> {
  return apiCall(path, { ...profilesCall, signal, decode: listUnderKeyOfRecords(key, item), malformed: { expectedForm: what } });
}

export const fetchRunProfiles = (signal?: AbortSignal) => fetchList("/api/run-profiles", "profiles", runProfile, "run profiles", signal);
export const fetchSamplingProfiles = (signal?: AbortSignal) =>
  fetchList("/api/model-sampling-profiles", "profiles", samplingProfile, "sampling profiles", signal);
export const fetchToolProfiles = (signal?: AbortSignal) =>
  fetchList("/api/tool-profiles", "profiles", toolProfile, "tool profiles", signal);
export const fetchManagedRoles = (signal?: AbortSignal) =>
  fetchList("/api/managed-role-profiles", "profiles", managedRoleProfile, "managed role profiles", signal);
export const fetchAssignments = (signal?: AbortSignal) =>
  fetchList("/api/run-profile-assignments", "assignments", assignment, "assignments", signal);
export const fetchCatalogModels = (signal?: AbortSignal) =>
  fetchList("/api/models/catalog", "models", catalogModel, "model catalog", signal);

export async function saveRunProfile(profile: RunProfileSave): Promise<void> {
  await apiCall("/api/run-profiles/" + pathSegment(profile.id), { ...profilesCall, method: "PUT", body: profile });
}

export async function saveSamplingProfile(id: string, label: string, settings: JsonObject): Promise<void> {
  await apiCall("/api/model-sampling-profiles/" + pathSegment(id), { ...profilesCall, method: "PUT", body: { label, settings } });
}

export async function setLifecycle(kind: LifecycleKind, id: string, action: LifecycleAction): Promise<void> {
  await apiCall("/api/" + kind + "/" + pathSegment(id) + "/lifecycle", { ...profilesCall, method: "PUT", body: { action } });
}

/** Assigns a run profile to a slot; null clears the slot. */
export async function assignSlot(slot: string, runProfileId: string | null): Promise<void> {
  await apiCall("/api/run-profile-assignments", { ...profilesCall, method: "PUT", body: { slot, runProfileId } });
}

/** The bundle as exported; fetched with the token so the desktop window can save it. */
export async function fetchConfigurationBundle(): Promise<unknown> {
  return apiCall("/api/configuration-bundle", { ...profilesCall, refused: wording.statusFirst });
}

// An import's answer is shown whole as JSON; the screen reads only whether it was a preview,
// its conflicts (kept as they came) and its errors. Anything but an object reads as an empty one.
const importReply = objectOrEmpty(object({ dryRun: optionalBoolean, conflicts: leniently(listOf), errors: textListOrEmpty }));

export type ImportResult = { dryRun: boolean; conflicts: unknown[]; errors: string[]; raw: unknown };

export function importResult(raw: unknown): ImportResult {
  const reply = decodeReply(raw, importReply, "import");
  return { dryRun: reply.dryRun === true, conflicts: reply.conflicts, errors: reply.errors, raw };
}

export async function importConfigurationBundle(request: ImportRequest): Promise<ImportResult> {
  return importResult(await apiCall("/api/configuration-bundle/import", { ...profilesCall, method: "POST", body: request }));
}

export const profilesQueries = {
  toolProfiles: queryOptions({ queryKey: profilesKeys.toolProfiles, queryFn: ({ signal }) => fetchToolProfiles(signal) }),
  managedRoles: queryOptions({ queryKey: profilesKeys.managedRoles, queryFn: ({ signal }) => fetchManagedRoles(signal) }),
  runProfiles: queryOptions({ queryKey: profilesKeys.runProfiles, queryFn: ({ signal }) => fetchRunProfiles(signal) }),
  samplingProfiles: queryOptions({ queryKey: profilesKeys.samplingProfiles, queryFn: ({ signal }) => fetchSamplingProfiles(signal) }),
  catalog: queryOptions({ queryKey: profilesKeys.catalog, queryFn: ({ signal }) => fetchCatalogModels(signal) }),
  assignments: queryOptions({ queryKey: profilesKeys.assignments, queryFn: ({ signal }) => fetchAssignments(signal) }),
};
