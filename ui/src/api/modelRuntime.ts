// The local-model runtime's calls: the tuning catalog with its resources and quant matrix,
// the model servers, load activity, the lifecycle queue, the hot cache, residency
// preferences, what runs, the inference presets, and the tuning actions. Every call fails with
// the reply's `error`, else "Request failed ({status})".
import { queryOptions } from "@tanstack/react-query";
import { pathSegment, apiCall, jsonServiceCall } from "./request";
import {
  anyRecord,
  decodeReply,
  lenient,
  listOfRecords,
  object,
  objectOrEmpty,
  optionalBoolean,
  optionalNumber,
  optionalString,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
  type Decoder,
  listOfAllOrEmpty,
  mapOrEmpty,
  fallbackIfRefused,
} from "./decode";
import { finiteOr, isRecord, recordOf } from "../lib/readers";
import { toText } from "../lib/text";
import type { JsonObject } from "../lib/json";

// Replies are decoded here as leniently as the screen reads them; the profile's settings maps
// (sampling, task presets, options) stay as they came, since a tuned copy sends them back.

const showText: Decoder<string> = (value) => ({ ok: true, value: toText(value) });
/** A count given as a number, or as the list it counts. */
const countOrLength: Decoder<number> = (value) => ({ ok: true, value: finiteOr(value, Array.isArray(value) ? value.length : 0) });
const settingsMap = fallbackIfRefused(anyRecord, {});

const profileEntry = object({
  id: optionalString,
  model: text,
  displayName: optionalString,
  endpoint: optionalString,
  systemPrompt: optionalString,
  contextLength: text,
  weightQuantization: optionalString,
  modelHashKind: optionalString,
  modelHashId: optionalString,
  modelCreator: optionalString,
  modelSource: optionalString,
  tuningSource: optionalString,
  baselineModelId: text,
  configurationRole: optionalString,
  qualityGate: fallbackIfRefused(object({ status: optionalString }), {}),
  sampling: settingsMap,
  options: settingsMap,
  taskPresets: settingsMap,
  taskPresetProvenance: mapOrEmpty(fallbackIfRefused(object({ samplingProfileId: optionalString }), {})),
});
const supportOption = object({
  optionKey: optionalString,
  type: optionalString,
  supported: optionalBoolean,
  description: text,
  reason: optionalString,
  enumValues: listOfAllOrEmpty<string>((value) => ({ ok: true, value: String(value) })),
});
export type SupportOption = Decoded<typeof supportOption>;
export const tuningProfile = object({
  backend: text,
  entry: fallbackIfRefused(profileEntry, { sampling: {}, options: {}, taskPresets: {}, taskPresetProvenance: {}, qualityGate: {} }),
  resolvedProfile: fallbackIfRefused(
    object({
      contextLength: text,
      llamaKCacheQuantizationType: optionalString,
      flashAttention: optionalBoolean,
      gpuLayers: text,
      cpuThreads: text,
    }),
    {},
  ),
  admission: lenient(object({ admitted: optionalBoolean, reason: optionalString })),
  lastReceipt: lenient(
    object({ loadDurationMs: optionalNumber, classes: mapOrEmpty(showText), status: optionalString, decodeTps: optionalNumber }),
  ),
  footprintEstimate: lenient(
    object({
      weightsMiB: optionalNumber,
      kvMiB: optionalNumber,
      computeMiB: optionalNumber,
      vramMiB: optionalNumber,
      ramMiB: optionalNumber,
      contextLength: text,
    }),
  ),
  supportMatrix: fallbackIfRefused(listOfRecords(supportOption), []),
  validation: fallbackIfRefused(object({ valid: optionalBoolean }), {}),
});
export type Profile = Decoded<typeof tuningProfile>;
export type ProfileEntry = Profile["entry"];

const quantCell = object({
  contextLength: optionalNumber,
  admission: optionalString,
  vramMiB: text,
  ramMiB: text,
  gpuLayers: text,
  totalLayers: text,
  reason: optionalString,
  kvCacheType: optionalString,
});
const quantArtifact = object({
  path: optionalString,
  family: text,
  parameterSize: text,
  model: text,
  architecture: text,
  quantLabel: optionalString,
  sizeMiB: optionalNumber,
  approximate: optionalBoolean,
  cells: fallbackIfRefused(listOfRecords(quantCell), []),
});
export type QuantArtifact = Decoded<typeof quantArtifact>;
const resources = object({
  vramFreeMiB: optionalNumber,
  vramTotalMiB: optionalNumber,
  ramAvailableMiB: optionalNumber,
  ramFreeMiB: optionalNumber,
  ramTotalMiB: optionalNumber,
  commitAvailableMiB: optionalNumber,
});
const tuningReply = object({
  models: listOfRecords(tuningProfile),
  resources: fallbackIfRefused(resources, {}),
  resourceError: optionalString,
  quantMatrix: fallbackIfRefused(listOfRecords(quantArtifact), []),
});
export type TuningReply = Decoded<typeof tuningReply>;

export const serverInfo = object({
  backend: text,
  endpoint: text,
  reachable: optionalBoolean,
  loadedInstances: optionalNumber,
  loadedModels: textListOrEmpty,
  error: optionalString,
});
export type ServerInfo = Decoded<typeof serverInfo>;
const loadActivity = object({ phase: optionalString, model: optionalString, percent: optionalNumber });
export type LoadActivity = Decoded<typeof loadActivity>;
const lane = object({ provider: optionalString, laneId: text, residentModel: optionalString, queuedJobs: countOrLength });
const lifecycleQueue = object({ lanes: fallbackIfRefused(listOfRecords(lane), []), jobs: listOfAllOrEmpty(unknownValue) });
export type LifecycleQueue = Decoded<typeof lifecycleQueue>;
/** `caches`: one per hot-cache location, each {label, dir, entries: [{sourcePath, sizeBytes}]}, kept as it came for the storage settings. */
const hotCache = object({
  enabled: (value) => ({ ok: true, value: value === true }),
  totalBytes: optionalNumber,
  capBytes: unknownValue,
  entries: listOfAllOrEmpty(unknownValue),
  caches: fallbackIfRefused(listOfRecords(anyRecord), []),
});
export type HotCache = Decoded<typeof hotCache>;
const runningState = object({
  running: fallbackIfRefused(listOfRecords(object({ provider: text, id: text })), []),
  exclusive: (value) => ({ ok: true, value: value !== false }),
});
export type RunningState = Decoded<typeof runningState>;
const inferencePreset = object({
  id: optionalString,
  label: text,
  settings: settingsMap,
  systemPrompt: optionalString,
  sourceUrl: optionalString,
});
export type InferencePreset = Omit<Decoded<typeof inferencePreset>, "id"> & { id: string };
const optimizerReply = object({
  available: optionalBoolean,
  changes: mapOrEmpty(fallbackIfRefused(object({ from: text, to: text }), {})),
  evidenceSnapshot: fallbackIfRefused(object({ backend: text, model: text, decodeTps: optionalNumber }), {}),
  hardwareFingerprint: optionalString,
  error: optionalString,
  reason: optionalString,
});
export type OptimizerReply = Decoded<typeof optimizerReply>;
const smokeReceipt = object({
  decodeTps: optionalNumber,
  throughputSource: optionalString,
  completionTokens: optionalNumber,
  inferenceDurationMs: optionalNumber,
  persistenceId: optionalString,
});
export type SmokeReceipt = Decoded<typeof smokeReceipt>;

/** A side read that answers its empty form when the reply is no object. */
const sideRead = <T>(data: unknown, decoder: Decoder<T>, what: string, empty: T): T =>
  isRecord(data) ? decodeReply(data, decoder, what) : empty;

export const modelRuntimeKeys = {
  all: ["model-runtime"] as const,
  page: ["model-runtime", "page"] as const,
  presets: ["model-runtime", "presets"] as const,
  optimizer: (id: string) => ["model-runtime", "optimizer", id] as const,
  ini: (id: string) => ["model-runtime", "ini", id] as const,
};

const tuning = (id: string) => "/api/model-tuning/" + pathSegment(id);

export async function fetchTuning(): Promise<TuningReply> {
  const data = await apiCall("/api/model-tuning", jsonServiceCall);
  if (!isRecord(data) || !Array.isArray(data.models)) throw new Error("The tuning reply has no models.");
  return decodeReply(data, tuningReply, "model tuning");
}

// The side reads answer their empty form on failure: the page still shows the tuning catalog.
export async function fetchServers(): Promise<ServerInfo[]> {
  try {
    const data = await apiCall("/api/model-tuning/servers", jsonServiceCall);
    return isRecord(data) ? decodeReply(data.servers, fallbackIfRefused(listOfRecords(serverInfo), []), "model servers") : [];
  } catch {
    return [];
  }
}

export async function fetchLoadActivity(): Promise<LoadActivity | null> {
  try {
    const data = await apiCall("/api/model-tuning/load-activity", jsonServiceCall);
    return sideRead(data, loadActivity, "load activity", null);
  } catch {
    return null;
  }
}

export async function fetchLifecycleQueue(): Promise<LifecycleQueue> {
  try {
    const data = await apiCall("/api/v1/model-lifecycle/queue", jsonServiceCall);
    return sideRead(data, lifecycleQueue, "lifecycle queue", { lanes: [], jobs: [] });
  } catch {
    return { lanes: [], jobs: [] };
  }
}

export async function fetchHotCache(): Promise<HotCache> {
  try {
    const data = await apiCall("/api/model-tuning/hot-cache", jsonServiceCall);
    return sideRead(data, hotCache, "hot cache", { enabled: false, entries: [], caches: [] });
  } catch {
    return { enabled: false, entries: [], caches: [] };
  }
}

export async function fetchPreferences(): Promise<string[]> {
  try {
    const data = await apiCall("/api/model-lifecycle/preferences", jsonServiceCall);
    return isRecord(data) && Array.isArray(data.preferredResidentModels)
      ? data.preferredResidentModels.filter((name): name is string => typeof name === "string")
      : [];
  } catch {
    return [];
  }
}

export async function fetchRunning(): Promise<RunningState> {
  try {
    const data = await apiCall("/api/v1/runtime", jsonServiceCall);
    return sideRead(data, runningState, "runtime", { running: [], exclusive: true });
  } catch {
    return { running: [], exclusive: true };
  }
}

export async function fetchPresets(): Promise<InferencePreset[]> {
  const data = await apiCall("/api/model-sampling-profiles", jsonServiceCall);
  return decodeReply(
    isRecord(data) ? data.profiles : null,
    fallbackIfRefused(listOfRecords(inferencePreset), []),
    "inference presets",
  ).filter((preset): preset is InferencePreset => preset.id !== undefined && preset.id !== "");
}

export async function fetchOptimizer(id: string): Promise<OptimizerReply> {
  const data = await apiCall(tuning(id) + "/optimizer", jsonServiceCall);
  return sideRead(data, optimizerReply, "optimizer", { changes: {}, evidenceSnapshot: {} });
}

export async function fetchIni(id: string): Promise<string> {
  const data = await apiCall(tuning(id) + "/ini", jsonServiceCall);
  return isRecord(data) && typeof data.ini === "string" ? data.ini : "";
}

export async function validateOptions(id: string, options: JsonObject): Promise<{ valid: boolean; errors: string[] }> {
  const data = recordOf(await apiCall(tuning(id) + "/validate", { ...jsonServiceCall, method: "POST", body: { options } }));
  return { valid: data.valid === true, errors: Array.isArray(data.errors) ? data.errors.map(String) : [] };
}

/** What "Save new model profile with this assignment" sends: the copy's fields, its maps as edited or as they came. */
export type TunedProfileBody = {
  endpoint: string;
  options: JsonObject;
  sampling: JsonObject;
  taskPresets: JsonObject;
  taskClass: string;
  samplingProfileId: string;
  systemPrompt: string;
  saveAs: string;
  sourceUrl: string;
  note: string;
};

export async function saveTunedProfile(id: string, body: TunedProfileBody): Promise<string> {
  const data = recordOf(await apiCall(tuning(id) + "/profile", { ...jsonServiceCall, method: "POST", body }));
  return isRecord(data.model) && typeof data.model.id === "string" ? data.model.id : String(body.saveAs);
}

export async function applyOptimizer(id: string, saveAs: string): Promise<string> {
  const data = recordOf(await apiCall(tuning(id) + "/optimizer/apply", { ...jsonServiceCall, method: "POST", body: { saveAs } }));
  return isRecord(data.model) && typeof data.model.id === "string" ? data.model.id : saveAs;
}

// What a load or a check had to unload to make room: the ids as text, none when the reply names none.
const evictedIds: Decoder<string[]> = (value) => ({ ok: true, value: Array.isArray(value) ? value.map(String) : [] });
const evictions = objectOrEmpty(object({ evicted: evictedIds }));
const verifyReply = objectOrEmpty(object({ verified: optionalBoolean, evicted: evictedIds }));
const evictedOf = (reply: unknown): string[] => decodeReply(reply, evictions, "evictions").evicted;

/** Load or unload: the text "{}" to start or stop. */
export async function startStop(id: string, action: "start" | "stop"): Promise<string[]> {
  return evictedOf(await apiCall("/api/v1/models/" + pathSegment(id) + "/" + action, { ...jsonServiceCall, method: "POST", body: {} }));
}

export async function verifyResident(id: string): Promise<{ verified: boolean; evicted: string[] }> {
  const reply = decodeReply(await apiCall(tuning(id) + "/verify", { ...jsonServiceCall, method: "POST" }), verifyReply, "residency check");
  return { verified: reply.verified === true, evicted: reply.evicted };
}

export async function smokeBenchmark(id: string): Promise<{ receipt: SmokeReceipt; evicted: string[] }> {
  const data = recordOf(await apiCall(tuning(id) + "/benchmark", { ...jsonServiceCall, method: "POST" }));
  return { receipt: decodeReply(data, smokeReceipt, "smoke benchmark"), evicted: evictedOf(data) };
}

export async function ensureResident(id: string): Promise<void> {
  await apiCall(tuning(id) + "/load", { ...jsonServiceCall, method: "POST" });
}

export async function promoteHot(id: string): Promise<void> {
  await apiCall("/api/model-storage/" + pathSegment(id) + "/promote", { ...jsonServiceCall, method: "POST", body: { tier: "hot" } });
}

export async function warmCache(): Promise<void> {
  await apiCall("/api/model-tuning/hot-cache", { ...jsonServiceCall, method: "POST" });
}

export async function purgeCache(): Promise<void> {
  await apiCall("/api/model-tuning/hot-cache", { ...jsonServiceCall, method: "DELETE" });
}

export async function savePreferences(preferredResidentModels: string[]): Promise<void> {
  await apiCall("/api/model-lifecycle/preferences", { ...jsonServiceCall, method: "POST", body: { preferredResidentModels } });
}

/** The runtime page's reads, in one query: the page shows them together. */
export async function fetchRuntimePage() {
  const [tuning, servers, loadActivity] = await Promise.all([fetchTuning(), fetchServers(), fetchLoadActivity()]);
  const [queue, hotCache, preferences, runtime] = await Promise.all([
    fetchLifecycleQueue(),
    fetchHotCache(),
    fetchPreferences(),
    fetchRunning(),
  ]);
  return { tuning, servers, loadActivity, queue, hotCache, preferences, runtime };
}
export type RuntimePageData = Awaited<ReturnType<typeof fetchRuntimePage>>;

export const modelRuntimeQueries = {
  page: queryOptions({ queryKey: modelRuntimeKeys.page, queryFn: fetchRuntimePage }),
  presets: queryOptions({ queryKey: modelRuntimeKeys.presets, queryFn: fetchPresets, staleTime: Infinity }),
  optimizer: (id: string) => queryOptions({ queryKey: modelRuntimeKeys.optimizer(id), queryFn: () => fetchOptimizer(id) }),
};
