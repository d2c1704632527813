// The model registry's local-API calls: the catalog with its default assignments, context
// variants, refresh / repoint / retire / restore of profiles, the registered files and the
// library of copies. Records are kept as received; screens treat every field as possibly
// missing or of another type.
import { apiRequest, pathSegment, type ApiReply } from "./request";
import { replyFailure } from "./replies";
import { isRecord, recordsOf } from "../lib/readers";

export type CatalogModel = {
  id?: unknown;
  model?: unknown;
  displayName?: unknown;
  provider?: unknown;
  modelType?: unknown;
  weightQuantization?: unknown;
  modelCreator?: unknown;
  modelSource?: unknown;
  modelHashKind?: unknown;
  modelHashId?: unknown;
  artifactDigest?: unknown;
  configurationDigest?: unknown;
  file?: unknown;
  lifecycleOwner?: unknown;
  roles?: unknown;
  assignments?: unknown;
  artifactPath?: unknown;
  endpoint?: unknown;
  fileMissing?: unknown;
};

export type CatalogDefaults = { defaults?: unknown; providerDefaults?: unknown };
export type CatalogReply = { models: CatalogModel[]; defaults: CatalogDefaults; locations: unknown; generatedAt?: unknown };

export type RetiredModel = {
  id?: unknown;
  model?: unknown;
  provider?: unknown;
  weightQuantization?: unknown;
  archived?: unknown;
  updatedAt?: unknown;
  artifactPath?: unknown;
};

export type RefreshChange = { field?: unknown; from?: unknown; to?: unknown };
export type RefreshPreview = { changes?: unknown; applied?: unknown; warnings?: unknown };
export type RetirePlan = { retired?: unknown; blocked?: unknown };

export type ModelFile = {
  fileName?: unknown;
  sha256?: unknown;
  fileBytes?: unknown;
  legacyNames?: unknown;
  head?: unknown;
  architectureClass?: unknown;
  quant?: unknown;
  creator?: unknown;
  trust?: unknown;
  originRepo?: unknown;
  workingPath?: unknown;
  archivePath?: unknown;
};

export type LibraryCopy = {
  role?: unknown;
  verified?: unknown;
  matchedBy?: unknown;
  hardLinks?: unknown;
  ollamaTags?: unknown;
  location?: unknown;
  names?: unknown;
};
export type LibraryModel = {
  sha256?: unknown;
  fileName?: unknown;
  fileBytes?: unknown;
  creator?: unknown;
  trust?: unknown;
  head?: unknown;
  copies?: unknown;
  profiles?: unknown;
};
export type LibraryLocation = { role?: unknown; adapter?: unknown; path?: unknown; displayPath?: unknown };
export type LibraryStatus = { locations: LibraryLocation[]; untracked: { bytes?: unknown }[]; models: LibraryModel[] };

/** The role → model id choices of the defaults editor. */
export type RoleChoices = Record<string, string>;
export type DefaultsBody = { defaults: RoleChoices; providerDefaults: Record<string, RoleChoices> };

export const modelCatalogKeys = {
  all: ["model-catalog"] as const,
  catalog: ["model-catalog", "catalog"] as const,
  retired: ["model-catalog", "retired"] as const,
  files: ["model-catalog", "files"] as const,
  library: ["model-catalog", "library"] as const,
};

/** A failed profile action: its text and the reply's `blockers` details. */
export class CatalogActionError extends Error {
  readonly blockers: string[];
  constructor(message: string, blockers: string[]) {
    super(message);
    this.name = "CatalogActionError";
    this.blockers = blockers;
  }
}

function blockerDetails(value: unknown): string[] {
  return recordsOf(value).map((blocker) => (typeof blocker.detail === "string" ? blocker.detail : "")).filter((text) => text !== "");
}

async function read<T>(path: string, fallback: string, check: (data: Record<string, unknown>) => T | null): Promise<T> {
  const reply = await apiRequest(path);
  if (!reply.ok) throw replyFailure(reply, fallback);
  const value = isRecord(reply.data) ? check(reply.data) : null;
  if (value === null) throw new Error(fallback);
  return value;
}

function actionFailure(reply: ApiReply, fallback: string): CatalogActionError {
  const data = isRecord(reply.data) ? reply.data : {};
  const error = typeof data.error === "string" && data.error.trim() !== "" ? data.error : fallback;
  return new CatalogActionError(error, blockerDetails(data.blockers));
}

async function act(method: string, path: string, body: unknown, fallback: string): Promise<Record<string, unknown>> {
  const reply = await apiRequest(path, { method, body });
  if (!reply.ok) throw actionFailure(reply, fallback);
  return isRecord(reply.data) ? reply.data : {};
}

export function fetchCatalog(fallback = "Could not load the model catalog."): Promise<CatalogReply> {
  return read("/api/models/catalog", fallback, (data) =>
    Array.isArray(data.models)
      ? { models: recordsOf(data.models), defaults: isRecord(data.defaults) ? data.defaults : {}, locations: data.locations, generatedAt: data.generatedAt }
      : null,
  );
}

export function fetchRetired(): Promise<RetiredModel[]> {
  return read("/api/models/retired", "Could not load retired models.", (data) => (Array.isArray(data.models) ? recordsOf(data.models) : null));
}

export function fetchModelFiles(): Promise<ModelFile[]> {
  return read("/api/model-files", "Could not load model files.", (data) => (Array.isArray(data.files) ? recordsOf(data.files) : null));
}

export function fetchLibraryStatus(): Promise<LibraryStatus> {
  return read("/api/model-library/status", "Could not load the model library.", (data) =>
    Array.isArray(data.models) ? { locations: recordsOf(data.locations), untracked: recordsOf(data.untracked), models: recordsOf(data.models) } : null,
  );
}

export async function saveDefaults(body: DefaultsBody): Promise<void> {
  const reply = await apiRequest("/api/llama-models/defaults", { method: "PUT", body });
  if (!reply.ok) throw replyFailure(reply, "Could not save model defaults.");
}

export type VariantRequest = { tressolan: boolean; body: Record<string, unknown> };

/** Creates a context variant; answers the new profile's id. */
export async function createVariant(request: VariantRequest): Promise<string> {
  const path = request.tressolan ? "/api/model-profiles/tressolan-variant" : "/api/model-profiles/variant";
  const reply = await apiRequest(path, { method: "POST", body: request.body });
  if (!reply.ok) throw replyFailure(reply, "Could not create the variant.");
  const profile = isRecord(reply.data) && isRecord(reply.data.profile) ? reply.data.profile : null;
  if (profile === null || typeof profile.id !== "string") throw new Error("Could not create the variant.");
  return profile.id;
}

export async function refreshProfile(id: string, apply: boolean, verifyHash: boolean): Promise<RefreshPreview> {
  const body: Record<string, unknown> = { id };
  if (apply) body.apply = true;
  if (verifyHash) body.verifyHash = true;
  return act("POST", "/api/models/refresh", body, "The request failed.");
}

export async function repointProfile(id: string, path: string): Promise<string[]> {
  const data = await act("POST", "/api/models/repoint", { id, path }, "The request failed.");
  return Array.isArray(data.warnings) ? data.warnings.map((warning) => String(warning)) : [];
}

export async function retireProfile(id: string): Promise<void> {
  await act("POST", "/api/models/retire", { id }, "The request failed.");
}

export async function retireMissing(apply: boolean): Promise<RetirePlan> {
  return act("POST", "/api/models/retire-missing", apply ? { apply: true } : {}, "The request failed.");
}

export async function restoreRetired(id: string): Promise<void> {
  await act("POST", "/api/models/restore", { id }, "Could not restore the model.");
}

export type LifecycleAction = "restore" | "enable" | "archive";

export async function setLifecycle(id: string, action: LifecycleAction): Promise<void> {
  await act("PUT", "/api/model-configurations/" + pathSegment(id) + "/lifecycle", { action }, "Could not " + action + " the model.");
}

/** The browser window event sent whenever a profile changes; the defaults editor reloads on it. */
export const CATALOG_CHANGED_EVENT = "corvane:model-catalog-changed";

export function signalCatalogChanged(): void {
  window.dispatchEvent(new Event(CATALOG_CHANGED_EVENT));
}
