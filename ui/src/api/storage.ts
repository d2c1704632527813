// Storage locations and model placement: the overview, where each category goes, locations
// and their changes, category order, leftover files, model copies with pins and the copy job,
// and the hot-cache calls the placement block makes. Every failure is the reply's `error`,
// else "HTTP {status}", else "Something went wrong.".
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiCall, pathSegment, wording, type ApiReply, type CallOptions } from "./request";
import {
  decodeOr,
  listOfRecords,
  listOfRecordsOrEmpty,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  optionalString,
  orElse,
  text,
  withKey,
  unknownValue,
  type Decoded,
} from "./decode";
import { fetchHotCache, fetchPreferences } from "./modelRuntime";
import { isRecord, nonEmptyStringOrNull } from "../lib/readers";

export const STORAGE_FALLBACK = "Something went wrong.";

const withId = withKey("id");
const withPath = withKey("path");

const locationStatus = object({
  online: optionalBoolean,
  freeBytes: optionalNumber,
  totalBytes: optionalNumber,
  volumeChanged: optionalBoolean,
  lowSpace: optionalBoolean,
});
export type LocationStatus = Decoded<typeof locationStatus>;
const noStatus: LocationStatus = {};
const storageLocation = object({
  id: optionalString,
  label: text,
  path: text,
  tier: text,
  reserveBytes: optionalNumber,
  enabled: optionalBoolean,
  status: orElse(optionalObject(locationStatus), noStatus),
  measuredWriteMbps: optionalNumber,
  measuredReadMbps: optionalNumber,
});
export type StorageLocation = Decoded<typeof storageLocation> & { id: string };
const storageCategory = object({ id: optionalString, label: text, description: text, wired: optionalBoolean });
export type StorageCategory = Decoded<typeof storageCategory> & { id: string };
const storageAssignment = object({
  scope: text,
  category: optionalString,
  locationId: optionalString,
  priority: optionalNumber,
  capBytes: optionalNumber,
});
export type StorageAssignment = Decoded<typeof storageAssignment>;
const overviewReply = object({
  localRoot: text,
  locations: listOfRecords(storageLocation),
  categories: listOfRecordsOrEmpty(storageCategory),
  assignments: listOfRecordsOrEmpty(storageAssignment),
});
export type StorageOverview = {
  localRoot?: string;
  locations: StorageLocation[];
  categories: StorageCategory[];
  assignments: StorageAssignment[];
};

const resolutionReply = object({
  chosen: optionalObject(object({ path: text, label: text })),
  candidates: listOfRecordsOrEmpty(object({ label: text, reason: text })),
});
export type Resolution = Decoded<typeof resolutionReply>;

const leftover = object({ path: optionalString, sizeBytes: optionalNumber, location: text, note: text, kind: text });
export type Leftover = Decoded<typeof leftover> & { path: string };
const leftoversReply = object({ items: listOfRecords(leftover), totalBytes: optionalNumber });
export type Leftovers = { items: Leftover[]; totalBytes?: number };

const modelCopy = object({ path: optionalString, label: text, sizeBytes: optionalNumber, locationId: optionalString });
export type ModelCopy = Decoded<typeof modelCopy> & { path: string };
const pin = optionalObject(object({ locationId: optionalString }));
const placedModel = object({
  id: optionalString,
  model: optionalString,
  fileName: text,
  copies: listOfRecordsOrEmpty(modelCopy),
  pins: optionalObject(object({ storage: pin, hotCache: pin })),
});
export type PlacedModel = Omit<Decoded<typeof placedModel>, "id" | "copies" | "pins"> & {
  id: string;
  copies: ModelCopy[];
  storagePin: string | null;
  hotCachePin: string | null;
};
const copyJob = object({
  state: text,
  progress: optionalObject(object({ phase: text, copiedBytes: optionalNumber, totalBytes: optionalNumber })),
  modelId: text,
  toPath: text,
  error: text,
});
export type CopyJob = Decoded<typeof copyJob>;
const placementReply = object({ models: listOfRecords(placedModel), job: optionalObject(copyJob) });
export type Placement = { models: PlacedModel[]; job: CopyJob | null };

const copyPlan = object({
  ok: optionalBoolean,
  reason: optionalString,
  sizeBytes: optionalNumber,
  targetLabel: text,
  toPath: text,
  freeBytes: optionalNumber,
});
export type CopyPlan = ({ ok: true } & Omit<Decoded<typeof copyPlan>, "ok" | "reason">) | { ok: false; reason: string };

/** One hot-cache location and the model files it holds. */
const hotCacheLocation = object({
  label: text,
  dir: text,
  entries: listOfRecordsOrEmpty(object({ sourcePath: optionalString, sizeBytes: optionalNumber })),
});
export type HotCacheLocation = Decoded<typeof hotCacheLocation>;
export type HotCacheCopies = { enabled: boolean; caches: HotCacheLocation[] };

export type LocationChange =
  { label: string } | { tier: string } | { reserveBytes: number } | { enabled: boolean } | { acceptVolumeChange: true };
export type NewLocation = { path: string; label?: string; tier: string; create?: true };
export type CategoryEntry = { locationId: string; capBytes?: number };
export type PinCategory = "models" | "hot-cache";

export const storageKeys = {
  all: ["storage"] as const,
  overview: ["storage", "overview"] as const,
  resolution: (category: string) => ["storage", "resolve", category] as const,
  leftovers: ["storage", "leftovers"] as const,
  placement: ["storage", "placement"] as const,
  // Read again whenever the hot-cache category's locations or order change.
  preferences: (hotCacheOrder: string) => ["storage", "preferences", hotCacheOrder] as const,
  hotCache: (hotCacheOrder: string) => ["storage", "hot-cache", hotCacheOrder] as const,
};

/** A refused storage action; `canCreate` when the server offers to make the missing folder. */
export class StorageActionError extends ApiError {
  readonly canCreate: boolean;
  constructor(reply: ApiReply, message: string) {
    super(reply, message);
    this.message = message;
    this.name = "StorageActionError";
    this.canCreate = isRecord(reply.data) && reply.data.canCreate === true;
  }
}

// A reply that does not decode is the fallback with what was wrong in brackets.
const storageRead = { fallback: STORAGE_FALLBACK, refused: wording.serviceNoReason };
// An action's reply is read only by the copy plan, and a body that is no object reads as an empty one.
const storageAction = {
  ...storageRead,
  decode: unknownValue,
  bodyAsObject: true,
  error: (reply, text) => new StorageActionError(reply, text),
} satisfies CallOptions<unknown>;

const locationPath = (id: string) => "/api/storage/locations/" + pathSegment(id);

export async function fetchOverview(signal?: AbortSignal): Promise<StorageOverview> {
  const overview = await apiCall("/api/storage", { ...storageRead, signal, decode: overviewReply });
  return { ...overview, locations: withId(overview.locations), categories: withId(overview.categories) };
}

export function fetchResolution(category: string, signal?: AbortSignal): Promise<Resolution> {
  return apiCall("/api/storage/resolve?" + new URLSearchParams({ category }).toString(), {
    ...storageRead,
    signal,
    decode: resolutionReply,
  });
}

export async function addLocation(location: NewLocation): Promise<void> {
  await apiCall("/api/storage/locations", { ...storageAction, method: "POST", body: location });
}

export async function changeLocation(id: string, change: LocationChange): Promise<void> {
  await apiCall(locationPath(id), { ...storageAction, method: "PATCH", body: change });
}

export async function measureLocation(id: string): Promise<void> {
  await apiCall(locationPath(id) + "/measure", { ...storageAction, method: "POST", body: {} });
}

export async function removeLocation(id: string): Promise<void> {
  await apiCall(locationPath(id), { ...storageAction, method: "DELETE" });
}

export async function setCategoryLocations(category: string, locations: CategoryEntry[]): Promise<void> {
  await apiCall("/api/storage/categories/" + pathSegment(category), { ...storageAction, method: "PUT", body: { locations } });
}

export async function fetchLeftovers(signal?: AbortSignal): Promise<Leftovers> {
  const leftovers = await apiCall("/api/storage/unreferenced", { ...storageRead, signal, decode: leftoversReply });
  return { ...leftovers, items: withPath(leftovers.items) };
}

export async function deleteLeftover(path: string): Promise<void> {
  await apiCall("/api/storage/unreferenced/delete", { ...storageAction, method: "POST", body: { path, confirm: path } });
}

export async function fetchPlacement(signal?: AbortSignal): Promise<Placement> {
  const placement = await apiCall("/api/storage/models", { ...storageRead, signal, decode: placementReply });
  return {
    models: withId(placement.models).map(({ pins, copies, ...model }) => ({
      ...model,
      copies: withPath(copies),
      storagePin: nonEmptyStringOrNull(pins?.storage?.locationId),
      hotCachePin: nonEmptyStringOrNull(pins?.hotCache?.locationId),
    })),
    job: placement.job ?? null,
  };
}

export async function setPin(category: PinCategory, itemId: string, locationId: string): Promise<void> {
  await apiCall("/api/storage/pins", { ...storageAction, method: "PUT", body: { category, itemKind: "model", itemId, locationId } });
}

export async function clearPin(category: PinCategory, itemId: string): Promise<void> {
  await apiCall("/api/storage/pins", { ...storageAction, method: "DELETE", body: { category, itemKind: "model", itemId } });
}

export type CopyRequest = { modelId: string; fromPath: string; toLocationId: string };

export async function planCopy(request: CopyRequest): Promise<CopyPlan> {
  const { ok, reason, ...plan } = await apiCall("/api/storage/models/move/plan", {
    ...storageAction,
    method: "POST",
    body: request,
    decode: copyPlan,
  });
  if (ok === true) return { ok: true, ...plan };
  // A plan that is neither yes nor a reasoned no cannot be acted on.
  return { ok: false, reason: reason !== undefined && reason !== "" ? reason : STORAGE_FALLBACK };
}

export async function startCopy(request: CopyRequest): Promise<void> {
  await apiCall("/api/storage/models/move", { ...storageAction, method: "POST", body: request });
}

export async function cancelCopy(): Promise<void> {
  await apiCall("/api/storage/models/move/cancel", { ...storageAction, method: "POST", body: {} });
}

export async function removeCopy(modelId: string, path: string): Promise<void> {
  await apiCall("/api/storage/models/copies/remove", { ...storageAction, method: "POST", body: { modelId, path, confirm: path } });
}

export async function savePreferredModels(preferredResidentModels: string[]): Promise<void> {
  await apiCall("/api/model-lifecycle/preferences", { ...storageAction, method: "POST", body: { preferredResidentModels } });
}

export async function copyToHotCache(): Promise<void> {
  await apiCall("/api/model-tuning/hot-cache", { ...storageAction, method: "POST" });
}

/** The hot-cache copies the placement block shows: whether the hot cache is on, and what each location holds. */
export async function fetchHotCacheCopies(): Promise<HotCacheCopies> {
  const hotCache = await fetchHotCache();
  return { enabled: hotCache.enabled, caches: decodeOr(hotCache.caches, listOfRecords(hotCacheLocation), []) };
}

export const storageQueries = {
  placement: queryOptions({ queryKey: storageKeys.placement, queryFn: ({ signal }) => fetchPlacement(signal) }),
  preferences: (hotCacheOrder: string) =>
    queryOptions({ queryKey: storageKeys.preferences(hotCacheOrder), queryFn: () => fetchPreferences() }),
  hotCache: (hotCacheOrder: string) => queryOptions({ queryKey: storageKeys.hotCache(hotCacheOrder), queryFn: fetchHotCacheCopies }),
  resolution: (category: string) =>
    queryOptions({ queryKey: storageKeys.resolution(category), queryFn: ({ signal }) => fetchResolution(category, signal) }),
  leftovers: queryOptions({ queryKey: storageKeys.leftovers, queryFn: ({ signal }) => fetchLeftovers(signal) }),
  overview: queryOptions({ queryKey: storageKeys.overview, queryFn: ({ signal }) => fetchOverview(signal) }),
};
