// Serving local models: the memory guardrail with its preview, GPU placement with the card
// speed measurement, GPU lanes with their leases, provider services, model fit and the load /
// unload of a model, and the externally managed Tressolan server. A failure is the reply's
// `error` (or `detail`), else "HTTP {status}", else the operation's own sentence.
import { queryOptions } from "@tanstack/react-query";
import { fetchCatalog } from "./modelCatalog";
import { ApiError, apiCall, pathSegment, replyError, wording, type ApiReply, type CallOptions } from "./request";
import {
  decodeOr,
  fallbackIfRefused,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  mapOf,
  mapped,
  numberOrText,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  optionalString,
  orElse,
  text,
  textListOrEmpty,
  unknownValue,
  withKey,
  type Decoded,
  type Decoder,
} from "./decode";
import { isRecord } from "../lib/readers";

const withLaneId = withKey("laneId");
const withId = withKey("id");

// The stored per-card reserves: the cards whose entry is a number.
const laneReserves = leniently((value): Record<string, number> => {
  const out: Record<string, number> = {};
  if (isRecord(value))
    for (const [lane, reserve] of Object.entries(value)) if (typeof reserve === "number" && Number.isFinite(reserve)) out[lane] = reserve;
  return out;
});

const guardrailPolicy = object({
  vramReserveMiB: optionalNumber,
  vramReserveMiBByLane: laneReserves,
  ramReserveMiB: optionalNumber,
  maxCpuLayerFraction: optionalNumber,
  mode: text,
});
export type GuardrailPolicy = Decoded<typeof guardrailPolicy>;
const guardrailLane = object({
  laneId: optionalString,
  name: text,
  vramReserveMiB: optionalNumber,
  vramTotalMiB: optionalNumber,
  vramFreeMiB: optionalNumber,
});
export type GuardrailLane = Decoded<typeof guardrailLane> & { laneId: string };
const hardware = object({
  gpu: text,
  vramTotalMiB: optionalNumber,
  vramInUseMiB: optionalNumber,
  vramFreeMiB: optionalNumber,
  ramFreeMiB: optionalNumber,
  ramTotalMiB: optionalNumber,
});
const recommended = object({ vramReason: text, vramReserveMiB: optionalNumber, ramReason: text, ramReserveMiB: optionalNumber });
const noHardware: Decoded<typeof hardware> = {};
const noRecommendation: Decoded<typeof recommended> = {};
const guardrailReply = object({
  policy: guardrailPolicy,
  gpuLanes: listOfRecordsOrEmpty(guardrailLane),
  hardware: orElse(optionalObject(hardware), noHardware),
  recommended: orElse(optionalObject(recommended), noRecommendation),
});
export type Guardrail = Omit<Decoded<typeof guardrailReply>, "gpuLanes"> & { gpuLanes: GuardrailLane[] };
/** Only what the user changed; null puts a value back to Corvane's own. */
export type GuardrailPatch = Partial<Record<keyof GuardrailPolicy | "cudaOverheadMiB", number | string | Record<string, number> | null>>;
const admission = object({ admitted: optionalBoolean, vramMiB: optionalNumber, vramHeadroomMiB: optionalNumber, reason: text });
export type Admission = Decoded<typeof admission>;
const noAdmission: Admission = {};
const previewReply = object({
  current: orElse(optionalObject(admission), noAdmission),
  proposed: orElse(optionalObject(admission), noAdmission),
});
export type GuardrailPreview = Decoded<typeof previewReply>;

// A lane list as the placement form reads it: each entry's id, or "" where it is not text.
const laneIds = leniently((value) => (Array.isArray(value) ? value.map((lane) => (typeof lane === "string" ? lane : "")) : []));
const override = object({ strategy: text, preferredLanes: textListOrEmpty });
export type PlacementOverride = Decoded<typeof override> & { modelId: string };
const placementSettings = object({
  strategy: text,
  preferredLanes: laneIds,
  measureSpeed: text,
  maxLoadedModels: optionalNumber,
  // Entries that are not objects are no overrides.
  perModel: orElse(optionalObject(mapOf(optionalObject(override))), {}),
});
const choice = object({ id: optionalString, description: text });
export type Choice = Decoded<typeof choice> & { id: string };
const placementReply = object({
  settings: placementSettings,
  strategies: listOfRecordsOrEmpty(choice),
  measureSpeedModes: listOfRecordsOrEmpty(choice),
  lanes: listOfRecordsOrEmpty(object({ laneId: optionalString, name: text })),
  history: listOfRecordsOrEmpty(object({ at: text, by: text })),
});
export type PlacementSettings = Omit<Decoded<typeof placementSettings>, "perModel"> & { perModel: PlacementOverride[] };
export type PlacementLane = { laneId: string; name?: string };
export type GpuPlacement = Omit<Decoded<typeof placementReply>, "settings" | "strategies" | "measureSpeedModes" | "lanes"> & {
  settings: PlacementSettings;
  strategies: Choice[];
  measureSpeedModes: Choice[];
  lanes: PlacementLane[];
};
/** A change of the placement settings: only what changed; a per-model entry of null removes that override. */
export type PlacementPatch = {
  strategy?: string;
  preferredLanes?: string[] | null;
  measureSpeed?: string;
  maxLoadedModels?: number;
  perModel?: Record<string, { strategy?: string; preferredLanes?: string[] } | null>;
};
const benchReply = object({
  measured: listOfRecordsOrEmpty(object({ laneId: text, tokPerSec: numberOrText })),
  skipped: listOfRecordsOrEmpty(object({ laneId: text, reason: text })),
});
export type BenchResult = Decoded<typeof benchReply>;

const leaseHolder = object({
  id: optionalString,
  app: text,
  kind: text,
  needMiB: optionalNumber,
  minMiB: optionalNumber,
  sizeSource: text,
  samples: optionalNumber,
});
export type LeaseHolder = Decoded<typeof leaseHolder> & { id: string };
const gpuLane = object({
  laneId: optionalString,
  name: text,
  pciBusId: text,
  headroomMiB: optionalNumber,
  leasedMiB: optionalNumber,
  freeMiB: optionalNumber,
  reserveMiB: optionalNumber,
  holders: listOfRecordsOrEmpty(leaseHolder),
});
export type GpuLane = Omit<Decoded<typeof gpuLane>, "laneId" | "holders"> & { laneId: string; holders: LeaseHolder[] };
const queuedLease = object({ id: text, position: optionalNumber, app: text, kind: text, minMiB: optionalNumber, priority: text });
export type QueuedLease = Decoded<typeof queuedLease>;
const lanesReply = object({ lanes: listOfRecords(gpuLane), queued: listOfRecordsOrEmpty(queuedLease) });
export type GpuLanes = { lanes: GpuLane[]; queued: QueuedLease[] };

const serviceHealth = object({ id: optionalString, healthy: optionalBoolean });
export type ServiceHealth = Decoded<typeof serviceHealth> & { id: string };
const servicesReply = object({ services: listOfRecords(serviceHealth) });
const serviceReply = object({
  stopped: listOfRecordsOrEmpty(object({ service: optionalString, id: optionalString, stopped: optionalBoolean })),
});
export type ServiceReply = Decoded<typeof serviceReply>;

/** Settings that fit, shown as text and sent back as the server gave them. */
const suggestion: Decoder<{ contextLength?: string; kvCacheType?: string; gpuLayers?: string; sent: unknown }> = (value, at) => {
  const shown = object({ contextLength: text, kvCacheType: text, gpuLayers: text })(value, at);
  return shown.ok ? { ok: true, value: { ...shown.value, sent: value } } : shown;
};
export type Suggestion = Decoded<typeof suggestion>;
const fitReply = object({
  fits: optionalBoolean,
  reason: text,
  vramHeadroomMiB: optionalNumber,
  vramMiB: optionalNumber,
  suggestedSettings: optionalObject(suggestion),
});
export type ModelFit = Omit<Decoded<typeof fitReply>, "fits" | "suggestedSettings"> & {
  fits: boolean | null;
  suggestedSettings: Suggestion | null;
};
const refusal = object({ suggestedSettings: optionalObject(suggestion) });
const tressolanStatus = object({
  ready: optionalBoolean,
  running: optionalBoolean,
  endpoint: text,
  models: textListOrEmpty,
  configPath: text,
});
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

// A read fails with the reply's own `error` when a 2xx one does not decode; a change reads a
// 2xx body that is no object as an empty one.
const servingRead: Pick<CallOptions<never>, "refused" | "malformed"> = { refused: wording.serviceNoReason, malformed: "replyErrorFirst" };
const servingChange: Pick<CallOptions<unknown>, "refused" | "bodyAsObject"> = { refused: wording.serviceNoReason, bodyAsObject: true };

const guardrailReading = mapped(guardrailReply, (guardrail): Guardrail => ({ ...guardrail, gpuLanes: withLaneId(guardrail.gpuLanes) }));

export const GUARDRAIL_LOAD_FAILED = "Could not load the memory reserves.";
export const GUARDRAIL_SAVE_FAILED = "Could not save the reserves.";
export const PREVIEW_FAILED = "Could not preview the change.";

export function fetchGuardrail(signal?: AbortSignal): Promise<Guardrail> {
  return apiCall("/api/memory-guardrail", { signal, decode: guardrailReading, fallback: GUARDRAIL_LOAD_FAILED, ...servingRead });
}

/** Saves a patch; answers the stored guardrail, or null when the reply does not carry it. */
export function saveGuardrail(patch: GuardrailPatch, acknowledgeLowReserve: boolean): Promise<Guardrail | null> {
  const body: Record<string, unknown> = { patch };
  if (acknowledgeLowReserve) body.acknowledgeLowReserve = true;
  return apiCall("/api/memory-guardrail", {
    method: "PUT",
    body,
    decode: fallbackIfRefused<Guardrail | null>(guardrailReading, null),
    fallback: GUARDRAIL_SAVE_FAILED,
    ...servingChange,
  });
}

/** The preview of a patch given as its JSON text, the preview's key. */
export async function previewGuardrail(modelId: string, patchText: string, signal?: AbortSignal): Promise<GuardrailPreview> {
  const patch: unknown = JSON.parse(patchText);
  return apiCall("/api/memory-guardrail/preview", {
    method: "POST",
    body: { modelId, patch },
    signal,
    decode: previewReply,
    fallback: PREVIEW_FAILED,
    ...servingRead,
  });
}

const placementReading = mapped(placementReply, ({ settings, strategies, measureSpeedModes, lanes, history }): GpuPlacement => {
  const perModel: PlacementOverride[] = [];
  for (const [modelId, entry] of Object.entries(settings.perModel)) if (entry !== undefined) perModel.push({ modelId, ...entry });
  return {
    settings: { ...settings, perModel },
    strategies: withId(strategies),
    measureSpeedModes: withId(measureSpeedModes),
    lanes: withLaneId(lanes),
    history,
  };
});

export function fetchGpuPlacement(signal?: AbortSignal): Promise<GpuPlacement> {
  return apiCall("/api/gpu-placement", {
    signal,
    decode: placementReading,
    fallback: "Could not load the GPU placement settings.",
    ...servingRead,
  });
}

export function saveGpuPlacement(patch: PlacementPatch): Promise<GpuPlacement> {
  return apiCall("/api/gpu-placement", {
    method: "PUT",
    body: { patch, by: "settings-page" },
    decode: placementReading,
    fallback: "Could not save.",
    ...servingRead,
  });
}

export function measureCards(): Promise<BenchResult> {
  return apiCall("/api/gpu-placement/bench", {
    method: "POST",
    body: {},
    decode: benchReply,
    fallback: "The measurement failed.",
    ...servingChange,
  });
}

const lanesReading = mapped(lanesReply, ({ lanes, queued }): GpuLanes => ({
  lanes: withLaneId(lanes).map((lane) => ({ ...lane, holders: withId(lane.holders) })),
  queued,
}));

export function fetchGpuLanes(signal?: AbortSignal): Promise<GpuLanes> {
  return apiCall("/api/gpu-placement/lanes", { signal, decode: lanesReading, fallback: "Could not read the GPU lanes.", ...servingRead });
}

export async function releaseLease(id: string): Promise<void> {
  await apiCall("/api/gpu-placement/lease/" + pathSegment(id), {
    method: "DELETE",
    decode: unknownValue,
    fallback: "Could not release the lease.",
    refused: wording.statusInSentence,
  });
}

export const LIFECYCLE_LOAD_FAILED = "Could not load provider lifecycle status.";

const servicesReading = mapped(servicesReply, ({ services }) => withId(services));

export function fetchServiceHealth(signal?: AbortSignal): Promise<ServiceHealth[]> {
  return apiCall("/api/provider-services/status", { signal, decode: servicesReading, fallback: LIFECYCLE_LOAD_FAILED, ...servingRead });
}

export type ServiceAction = "ensure" | "stop" | "reset";

/** Starts, stops or resets one service; answers what the reply says of each stopped service. */
export function serviceAction(action: ServiceAction, service: string, fallback: string): Promise<ServiceReply> {
  return apiCall("/api/provider-services/" + action, {
    method: "POST",
    body: { services: [service] },
    decode: serviceReply,
    fallback,
    ...servingChange,
  });
}

/** A refused load or unload; `suggestedSettings` when the server names settings that fit. */
export class ModelActionError extends ApiError {
  readonly suggestedSettings: Suggestion | null;
  constructor(reply: ApiReply, message: string, suggestedSettings: Suggestion | null) {
    super(reply, message);
    this.message = message;
    this.name = "ModelActionError";
    this.suggestedSettings = suggestedSettings;
  }
}

const tuningPath = (modelId: string, rest: string) => "/api/model-tuning/" + pathSegment(modelId) + "/" + rest;

const noRefusal: Decoded<typeof refusal> = {};

export async function modelAction(modelId: string, action: "load" | "unload", fallback: string): Promise<void> {
  await apiCall(tuningPath(modelId, action), {
    method: "POST",
    decode: unknownValue,
    fallback,
    refused: wording.serviceNoReason,
    error: (reply, text) => new ModelActionError(reply, text, decodeOr(reply.data, refusal, noRefusal).suggestedSettings ?? null),
  });
}

const fitReading = mapped(fitReply, ({ fits, suggestedSettings, ...fit }): ModelFit => ({
  ...fit,
  fits: fits ?? null,
  suggestedSettings: suggestedSettings ?? null,
}));

export function fetchFit(modelId: string, signal?: AbortSignal): Promise<ModelFit> {
  return apiCall(tuningPath(modelId, "fit"), { signal, decode: fitReading, fallback: "Could not read the fit.", ...servingRead });
}

export async function applySuggested(modelId: string, suggestion: Suggestion): Promise<void> {
  await apiCall(tuningPath(modelId, "apply-suggested"), {
    method: "POST",
    body: { suggestion: suggestion.sent },
    decode: unknownValue,
    fallback: "Could not save the suggested settings.",
    refused: wording.serviceNoReason,
  });
}

const TRESSOLAN = "/api/v1/providers/tressolan/";

export function fetchTressolan(signal?: AbortSignal): Promise<TressolanStatus> {
  return apiCall(TRESSOLAN + "status", { signal, decode: tressolanStatus, fallback: "no answer", ...servingRead });
}

const ENGINE_OUTLIVED = "the engine did not exit after unload";
const outlived = (data: unknown) => isRecord(data) && data.released === false;

/**
 * Starts or stops Tressolan. A stop the engine outlived (`released` false) is a failure whatever
 * the status: the reply's own error, else that it outlived the stop.
 */
export async function tressolanAction(action: "start" | "stop"): Promise<void> {
  const answer = await apiCall(TRESSOLAN + action, {
    method: "POST",
    decode: unknownValue,
    fallback: "Could not " + action + " Tressolan.",
    refused: wording.serviceNoReason,
    error: (reply, text) => ApiError.shown(reply, replyError(reply.data) === undefined && outlived(reply.data) ? ENGINE_OUTLIVED : text),
  });
  if (outlived(answer)) throw new Error(replyError(answer) ?? ENGINE_OUTLIVED);
}

export async function saveTressolanConfig(engineConfig: string): Promise<void> {
  await apiCall(TRESSOLAN + "config", {
    method: "PUT",
    body: { engineConfig },
    decode: unknownValue,
    fallback: "Could not save the config of Tressolan.",
    refused: wording.serviceNoReason,
  });
}

export const servingQueries = {
  guardrail: queryOptions({ queryKey: servingKeys.guardrail, queryFn: ({ signal }) => fetchGuardrail(signal) }),
  // The read-back after a save; it takes no abort signal.
  guardrailReadBack: queryOptions({ queryKey: servingKeys.guardrail, queryFn: () => fetchGuardrail() }),
  preview: (modelId: string, patch: string) =>
    queryOptions({
      queryKey: servingKeys.preview(modelId, patch),
      queryFn: ({ signal }) => previewGuardrail(modelId, patch, signal),
    }),
  lanes: queryOptions({ queryKey: servingKeys.lanes, queryFn: ({ signal }) => fetchGpuLanes(signal) }),
  catalog: queryOptions({ queryKey: servingKeys.catalog, queryFn: () => fetchCatalog(LIFECYCLE_LOAD_FAILED) }),
  services: queryOptions({ queryKey: servingKeys.services, queryFn: ({ signal }) => fetchServiceHealth(signal) }),
  fit: (modelId: string) => queryOptions({ queryKey: servingKeys.fit(modelId), queryFn: ({ signal }) => fetchFit(modelId, signal) }),
  tressolan: queryOptions({ queryKey: servingKeys.tressolan, queryFn: ({ signal }) => fetchTressolan(signal) }),
  placement: queryOptions({ queryKey: servingKeys.placement, queryFn: ({ signal }) => fetchGpuPlacement(signal) }),
};
