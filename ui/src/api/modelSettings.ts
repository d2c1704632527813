// The model settings' local-API calls: each provider's model folders, registration by name,
// provider service health, the model each app's task uses, per-loop runtime settings and
// tool profiles with their create and edit. Records are kept as received.
import { pathSegment, apiRequest } from "./request";
import { incompleteReply, replyFailure } from "./replies";
import { isRecord, recordsOf } from "../lib/readers";

export type ServiceHealth = { id?: unknown; healthy?: unknown };

export type EffectiveChoice = { source?: unknown; modelId?: unknown; runProfile?: unknown; issue?: unknown };
export type AppTask = { task?: unknown; label?: unknown; role?: unknown; roleLabel?: unknown; assigned?: unknown; effective?: unknown };
export type AppEntry = { app?: unknown; label?: unknown; tasks?: unknown };

export type LoopRole = { role?: unknown; label?: unknown };
export type LoopValues = { contextLength?: unknown; kvCacheType?: unknown; gpuLayers?: unknown };
export type LoopSettings = { roles: LoopRole[]; loops: Record<string, unknown> };
export type LoopPatch = { contextLength: number | null; kvCacheType: string | null; gpuLayers: number | null };

export type ToolProfileRecord = {
  id?: unknown;
  label?: unknown;
  description?: unknown;
  toolkit?: unknown;
  instructions?: unknown;
  policy?: unknown;
  source?: unknown;
  enabled?: unknown;
  archived?: unknown;
  digest?: unknown;
};

export type ToolProfileSave = {
  id: string;
  label: string;
  description: string;
  toolkit: string[];
  instructions: string;
  policy: Record<string, unknown>;
};

export const modelSettingsKeys = {
  locations: ["settings", "model-locations"] as const,
  /** The catalog as REZ model settings reads it. */
  rezCatalog: ["settings", "rez-models", "catalog"] as const,
  /** The catalog as App models reads it; reloaded on the catalog-change signal. */
  appCatalog: ["settings", "app-models", "catalog"] as const,
  services: ["settings", "provider-services"] as const,
  apps: ["settings", "app-models"] as const,
  runProfiles: ["settings", "run-profiles"] as const,
  loops: ["settings", "loop-settings"] as const,
  toolProfiles: ["settings", "tool-profiles"] as const,
};

/** One call: a non-2xx reply fails with its text; a 2xx one without what `read` needs fails with its `error`, else the fallback. */
async function call<T>(method: string, path: string, body: unknown, fallback: string, read: (data: Record<string, unknown>) => T | null): Promise<T> {
  const reply = await apiRequest(path, { method, body });
  if (!reply.ok) throw replyFailure(reply, fallback);
  const value = isRecord(reply.data) ? read(reply.data) : null;
  if (value === null) throw incompleteReply(reply.data, fallback);
  return value;
}

/** The folders map: provider id → its folders as texts. */
function asLocations(data: Record<string, unknown>): Record<string, string[]> | null {
  if (!isRecord(data.locations)) return null;
  const out: Record<string, string[]> = {};
  for (const [provider, folders] of Object.entries(data.locations)) {
    out[provider] = Array.isArray(folders) ? folders.filter((folder): folder is string => typeof folder === "string") : [];
  }
  return out;
}

export const fetchModelLocations = () => call("GET", "/api/model-locations", undefined, "Could not load provider model locations.", asLocations);

export const saveModelLocations = (provider: string, paths: string[]) =>
  call("PUT", "/api/model-locations", { provider, paths }, "Could not save provider model locations.", asLocations);

/** Registers a model by name; answers the new model's id. */
export const registerModel = (body: Record<string, unknown>) =>
  call("POST", "/api/models/register", body, "Could not register the model.", (data) => (typeof data.modelId === "string" ? data.modelId : null));

export const fetchProviderServices = () =>
  call("GET", "/api/provider-services/status", undefined, "Could not load REZ model settings.", (data) => (Array.isArray(data.services) ? recordsOf<ServiceHealth>(data.services) : null));

const asApps = (data: Record<string, unknown>) => (Array.isArray(data.apps) ? recordsOf<AppEntry>(data.apps) : null);

export const fetchAppAssignments = () => call("GET", "/api/app-model-assignments", undefined, "Could not load app model assignments.", asApps);

export const saveAppAssignment = (app: string, task: string, modelId: string | null) =>
  call("PUT", "/api/app-model-assignments", { app, task, modelId }, "Could not save the model choice.", asApps);

/** The run profiles to offer; a failed read offers none. */
export async function fetchRunProfileChoices(): Promise<{ id?: unknown; label?: unknown }[]> {
  try {
    return await call("GET", "/api/run-profiles", undefined, "", (data) => (Array.isArray(data.profiles) ? recordsOf<{ id?: unknown; label?: unknown }>(data.profiles) : null));
  } catch {
    return [];
  }
}

function asLoopSettings(data: Record<string, unknown>): LoopSettings | null {
  return Array.isArray(data.roles) ? { roles: recordsOf<LoopRole>(data.roles), loops: isRecord(data.loops) ? data.loops : {} } : null;
}

export const fetchLoopSettings = () => call("GET", "/api/loop-settings", undefined, "Could not load the loop settings.", asLoopSettings);

/** Saves one loop's settings; a null patch clears them. A reply without `loops` is a failure. */
export const saveLoopSettings = (role: string, patch: LoopPatch | null) =>
  call("PUT", "/api/loop-settings", { role, patch }, "Could not save the loop settings.", (data) => (isRecord(data.loops) ? asLoopSettings(data) : null));

export const fetchToolProfiles = () =>
  call("GET", "/api/tool-profiles", undefined, "Could not load the tool profiles.", (data) => (Array.isArray(data.profiles) ? recordsOf<ToolProfileRecord>(data.profiles) : null));

/** Creates a profile, or replaces the one at `editing` (its id). */
export async function saveToolProfile(profile: ToolProfileSave, editing: string | null): Promise<void> {
  const path = editing === null ? "/api/tool-profiles" : "/api/tool-profiles/" + pathSegment(editing);
  const reply = await apiRequest(path, { method: editing === null ? "POST" : "PUT", body: profile });
  if (!reply.ok) throw replyFailure(reply, "The change was not saved.");
}
