// The model settings' local-API calls: each provider's model folders, registration by name,
// provider service health, the model each app's task uses, per-loop runtime settings and
// tool profiles with their create and edit. Replies are decoded here into typed values.
import { pathSegment, apiRequest } from "./request";
import {
  optionalObject,
  listOfRecords,
  listOfRecordsOrEmpty,
  mapOf,
  object,
  optionalBoolean,
  orElse,
  string,
  text,
  textListOrEmpty,
  type Decoded,
  type Decoder,
} from "./decode";
import { decodedReply, replyFailure } from "./replies";
import { isRecord } from "../lib/readers";

const serviceHealth = object({ id: text, healthy: optionalBoolean });
export type ServiceHealth = Decoded<typeof serviceHealth>;

const effectiveChoice = object({ source: text, modelId: text, runProfile: optionalObject(object({ id: text })), issue: text });
export type EffectiveChoice = Decoded<typeof effectiveChoice>;
const appTask = object({
  task: text,
  label: text,
  role: text,
  roleLabel: text,
  assigned: text,
  effective: optionalObject(effectiveChoice),
});
export type AppTask = Decoded<typeof appTask>;
const appEntry = object({ app: text, label: text, tasks: listOfRecordsOrEmpty(appTask) });
export type AppEntry = Decoded<typeof appEntry>;
const appsReply = object({ apps: listOfRecords(appEntry) });

const loopRole = object({ role: text, label: text });
export type LoopRole = Decoded<typeof loopRole>;
/** A loop's stored values as the fields show them; a loop that is not an object has none. */
const storedLoop = object({ contextLength: text, kvCacheType: text, gpuLayers: text });
export type LoopValues = Decoded<typeof storedLoop>;
const loopValues = orElse(optionalObject(storedLoop), {} as LoopValues);
const loopSettings = object({
  roles: listOfRecords(loopRole),
  loops: orElse(optionalObject(mapOf(loopValues)), {} as Record<string, LoopValues>),
});
export type LoopSettings = Decoded<typeof loopSettings>;
export type LoopPatch = { contextLength: number | null; kvCacheType: string | null; gpuLayers: number | null };

/** Texts with something in them: empty entries are no tool. */
const toolNames: Decoder<string[]> = (value, at) => {
  const names = textListOrEmpty(value, at);
  return names.ok ? { ok: true, value: names.value.filter((name) => name !== "") } : names;
};

/** The policy a profile's host keeps: its allowed tools read apart from the other fields, which go back as they came. */
const toolPolicy: Decoder<{ allowedTools: string[]; rest: Record<string, unknown> }> = (value, at) => {
  const { allowedTools, ...rest } = isRecord(value) ? value : {};
  const allowed = toolNames(allowedTools, at + ".allowedTools");
  return allowed.ok ? { ok: true, value: { allowedTools: allowed.value, rest } } : allowed;
};

const toolProfile = object({
  id: text,
  label: text,
  description: text,
  toolkit: toolNames,
  instructions: text,
  policy: toolPolicy,
  source: text,
  enabled: optionalBoolean,
  archived: optionalBoolean,
  digest: text,
});
export type ToolProfileRecord = Decoded<typeof toolProfile>;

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

/** One call: a non-2xx reply fails with its text; a 2xx one that does not decode fails with its `error`, else naming what was wrong. */
async function call<T>(method: string, path: string, body: unknown, fallback: string, decoder: Decoder<T>): Promise<T> {
  const reply = await apiRequest(path, { method, body });
  if (!reply.ok) throw replyFailure(reply, fallback);
  return decodedReply(reply.data, decoder, fallback);
}

/** The folders map: provider id → its folders (texts only). */
const folders: Decoder<string[]> = (value) => ({
  ok: true,
  value: Array.isArray(value) ? value.filter((folder): folder is string => typeof folder === "string") : [],
});
const locationsReply = object({ locations: mapOf(folders) });
const locationsOf = async (reply: Promise<Decoded<typeof locationsReply>>) => (await reply).locations;

export const fetchModelLocations = () =>
  locationsOf(call("GET", "/api/model-locations", undefined, "Could not load provider model locations.", locationsReply));

export const saveModelLocations = (provider: string, paths: string[]) =>
  locationsOf(call("PUT", "/api/model-locations", { provider, paths }, "Could not save provider model locations.", locationsReply));

/** What registering a model sends: the provider and model, and only the fields that are filled. */
export type ModelRegistration = {
  provider: string;
  model: string;
  endpoint?: string;
  creator?: string;
  source?: string;
  modelType?: "embeddings";
  artifactPath?: string;
  weightQuantization?: string;
  contextLength?: number;
};

/** Registers a model by name; answers the new model's id. */
export const registerModel = async (body: ModelRegistration) =>
  (await call("POST", "/api/models/register", body, "Could not register the model.", object({ modelId: string }))).modelId;

export const fetchProviderServices = async () =>
  (
    await call(
      "GET",
      "/api/provider-services/status",
      undefined,
      "Could not load REZ model settings.",
      object({ services: listOfRecords(serviceHealth) }),
    )
  ).services;

export const fetchAppAssignments = async () =>
  (await call("GET", "/api/app-model-assignments", undefined, "Could not load app model assignments.", appsReply)).apps;

export const saveAppAssignment = async (app: string, task: string, modelId: string | null) =>
  (await call("PUT", "/api/app-model-assignments", { app, task, modelId }, "Could not save the model choice.", appsReply)).apps;

const runProfileChoice = object({ id: text, label: text });
export type RunProfileChoice = Decoded<typeof runProfileChoice>;

/** The run profiles to offer; a failed read offers none. */
export async function fetchRunProfileChoices(): Promise<RunProfileChoice[]> {
  try {
    return (await call("GET", "/api/run-profiles", undefined, "", object({ profiles: listOfRecords(runProfileChoice) }))).profiles;
  } catch {
    return [];
  }
}

export const fetchLoopSettings = () => call("GET", "/api/loop-settings", undefined, "Could not load the loop settings.", loopSettings);

/** Saves one loop's settings; a null patch clears them. A reply without `loops` is a failure. */
export const saveLoopSettings = (role: string, patch: LoopPatch | null) =>
  call(
    "PUT",
    "/api/loop-settings",
    { role, patch },
    "Could not save the loop settings.",
    object({ roles: listOfRecords(loopRole), loops: mapOf(loopValues) }),
  );

export const fetchToolProfiles = async () =>
  (
    await call(
      "GET",
      "/api/tool-profiles",
      undefined,
      "Could not load the tool profiles.",
      object({ profiles: listOfRecords(toolProfile) }),
    )
  ).profiles;

/** Creates a profile, or replaces the one at `editing` (its id). */
export async function saveToolProfile(profile: ToolProfileSave, editing: string | null): Promise<void> {
  const path = editing === null ? "/api/tool-profiles" : "/api/tool-profiles/" + pathSegment(editing);
  const reply = await apiRequest(path, { method: editing === null ? "POST" : "PUT", body: profile });
  if (!reply.ok) throw replyFailure(reply, "The change was not saved.");
}
