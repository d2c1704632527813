// The local-model runtime's calls: the tuning catalog with its resources and quant matrix,
// the model servers, load activity, the lifecycle queue, the hot cache, residency
// preferences, what runs, the inference presets, and the tuning actions. Every call fails with
// the reply's `error`, else "Request failed ({status})".
import { pathSegment } from "./request";
import { requestJson } from "./replies";
import { isRecord, recordOf, recordsOf } from "../lib/readers";

export type TuningReply = { models: Record<string, unknown>[]; resources: Record<string, unknown>; resourceError?: unknown; quantMatrix: Record<string, unknown>[] };
export type ServerInfo = Record<string, unknown>;
export type LoadActivity = { phase?: unknown; model?: unknown; percent?: unknown };
export type LifecycleQueue = { lanes: Record<string, unknown>[]; jobs: unknown[] };
/** `caches`: one per hot-cache location, each {label, dir, entries: [{sourcePath, sizeBytes}]}. */
export type HotCache = { enabled: boolean; totalBytes?: unknown; capBytes?: unknown; entries: unknown[]; caches: Record<string, unknown>[] };
export type RunningState = { running: Record<string, unknown>[]; exclusive: boolean };
export type InferencePreset = { id: string; label?: unknown; settings: Record<string, unknown>; systemPrompt?: unknown; sourceUrl?: unknown };
export type OptimizerReply = Record<string, unknown>;

export const modelRuntimeKeys = {
  all: ["model-runtime"] as const,
  page: ["model-runtime", "page"] as const,
  presets: ["model-runtime", "presets"] as const,
  optimizer: (id: string) => ["model-runtime", "optimizer", id] as const,
  ini: (id: string) => ["model-runtime", "ini", id] as const,
};

const tuning = (id: string) => "/api/model-tuning/" + pathSegment(id);

export async function fetchTuning(): Promise<TuningReply> {
  const data = await requestJson("/api/model-tuning");
  if (!isRecord(data) || !Array.isArray(data.models)) throw new Error("The tuning reply has no models.");
  return { models: recordsOf(data.models), resources: isRecord(data.resources) ? data.resources : {}, resourceError: data.resourceError, quantMatrix: recordsOf(data.quantMatrix) };
}

// The side reads answer their empty form on failure: the page still shows the tuning catalog.
export async function fetchServers(): Promise<ServerInfo[]> {
  try {
    const data = await requestJson("/api/model-tuning/servers");
    return isRecord(data) ? recordsOf(data.servers) : [];
  } catch {
    return [];
  }
}

export async function fetchLoadActivity(): Promise<LoadActivity | null> {
  try {
    const data = await requestJson("/api/model-tuning/load-activity");
    return isRecord(data) ? data : null;
  } catch {
    return null;
  }
}

export async function fetchLifecycleQueue(): Promise<LifecycleQueue> {
  try {
    const data = await requestJson("/api/v1/model-lifecycle/queue");
    return isRecord(data) ? { lanes: recordsOf(data.lanes), jobs: Array.isArray(data.jobs) ? data.jobs : [] } : { lanes: [], jobs: [] };
  } catch {
    return { lanes: [], jobs: [] };
  }
}

export async function fetchHotCache(): Promise<HotCache> {
  try {
    const data = await requestJson("/api/model-tuning/hot-cache");
    if (!isRecord(data)) return { enabled: false, entries: [], caches: [] };
    return {
      enabled: data.enabled === true,
      totalBytes: data.totalBytes,
      capBytes: data.capBytes,
      entries: Array.isArray(data.entries) ? data.entries : [],
      caches: recordsOf(data.caches),
    };
  } catch {
    return { enabled: false, entries: [], caches: [] };
  }
}

export async function fetchPreferences(): Promise<string[]> {
  try {
    const data = await requestJson("/api/model-lifecycle/preferences");
    return isRecord(data) && Array.isArray(data.preferredResidentModels) ? data.preferredResidentModels.filter((name): name is string => typeof name === "string") : [];
  } catch {
    return [];
  }
}

export async function fetchRunning(): Promise<RunningState> {
  try {
    const data = await requestJson("/api/v1/runtime");
    return isRecord(data) ? { running: recordsOf(data.running), exclusive: data.exclusive !== false } : { running: [], exclusive: true };
  } catch {
    return { running: [], exclusive: true };
  }
}

export async function fetchPresets(): Promise<InferencePreset[]> {
  const data = await requestJson("/api/model-sampling-profiles");
  return recordsOf(isRecord(data) ? data.profiles : null)
    .filter((preset) => typeof preset.id === "string" && preset.id !== "")
    .map((preset) => ({ ...preset, id: preset.id as string, settings: isRecord(preset.settings) ? preset.settings : {} }));
}

export async function fetchOptimizer(id: string): Promise<OptimizerReply> {
  const data = await requestJson(tuning(id) + "/optimizer");
  return isRecord(data) ? data : {};
}

export async function fetchIni(id: string): Promise<string> {
  const data = await requestJson(tuning(id) + "/ini");
  return isRecord(data) && typeof data.ini === "string" ? data.ini : "";
}

export async function validateOptions(id: string, options: Record<string, unknown>): Promise<{ valid: boolean; errors: string[] }> {
  const data = recordOf(await requestJson(tuning(id) + "/validate", { method: "POST", body: { options } }));
  return { valid: data.valid === true, errors: Array.isArray(data.errors) ? data.errors.map(String) : [] };
}

export async function saveTunedProfile(id: string, body: Record<string, unknown>): Promise<string> {
  const data = recordOf(await requestJson(tuning(id) + "/profile", { method: "POST", body }));
  return isRecord(data.model) && typeof data.model.id === "string" ? data.model.id : String(body.saveAs);
}

export async function applyOptimizer(id: string, saveAs: string): Promise<string> {
  const data = recordOf(await requestJson(tuning(id) + "/optimizer/apply", { method: "POST", body: { saveAs } }));
  return isRecord(data.model) && typeof data.model.id === "string" ? data.model.id : saveAs;
}

const evictedOf = (data: Record<string, unknown>): string[] => (Array.isArray(data.evicted) ? data.evicted.map(String) : []);

/** Load or unload: the text "{}" to start or stop. */
export async function startStop(id: string, action: "start" | "stop"): Promise<string[]> {
  return evictedOf(recordOf(await requestJson("/api/v1/models/" + pathSegment(id) + "/" + action, { method: "POST", body: {} })));
}

export async function verifyResident(id: string): Promise<{ verified: boolean; evicted: string[] }> {
  const data = recordOf(await requestJson(tuning(id) + "/verify", { method: "POST" }));
  return { verified: data.verified === true, evicted: evictedOf(data) };
}

export async function smokeBenchmark(id: string): Promise<{ receipt: Record<string, unknown>; evicted: string[] }> {
  const data = recordOf(await requestJson(tuning(id) + "/benchmark", { method: "POST" }));
  return { receipt: data, evicted: evictedOf(data) };
}

export async function ensureResident(id: string): Promise<void> {
  await requestJson(tuning(id) + "/load", { method: "POST" });
}

export async function promoteHot(id: string): Promise<void> {
  await requestJson("/api/model-storage/" + pathSegment(id) + "/promote", { method: "POST", body: { tier: "hot" } });
}

export async function warmCache(): Promise<void> {
  await requestJson("/api/model-tuning/hot-cache", { method: "POST" });
}

export async function purgeCache(): Promise<void> {
  await requestJson("/api/model-tuning/hot-cache", { method: "DELETE" });
}

export async function savePreferences(preferredResidentModels: string[]): Promise<void> {
  await requestJson("/api/model-lifecycle/preferences", { method: "POST", body: { preferredResidentModels } });
}
