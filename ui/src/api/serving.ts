// Serving local models: the memory guardrail with its preview, GPU placement with the card
// speed measurement, GPU lanes with their leases, provider services, model fit and the load /
// unload of a model, and the externally managed Tressolan server. A failure is the reply's
// `error` (or `detail`), else "HTTP {status}", else the operation's own sentence.
import { apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { decodedReply } from "./replies";
import { object, optionalBoolean, text, textList, type Decoded } from "./decode";
import { isRecord, recordsOf } from "../lib/readers";

export type GuardrailPolicy = {
  vramReserveMiB?: unknown;
  vramReserveMiBByLane?: unknown;
  ramReserveMiB?: unknown;
  maxCpuLayerFraction?: unknown;
  mode?: unknown;
};
export type GuardrailLane = { laneId: string; name?: unknown; vramReserveMiB?: unknown; vramTotalMiB?: unknown; vramFreeMiB?: unknown };
export type Guardrail = {
  policy: GuardrailPolicy;
  gpuLanes: GuardrailLane[];
  hardware: Record<string, unknown>;
  recommended: Record<string, unknown>;
};
export type GuardrailPatch = Record<string, unknown>;
export type Admission = { admitted?: unknown; vramMiB?: unknown; vramHeadroomMiB?: unknown; reason?: unknown };
export type GuardrailPreview = { current: Admission; proposed: Admission };

export type PlacementSettings = {
  strategy?: unknown;
  preferredLanes?: unknown;
  measureSpeed?: unknown;
  maxLoadedModels?: unknown;
  perModel?: unknown;
};
export type Choice = { id: string; description?: unknown };
export type GpuPlacement = {
  settings: PlacementSettings;
  strategies: Choice[];
  measureSpeedModes: Choice[];
  lanes: { laneId: string; name?: unknown }[];
  history: { at?: unknown; by?: unknown }[];
};
export type BenchResult = { measured: { laneId?: unknown; tokPerSec?: unknown }[]; skipped: { laneId?: unknown; reason?: unknown }[] };

export type LeaseHolder = { id: string; app?: unknown; kind?: unknown; needMiB?: unknown; minMiB?: unknown; sizeSource?: unknown; samples?: unknown };
export type GpuLane = {
  laneId: string;
  name?: unknown;
  pciBusId?: unknown;
  headroomMiB?: unknown;
  leasedMiB?: unknown;
  freeMiB?: unknown;
  reserveMiB?: unknown;
  holders: LeaseHolder[];
};
export type QueuedLease = { id?: unknown; position?: unknown; app?: unknown; kind?: unknown; minMiB?: unknown; priority?: unknown };
export type GpuLanes = { lanes: GpuLane[]; queued: QueuedLease[] };

export type ServiceHealth = { id: string; healthy?: unknown };
export type Suggestion = { contextLength?: unknown; kvCacheType?: unknown; gpuLayers?: unknown };
export type ModelFit = { fits: boolean | null; reason?: unknown; vramHeadroomMiB?: unknown; vramMiB?: unknown; suggestedSettings: Suggestion | null };
const tressolanStatus = object({ ready: optionalBoolean, running: optionalBoolean, endpoint: text, models: textList, configPath: text });
export type TressolanStatus = Decoded<typeof tressolanStatus>;

export const servingKeys = {
  all: ["serving"] as const,
  catalog: ["serving", "catalog"] as const,
  guardrail: ["serving", "memory-guardrail"] as const,
  preview: (modelId: string, patch: string) => ["serving", "memory-preview", modelId, patch] as const,
  placement: ["serving", "gpu-placement"] as const,
  lanes: ["serving", "gpu-lanes"] as const,
  services: ["serving", "provider-services"] as const,
  fits: ["serving", "fit"] as const,
  fit: (modelId: string) => ["serving", "fit", modelId] as const,
  tressolan: ["serving", "tressolan"] as const,
};

const withId = <K extends string>(list: Record<string, unknown>[], key: K) =>
  list.filter((item): item is Record<string, unknown> & Record<K, string> => typeof item[key] === "string" && item[key] !== "");

/** A failed reply, or a 2xx one without what the screen needs: its error, else the fallback. */
function missing(reply: ApiReply, fallback: string): Error {
  if (!reply.ok) return new Error(errorText(reply, fallback));
  const error = isRecord(reply.data) ? reply.data.error : undefined;
  return new Error(typeof error === "string" && error.trim() !== "" ? error : fallback);
}

async function send(method: string, path: string, body: unknown, fallback: string): Promise<Record<string, unknown>> {
  const reply = await apiRequest(path, { method, body });
  if (!reply.ok) throw new Error(errorText(reply, fallback));
  return isRecord(reply.data) ? reply.data : {};
}

function guardrailOf(data: unknown): Guardrail | null {
  if (!isRecord(data) || !isRecord(data.policy)) return null;
  return {
    policy: data.policy,
    gpuLanes: withId(recordsOf(data.gpuLanes), "laneId"),
    hardware: isRecord(data.hardware) ? data.hardware : {},
    recommended: isRecord(data.recommended) ? data.recommended : {},
  };
}

export const GUARDRAIL_LOAD_FAILED = "Could not load the memory reserves.";
export const GUARDRAIL_SAVE_FAILED = "Could not save the reserves.";
export const PREVIEW_FAILED = "Could not preview the change.";

export async function fetchGuardrail(signal?: AbortSignal): Promise<Guardrail> {
  const reply = await apiRequest("/api/memory-guardrail", { signal });
  const guardrail = reply.ok ? guardrailOf(reply.data) : null;
  if (guardrail === null) throw missing(reply, GUARDRAIL_LOAD_FAILED);
  return guardrail;
}

/** Saves a patch; answers the stored guardrail, or null when the reply does not carry it. */
export async function saveGuardrail(patch: GuardrailPatch, acknowledgeLowReserve: boolean): Promise<Guardrail | null> {
  const body: Record<string, unknown> = { patch };
  if (acknowledgeLowReserve) body.acknowledgeLowReserve = true;
  return guardrailOf(await send("PUT", "/api/memory-guardrail", body, GUARDRAIL_SAVE_FAILED));
}

export async function previewGuardrail(modelId: string, patch: GuardrailPatch, signal?: AbortSignal): Promise<GuardrailPreview> {
  const reply = await apiRequest("/api/memory-guardrail/preview", { method: "POST", body: { modelId, patch }, signal });
  if (!reply.ok || !isRecord(reply.data)) throw missing(reply, PREVIEW_FAILED);
  return { current: isRecord(reply.data.current) ? reply.data.current : {}, proposed: isRecord(reply.data.proposed) ? reply.data.proposed : {} };
}

function placementOf(data: unknown): GpuPlacement | null {
  if (!isRecord(data) || !isRecord(data.settings)) return null;
  return {
    settings: data.settings,
    strategies: withId(recordsOf(data.strategies), "id"),
    measureSpeedModes: withId(recordsOf(data.measureSpeedModes), "id"),
    lanes: withId(recordsOf(data.lanes), "laneId"),
    history: recordsOf(data.history),
  };
}

export async function fetchGpuPlacement(signal?: AbortSignal): Promise<GpuPlacement> {
  const reply = await apiRequest("/api/gpu-placement", { signal });
  const placement = reply.ok ? placementOf(reply.data) : null;
  if (placement === null) throw missing(reply, "Could not load the GPU placement settings.");
  return placement;
}

export async function saveGpuPlacement(patch: Record<string, unknown>): Promise<GpuPlacement> {
  const reply = await apiRequest("/api/gpu-placement", { method: "PUT", body: { patch, by: "settings-page" } });
  const placement = reply.ok ? placementOf(reply.data) : null;
  if (placement === null) throw missing(reply, "Could not save.");
  return placement;
}

export async function measureCards(): Promise<BenchResult> {
  const data = await send("POST", "/api/gpu-placement/bench", {}, "The measurement failed.");
  return { measured: recordsOf(data.measured), skipped: recordsOf(data.skipped) };
}

export async function fetchGpuLanes(signal?: AbortSignal): Promise<GpuLanes> {
  const reply = await apiRequest("/api/gpu-placement/lanes", { signal });
  if (!reply.ok || !isRecord(reply.data) || !Array.isArray(reply.data.lanes)) throw missing(reply, "Could not read the GPU lanes.");
  return {
    lanes: withId(recordsOf(reply.data.lanes), "laneId").map((lane) => ({ ...lane, holders: withId(recordsOf(lane.holders), "id") })),
    queued: recordsOf(reply.data.queued),
  };
}

export async function releaseLease(id: string): Promise<void> {
  const reply = await apiRequest("/api/gpu-placement/lease/" + pathSegment(id), { method: "DELETE" });
  if (reply.ok) return;
  throw new Error(reply.status > 0 ? "Could not release the lease (" + reply.status + ")." : "Could not release the lease.");
}

export const LIFECYCLE_LOAD_FAILED = "Could not load provider lifecycle status.";

export async function fetchServiceHealth(signal?: AbortSignal): Promise<ServiceHealth[]> {
  const reply = await apiRequest("/api/provider-services/status", { signal });
  if (!reply.ok || !isRecord(reply.data) || !Array.isArray(reply.data.services)) throw missing(reply, LIFECYCLE_LOAD_FAILED);
  return withId(recordsOf(reply.data.services), "id");
}

export type ServiceAction = "ensure" | "stop" | "reset";

/** Starts, stops or resets one service; answers the reply's body. */
export function serviceAction(action: ServiceAction, service: string, fallback: string): Promise<Record<string, unknown>> {
  return send("POST", "/api/provider-services/" + action, { services: [service] }, fallback);
}

/** A refused load or unload; `suggestedSettings` when the server names settings that fit. */
export class ModelActionError extends Error {
  readonly suggestedSettings: Suggestion | null;
  constructor(message: string, suggestedSettings: Suggestion | null) {
    super(message);
    this.name = "ModelActionError";
    this.suggestedSettings = suggestedSettings;
  }
}

const tuningPath = (modelId: string, rest: string) => "/api/model-tuning/" + pathSegment(modelId) + "/" + rest;

export async function modelAction(modelId: string, action: "load" | "unload", fallback: string): Promise<void> {
  const reply = await apiRequest(tuningPath(modelId, action), { method: "POST" });
  if (reply.ok) return;
  const suggestion = isRecord(reply.data) && isRecord(reply.data.suggestedSettings) ? reply.data.suggestedSettings : null;
  throw new ModelActionError(errorText(reply, fallback), suggestion);
}

export async function fetchFit(modelId: string, signal?: AbortSignal): Promise<ModelFit> {
  const reply = await apiRequest(tuningPath(modelId, "fit"), { signal });
  if (!reply.ok || !isRecord(reply.data)) throw missing(reply, "Could not read the fit.");
  const data = reply.data;
  return {
    fits: typeof data.fits === "boolean" ? data.fits : null,
    reason: data.reason,
    vramHeadroomMiB: data.vramHeadroomMiB,
    vramMiB: data.vramMiB,
    suggestedSettings: isRecord(data.suggestedSettings) ? data.suggestedSettings : null,
  };
}

export async function applySuggested(modelId: string, suggestion: Suggestion): Promise<void> {
  await send("POST", tuningPath(modelId, "apply-suggested"), { suggestion }, "Could not save the suggested settings.");
}

const TRESSOLAN = "/api/v1/providers/tressolan/";

export async function fetchTressolan(signal?: AbortSignal): Promise<TressolanStatus> {
  const reply = await apiRequest(TRESSOLAN + "status", { signal });
  if (!reply.ok) throw missing(reply, "no answer");
  return decodedReply(reply.data, tressolanStatus, "no answer");
}

/** Starts or stops Tressolan. A stop the engine outlived (`released` false) is a failure, whatever the status. */
export async function tressolanAction(action: "start" | "stop"): Promise<void> {
  const reply = await apiRequest(TRESSOLAN + action, { method: "POST" });
  const data = isRecord(reply.data) ? reply.data : {};
  if (reply.ok && data.released !== false) return;
  const error = typeof data.error === "string" && data.error.trim() !== "" ? data.error : null;
  if (error !== null) throw new Error(error);
  if (data.released === false) throw new Error("the engine did not exit after unload");
  throw new Error(errorText(reply, "Could not " + action + " Tressolan."));
}

export async function saveTressolanConfig(engineConfig: string): Promise<void> {
  await send("PUT", TRESSOLAN + "config", { engineConfig }, "Could not save the config of Tressolan.");
}
