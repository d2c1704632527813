// Storage locations and model placement: the overview, where each category goes, locations
// and their changes, category order, leftover files, model copies with pins and the copy job,
// and the hot-cache calls the placement block makes. Every failure is the reply's `error`,
// else "HTTP {status}", else "Something went wrong.".
import { apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { isRecord, recordsOf } from "../lib/readers";

export const STORAGE_FALLBACK = "Something went wrong.";

export type LocationStatus = { online?: unknown; freeBytes?: unknown; totalBytes?: unknown; volumeChanged?: unknown; lowSpace?: unknown };
export type StorageLocation = {
  id: string;
  label?: unknown;
  path?: unknown;
  tier?: unknown;
  reserveBytes?: unknown;
  enabled?: unknown;
  status: LocationStatus;
  measuredWriteMbps?: unknown;
  measuredReadMbps?: unknown;
};
export type StorageCategory = { id: string; label?: unknown; description?: unknown; wired?: unknown };
export type StorageAssignment = { scope?: unknown; category?: unknown; locationId?: unknown; priority?: unknown; capBytes?: unknown };
export type StorageOverview = { localRoot: unknown; locations: StorageLocation[]; categories: StorageCategory[]; assignments: StorageAssignment[] };
export type Resolution = { chosen: { path?: unknown; label?: unknown } | null; candidates: { label?: unknown; reason?: unknown }[] };

export type Leftover = { path: string; sizeBytes?: unknown; location?: unknown; note?: unknown; kind?: unknown };
export type Leftovers = { items: Leftover[]; totalBytes?: unknown };

export type ModelCopy = { path: string; label?: unknown; sizeBytes?: unknown; locationId?: unknown };
export type PlacedModel = { id: string; model?: unknown; fileName?: unknown; copies: ModelCopy[]; storagePin: string | null; hotCachePin: string | null };
export type CopyJob = { state?: unknown; progress?: { phase?: unknown; copiedBytes?: unknown; totalBytes?: unknown } | null; modelId?: unknown; toPath?: unknown; error?: unknown };
export type Placement = { models: PlacedModel[]; job: CopyJob | null };

export type CopyPlan = { ok: true; sizeBytes?: unknown; targetLabel?: unknown; toPath?: unknown; freeBytes?: unknown } | { ok: false; reason: string };

export type LocationChange = { label: string } | { tier: string } | { reserveBytes: number } | { enabled: boolean } | { acceptVolumeChange: true };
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
export class StorageActionError extends Error {
  readonly canCreate: boolean;
  constructor(message: string, canCreate: boolean) {
    super(message);
    this.name = "StorageActionError";
    this.canCreate = canCreate;
  }
}

const withStringKey = <K extends string>(list: Record<string, unknown>[], key: K) =>
  list.filter((item): item is Record<string, unknown> & Record<K, string> => typeof item[key] === "string" && item[key] !== "");

function failureOf(reply: ApiReply): string {
  return reply.ok ? STORAGE_FALLBACK : errorText(reply, STORAGE_FALLBACK);
}

async function read<T>(path: string, signal: AbortSignal | undefined, check: (data: Record<string, unknown>) => T | null): Promise<T> {
  const reply = await apiRequest(path, { signal });
  const value = reply.ok && isRecord(reply.data) ? check(reply.data) : null;
  if (value === null) throw new Error(failureOf(reply));
  return value;
}

async function act(method: string, path: string, body?: unknown): Promise<Record<string, unknown>> {
  const reply = await apiRequest(path, { method, body });
  if (!reply.ok) throw new StorageActionError(errorText(reply, STORAGE_FALLBACK), isRecord(reply.data) && reply.data.canCreate === true);
  return isRecord(reply.data) ? reply.data : {};
}

const locationPath = (id: string) => "/api/storage/locations/" + pathSegment(id);

export function fetchOverview(signal?: AbortSignal): Promise<StorageOverview> {
  return read("/api/storage", signal, (data) =>
    Array.isArray(data.locations)
      ? {
          localRoot: data.localRoot,
          locations: withStringKey(recordsOf(data.locations), "id").map((location) => ({ ...location, status: isRecord(location.status) ? location.status : {} })),
          categories: withStringKey(recordsOf(data.categories), "id"),
          assignments: recordsOf(data.assignments),
        }
      : null,
  );
}

export function fetchResolution(category: string, signal?: AbortSignal): Promise<Resolution> {
  return read("/api/storage/resolve?" + new URLSearchParams({ category }).toString(), signal, (data) => ({
    chosen: isRecord(data.chosen) ? data.chosen : null,
    candidates: recordsOf(data.candidates),
  }));
}

export async function addLocation(location: NewLocation): Promise<void> {
  await act("POST", "/api/storage/locations", location);
}

export async function changeLocation(id: string, change: LocationChange): Promise<void> {
  await act("PATCH", locationPath(id), change);
}

export async function measureLocation(id: string): Promise<void> {
  await act("POST", locationPath(id) + "/measure", {});
}

export async function removeLocation(id: string): Promise<void> {
  await act("DELETE", locationPath(id));
}

export async function setCategoryLocations(category: string, locations: CategoryEntry[]): Promise<void> {
  await act("PUT", "/api/storage/categories/" + pathSegment(category), { locations });
}

export function fetchLeftovers(signal?: AbortSignal): Promise<Leftovers> {
  return read("/api/storage/unreferenced", signal, (data) =>
    Array.isArray(data.items) ? { items: withStringKey(recordsOf(data.items), "path"), totalBytes: data.totalBytes } : null,
  );
}

export async function deleteLeftover(path: string): Promise<void> {
  await act("POST", "/api/storage/unreferenced/delete", { path, confirm: path });
}

function pinOf(pins: unknown, key: string): string | null {
  const pin = isRecord(pins) ? pins[key] : null;
  return isRecord(pin) && typeof pin.locationId === "string" && pin.locationId !== "" ? pin.locationId : null;
}

export function fetchPlacement(signal?: AbortSignal): Promise<Placement> {
  return read("/api/storage/models", signal, (data) =>
    Array.isArray(data.models)
      ? {
          models: withStringKey(recordsOf(data.models), "id").map((model) => ({
            id: model.id,
            model: model.model,
            fileName: model.fileName,
            copies: withStringKey(recordsOf(model.copies), "path"),
            storagePin: pinOf(model.pins, "storage"),
            hotCachePin: pinOf(model.pins, "hotCache"),
          })),
          job: isRecord(data.job) ? { ...data.job, progress: isRecord(data.job.progress) ? data.job.progress : null } : null,
        }
      : null,
  );
}

export async function setPin(category: PinCategory, itemId: string, locationId: string): Promise<void> {
  await act("PUT", "/api/storage/pins", { category, itemKind: "model", itemId, locationId });
}

export async function clearPin(category: PinCategory, itemId: string): Promise<void> {
  await act("DELETE", "/api/storage/pins", { category, itemKind: "model", itemId });
}

export type CopyRequest = { modelId: string; fromPath: string; toLocationId: string };

export async function planCopy(request: CopyRequest): Promise<CopyPlan> {
  const data = await act("POST", "/api/storage/models/move/plan", request);
  if (data.ok === true) return { ok: true, sizeBytes: data.sizeBytes, targetLabel: data.targetLabel, toPath: data.toPath, freeBytes: data.freeBytes };
  // A plan that is neither yes nor a reasoned no cannot be acted on.
  return { ok: false, reason: typeof data.reason === "string" && data.reason !== "" ? data.reason : STORAGE_FALLBACK };
}

export async function startCopy(request: CopyRequest): Promise<void> {
  await act("POST", "/api/storage/models/move", request);
}

export async function cancelCopy(): Promise<void> {
  await act("POST", "/api/storage/models/move/cancel", {});
}

export async function removeCopy(modelId: string, path: string): Promise<void> {
  await act("POST", "/api/storage/models/copies/remove", { modelId, path, confirm: path });
}

export async function savePreferredModels(preferredResidentModels: string[]): Promise<void> {
  await act("POST", "/api/model-lifecycle/preferences", { preferredResidentModels });
}

export async function copyToHotCache(): Promise<void> {
  await act("POST", "/api/model-tuning/hot-cache");
}
