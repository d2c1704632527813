// Serving local models: the memory guardrail with its preview, GPU placement with the card
// speed measurement, GPU lanes with their leases, provider services, model fit and the load /
// unload of a model, and the externally managed Tressolan server. A failure is the reply's
// `error` (or `detail`), else "HTTP {status}", else the operation's own sentence.
import { queryOptions } from "@tanstack/react-query";
import { fetchCatalog } from "./modelCatalog";
import { apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { decodedReply } from "./replies";
import {
  decode,
  decodeOr,
  decodeOrThrow,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  mapOf,
  numberOrText,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  optionalString,
  orElse,
  text,
  textListOrEmpty,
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

/** A failed reply, or a 2xx one without what the screen needs: its error, else the fallback. */
function missing(reply: ApiReply, fallback: string): Error {
  if (!reply.ok) return new Error(errorText(reply, fallback));
  const error = isRecord(reply.data) ? reply.data.error : undefined;
  return new Error(typeof error === "string" && error.trim() !== "" ? error : fallback);
}

/** A 2xx reply decoded, or the failure `missing` names. */
function decoded<T>(reply: ApiReply, decoder: Decoder<T>, fallback: string): T {
  if (!reply.ok) throw missing(reply, fallback);
  return decodedReply(reply.data, decoder, fallback);
}

/** A request whose failure is its error text; an answer that is not an object reads as an empty one. */
async function send(method: string, path: string, body: unknown, fallback: string): Promise<Record<string, unknown>> {
  const reply = await apiRequest(path, { method, body });
  if (!reply.ok) throw new Error(errorText(reply, fallback));
  return isRecord(reply.data) ? reply.data : {};
}

function guardrailOf(data: unknown): Guardrail | null {
  const result = decode(data, guardrailReply);
  return result.ok ? { ...result.value, gpuLanes: withLaneId(result.value.gpuLanes) } : null;
}

export const GUARDRAIL_LOAD_FAILED = "Could not load the memory reserves.";
export const GUARDRAIL_SAVE_FAILED = "Could not save the reserves.";
export const PREVIEW_FAILED = "Could not preview the change.";

export async function fetchGuardrail(signal?: AbortSignal): Promise<Guardrail> {
  const guardrail = decoded(await apiRequest("/api/memory-guardrail", { signal }), guardrailReply, GUARDRAIL_LOAD_FAILED);
  return { ...guardrail, gpuLanes: withLaneId(guardrail.gpuLanes) };
}

/** Saves a patch; answers the stored guardrail, or null when the reply does not carry it. */
export async function saveGuardrail(patch: GuardrailPatch, acknowledgeLowReserve: boolean): Promise<Guardrail | null> {
  const body: Record<string, unknown> = { patch };
  if (acknowledgeLowReserve) body.acknowledgeLowReserve = true;
  return guardrailOf(await send("PUT", "/api/memory-guardrail", body, GUARDRAIL_SAVE_FAILED));
}

export async function previewGuardrail(modelId: string, patch: GuardrailPatch, signal?: AbortSignal): Promise<GuardrailPreview> {
  const reply = await apiRequest("/api/memory-guardrail/preview", { method: "POST", body: { modelId, patch }, signal });
  return decoded(reply, previewReply, PREVIEW_FAILED);
}

function placementOf(reply: ApiReply, fallback: string): GpuPlacement {
  const { settings, strategies, measureSpeedModes, lanes, history } = decoded(reply, placementReply, fallback);
  const perModel: PlacementOverride[] = [];
  for (const [modelId, entry] of Object.entries(settings.perModel)) if (entry !== undefined) perModel.push({ modelId, ...entry });
  return {
    settings: { ...settings, perModel },
    strategies: withId(strategies),
    measureSpeedModes: withId(measureSpeedModes),
    lanes: withLaneId(lanes),
    history,
  };
}

export async function fetchGpuPlacement(signal?: AbortSignal): Promise<GpuPlacement> {
  return placementOf(await apiRequest("/api/gpu-placement", { signal }), "Could not load the GPU placement settings.");
}

export async function saveGpuPlacement(patch: PlacementPatch): Promise<GpuPlacement> {
  return placementOf(await apiRequest("/api/gpu-placement", { method: "PUT", body: { patch, by: "settings-page" } }), "Could not save.");
}

export async function measureCards(): Promise<BenchResult> {
  return decodeOrThrow(
    await send("POST", "/api/gpu-placement/bench", {}, "The measurement failed."),
    benchReply,
    "The measurement failed.",
  );
}

export async function fetchGpuLanes(signal?: AbortSignal): Promise<GpuLanes> {
  const { lanes, queued } = decoded(await apiRequest("/api/gpu-placement/lanes", { signal }), lanesReply, "Could not read the GPU lanes.");
  return { lanes: withLaneId(lanes).map((lane) => ({ ...lane, holders: withId(lane.holders) })), queued };
}

export async function releaseLease(id: string): Promise<void> {
  const reply = await apiRequest("/api/gpu-placement/lease/" + pathSegment(id), { method: "DELETE" });
  if (reply.ok) return;
  throw new Error(reply.status > 0 ? "Could not release the lease (" + reply.status + ")." : "Could not release the lease.");
}

export const LIFECYCLE_LOAD_FAILED = "Could not load provider lifecycle status.";

export async function fetchServiceHealth(signal?: AbortSignal): Promise<ServiceHealth[]> {
  return withId(decoded(await apiRequest("/api/provider-services/status", { signal }), servicesReply, LIFECYCLE_LOAD_FAILED).services);
}

export type ServiceAction = "ensure" | "stop" | "reset";

/** Starts, stops or resets one service; answers what the reply says of each stopped service. */
export async function serviceAction(action: ServiceAction, service: string, fallback: string): Promise<ServiceReply> {
  return decodeOrThrow(await send("POST", "/api/provider-services/" + action, { services: [service] }, fallback), serviceReply, fallback);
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
  const refused: Decoded<typeof refusal> = decodeOr(reply.data, refusal, {});
  const suggested = refused.suggestedSettings;
  throw new ModelActionError(errorText(reply, fallback), suggested ?? null);
}

export async function fetchFit(modelId: string, signal?: AbortSignal): Promise<ModelFit> {
  const { fits, suggestedSettings, ...fit } = decoded(
    await apiRequest(tuningPath(modelId, "fit"), { signal }),
    fitReply,
    "Could not read the fit.",
  );
  return { ...fit, fits: fits ?? null, suggestedSettings: suggestedSettings ?? null };
}

export async function applySuggested(modelId: string, suggestion: Suggestion): Promise<void> {
  await send("POST", tuningPath(modelId, "apply-suggested"), { suggestion: suggestion.sent }, "Could not save the suggested settings.");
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

export const servingQueries = {
  guardrail: queryOptions({ queryKey: servingKeys.guardrail, queryFn: ({ signal }) => fetchGuardrail(signal) }),
  // The read-back after a save; it takes no abort signal.
  guardrailReadBack: queryOptions({ queryKey: servingKeys.guardrail, queryFn: () => fetchGuardrail() }),
  preview: (modelId: string, patch: string) =>
    queryOptions({
      queryKey: servingKeys.preview(modelId, patch),
      queryFn: ({ signal }) => previewGuardrail(modelId, JSON.parse(patch) as GuardrailPatch, signal),
    }),
  lanes: queryOptions({ queryKey: servingKeys.lanes, queryFn: ({ signal }) => fetchGpuLanes(signal) }),
  catalog: queryOptions({ queryKey: servingKeys.catalog, queryFn: () => fetchCatalog(LIFECYCLE_LOAD_FAILED) }),
  services: queryOptions({ queryKey: servingKeys.services, queryFn: ({ signal }) => fetchServiceHealth(signal) }),
  fit: (modelId: string) => queryOptions({ queryKey: servingKeys.fit(modelId), queryFn: ({ signal }) => fetchFit(modelId, signal) }),
  tressolan: queryOptions({ queryKey: servingKeys.tressolan, queryFn: ({ signal }) => fetchTressolan(signal) }),
  placement: queryOptions({ queryKey: servingKeys.placement, queryFn: ({ signal }) => fetchGpuPlacement(signal) }),
};
