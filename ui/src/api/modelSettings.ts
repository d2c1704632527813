// The model settings' local-API calls: each provider's model folders, registration by name,
// provider service health, the model each app's task uses, per-loop runtime settings and
// tool profiles with their create and edit. Replies are decoded here into typed values.
import { queryOptions } from "@tanstack/react-query";
import { fetchCatalog } from "./modelCatalog";
import { pathSegment, apiCall } from "./request";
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
  unknownValue,
} from "./decode";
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
const noLoopValues: LoopValues = {};
const loopValues = orElse(optionalObject(storedLoop), noLoopValues);
const noLoops: Record<string, LoopValues> = {};
const loopSettings = object({
  roles: listOfRecords(loopRole),
  loops: orElse(optionalObject(mapOf(loopValues)), noLoops),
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

/** The folders map: provider id → its folders (texts only). */
const folders: Decoder<string[]> = (value) => ({
  ok: true,
  value: Array.isArray(value) ? value.filter((folder): folder is string => typeof folder === "string") : [],
});
const locationsReply = object({ locations: mapOf(folders) });
const locationsOf = async (reply: Promise<Decoded<typeof locationsReply>>) => (await reply).locations;

export const fetchModelLocations = () =>
  locationsOf(
    apiCall("/api/model-locations", {
      decode: locationsReply,
      fallback: "Could not load provider model locations.",
      malformed: "replyErrorFirst",
    }),
  );

export const saveModelLocations = (provider: string, paths: string[]) =>
  locationsOf(
    apiCall("/api/model-locations", {
      method: "PUT",
      body: { provider, paths },
      decode: locationsReply,
      fallback: "Could not save provider model locations.",
      malformed: "replyErrorFirst",
    }),
  );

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
  (
    await apiCall("/api/models/register", {
      method: "POST",
      body,
      decode: object({ modelId: string }),
      fallback: "Could not register the model.",
      malformed: "replyErrorFirst",
    })
  ).modelId;

export const fetchProviderServices = async () =>
  (
    await apiCall("/api/provider-services/status", {
      decode: object({ services: listOfRecords(serviceHealth) }),
      fallback: "Could not load REZ model settings.",
      malformed: "replyErrorFirst",
    })
  ).services;

export const fetchAppAssignments = async () =>
  (
    await apiCall("/api/app-model-assignments", {
      decode: appsReply,
      fallback: "Could not load app model assignments.",
      malformed: "replyErrorFirst",
    })
  ).apps;

export const saveAppAssignment = async (app: string, task: string, modelId: string | null) =>
  (
    await apiCall("/api/app-model-assignments", {
      method: "PUT",
      body: { app, task, modelId },
      decode: appsReply,
      fallback: "Could not save the model choice.",
      malformed: "replyErrorFirst",
    })
  ).apps;

const runProfileChoice = object({ id: text, label: text });
export type RunProfileChoice = Decoded<typeof runProfileChoice>;

/** The run profiles to offer; a failed read offers none. */
export async function fetchRunProfileChoices(): Promise<RunProfileChoice[]> {
  try {
    return (
      await apiCall("/api/run-profiles", {
        decode: object({ profiles: listOfRecords(runProfileChoice) }),
        fallback: "",
        malformed: "replyErrorFirst",
      })
    ).profiles;
  } catch {
    return [];
  }
}

export const fetchLoopSettings = () =>
  apiCall("/api/loop-settings", { decode: loopSettings, fallback: "Could not load the loop settings.", malformed: "replyErrorFirst" });

/** Saves one loop's settings; a null patch clears them. A reply without `loops` is a failure. */
export const saveLoopSettings = (role: string, patch: LoopPatch | null) =>
  apiCall("/api/loop-settings", {
    method: "PUT",
    body: { role, patch },
    decode: object({ roles: listOfRecords(loopRole), loops: mapOf(loopValues) }),
    fallback: "Could not save the loop settings.",
    malformed: "replyErrorFirst",
  });

export const fetchToolProfiles = async () =>
  (
    await apiCall("/api/tool-profiles", {
      decode: object({ profiles: listOfRecords(toolProfile) }),
      fallback: "Could not load the tool profiles.",
      malformed: "replyErrorFirst",
    })
  ).profiles;

/** Creates a profile, or replaces the one at `editing` (its id). */
export async function saveToolProfile(profile: ToolProfileSave, editing: string | null): Promise<void> {
  const path = editing === null ? "/api/tool-profiles" : "/api/tool-profiles/" + pathSegment(editing);
  await apiCall(path, {
    method: editing === null ? "POST" : "PUT",
    body: profile,
    decode: unknownValue,
    fallback: "The change was not saved.",
  });
}

export const modelSettingsQueries = {
  appCatalog: (fallback: string) => queryOptions({ queryKey: modelSettingsKeys.appCatalog, queryFn: () => fetchCatalog(fallback) }),
  apps: queryOptions({ queryKey: modelSettingsKeys.apps, queryFn: fetchAppAssignments }),
  runProfiles: queryOptions({ queryKey: modelSettingsKeys.runProfiles, queryFn: fetchRunProfileChoices }),
  toolProfiles: queryOptions({ queryKey: modelSettingsKeys.toolProfiles, queryFn: fetchToolProfiles }),
  rezCatalog: (fallback: string) => queryOptions({ queryKey: modelSettingsKeys.rezCatalog, queryFn: () => fetchCatalog(fallback) }),
  services: queryOptions({ queryKey: modelSettingsKeys.services, queryFn: fetchProviderServices }),
  locations: queryOptions({ queryKey: modelSettingsKeys.locations, queryFn: fetchModelLocations }),
  loops: queryOptions({ queryKey: modelSettingsKeys.loops, queryFn: fetchLoopSettings }),
};
