// The Profiles workspace's local-API calls: run, sampling, tool and managed-role profiles with
// their lifecycle actions, slot assignments of run profiles, the model catalog's ids, and the
// configuration bundle's export and import.
import { apiRequest, pathSegment, type ApiRequestInit } from "./request";
import { isRecord, recordList } from "../lib/readers";

export type RunProfile = {
  id?: unknown;
  label?: unknown;
  modelConfigurationId?: unknown;
  rezMode?: unknown;
  samplingProfileId?: unknown;
  toolProfileId?: unknown;
  enabled?: unknown;
  archived?: unknown;
};

export type SamplingProfile = { id?: unknown; label?: unknown; settings?: unknown; builtin?: unknown; enabled?: unknown; archived?: unknown };
export type ToolProfile = { id?: unknown; label?: unknown; source?: unknown; enabled?: unknown; archived?: unknown };
export type ManagedRoleProfile = { id?: unknown; role?: unknown; provider?: unknown; model?: unknown; enabled?: unknown; archived?: unknown };
export type Assignment = { slot?: unknown; runProfileId?: unknown };
export type CatalogModel = { id?: unknown };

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
  endpointMappings: Record<string, unknown>;
  artifactPathMappings: Record<string, unknown>;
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

/** The one JSON call of the workspace: never cached; a non-2xx reply fails with its `error`, else "HTTP {status}". */
export async function profilesJson(path: string, init: ApiRequestInit = {}): Promise<unknown> {
  const reply = await apiRequest(path, init);
  if (reply.status === 0) throw new Error(reply.failure ?? "Request failed");
  if (!reply.ok) {
    const error = isRecord(reply.data) ? reply.data.error : undefined;
    throw new Error(typeof error === "string" && error.trim() !== "" ? error : "HTTP " + reply.status);
  }
  return reply.data;
}

async function listOf<T>(path: string, key: string, signal?: AbortSignal): Promise<T[]> {
  const data = await profilesJson(path, { signal });
  const list = isRecord(data) ? recordList<T>(data[key], "") : null;
  if (list === null) throw new Error("The reply holds no " + key + " list");
  return list;
}

export const fetchRunProfiles = (signal?: AbortSignal) => listOf<RunProfile>("/api/run-profiles", "profiles", signal);
export const fetchSamplingProfiles = (signal?: AbortSignal) => listOf<SamplingProfile>("/api/model-sampling-profiles", "profiles", signal);
export const fetchToolProfiles = (signal?: AbortSignal) => listOf<ToolProfile>("/api/tool-profiles", "profiles", signal);
export const fetchManagedRoles = (signal?: AbortSignal) => listOf<ManagedRoleProfile>("/api/managed-role-profiles", "profiles", signal);
export const fetchAssignments = (signal?: AbortSignal) => listOf<Assignment>("/api/run-profile-assignments", "assignments", signal);
export const fetchCatalogModels = (signal?: AbortSignal) => listOf<CatalogModel>("/api/models/catalog", "models", signal);

export async function saveRunProfile(profile: RunProfileSave): Promise<void> {
  await profilesJson("/api/run-profiles/" + pathSegment(profile.id), { method: "PUT", body: profile });
}

export async function saveSamplingProfile(id: string, label: string, settings: Record<string, unknown>): Promise<void> {
  await profilesJson("/api/model-sampling-profiles/" + pathSegment(id), { method: "PUT", body: { label, settings } });
}

export async function setLifecycle(kind: LifecycleKind, id: string, action: LifecycleAction): Promise<void> {
  await profilesJson("/api/" + kind + "/" + pathSegment(id) + "/lifecycle", { method: "PUT", body: { action } });
}

/** Assigns a run profile to a slot; null clears the slot. */
export async function assignSlot(slot: string, runProfileId: string | null): Promise<void> {
  await profilesJson("/api/run-profile-assignments", { method: "PUT", body: { slot, runProfileId } });
}

/** The bundle as exported; fetched with the token so the desktop window can save it. */
export async function fetchConfigurationBundle(): Promise<unknown> {
  const reply = await apiRequest("/api/configuration-bundle");
  if (!reply.ok) throw new Error(reply.status > 0 ? "HTTP " + reply.status : (reply.failure ?? "Request failed"));
  return reply.data;
}

export async function importConfigurationBundle(request: ImportRequest): Promise<unknown> {
  return profilesJson("/api/configuration-bundle/import", { method: "POST", body: request });
}
