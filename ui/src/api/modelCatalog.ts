// The model registry's local-API calls: the catalog with its default assignments, context
// variants, refresh / repoint / retire / restore of profiles, the registered files and the
// library of copies. Each reply is decoded here, once; a reply that does not decode fails its
// load with the screen's own sentence and what was wrong.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, pathSegment, type ApiReply, apiCall, wording } from "./request";
import {
  anyRecord,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  object,
  optionalBoolean,
  optionalNumber,
  string,
  text,
  textListOrEmpty,
  optionalObject,
  replyDecoding,
  type Decoded,
  type ReplyDecoding,
  textListOrAbsent,
  unknownValue,
} from "./decode";
import { isRecord, recordsOf } from "../lib/readers";
import { toText } from "../lib/text";

/** The role → model id choices of the defaults editor. */
export type RoleChoices = Record<string, string>;
export type DefaultsBody = { defaults: RoleChoices; providerDefaults: Record<string, RoleChoices> };

/** Role → model id, keeping only ids with text in them. */
function roleChoicesOf(value: unknown): RoleChoices {
  const out: RoleChoices = {};
  if (!isRecord(value)) return out;
  for (const [role, id] of Object.entries(value)) if (typeof id === "string" && id !== "") out[role] = id;
  return out;
}

/** The catalog's `defaults` block: the app-wide choices and each provider's. */
const catalogDefaults = leniently((value): DefaultsBody => {
  const block = isRecord(value) ? value : {};
  const providerDefaults: Record<string, RoleChoices> = {};
  if (isRecord(block.providerDefaults)) {
    for (const [provider, roles] of Object.entries(block.providerDefaults)) providerDefaults[provider] = roleChoicesOf(roles);
  }
  return { defaults: roleChoicesOf(block.defaults), providerDefaults };
});

/** Provider → its configured model folders (texts with something in them). */
const providerFolders = leniently((value): Record<string, string[]> => {
  const out: Record<string, string[]> = {};
  if (!isRecord(value)) return out;
  for (const [provider, folders] of Object.entries(value)) {
    out[provider] = Array.isArray(folders) ? folders.filter((folder): folder is string => typeof folder === "string" && folder !== "") : [];
  }
  return out;
});

const fileSummary = object({ fileName: text, head: text, architectureClass: text, creator: text, trust: text });

const catalogModel = object({
  id: text,
  model: text,
  displayName: text,
  provider: text,
  modelType: text,
  weightQuantization: text,
  modelCreator: text,
  modelSource: text,
  modelHashKind: text,
  modelHashId: text,
  artifactDigest: text,
  configurationDigest: text,
  file: optionalObject(fileSummary),
  lifecycleOwner: text,
  roles: textListOrEmpty,
  assignments: optionalObject(object({ appWide: textListOrAbsent, providerFallback: textListOrEmpty })),
  artifactPath: text,
  endpoint: text,
  fileMissing: optionalBoolean,
  // Read by the settings screens.
  enabled: optionalBoolean,
  contextLength: leniently((value) => (typeof value === "number" || typeof value === "string" ? value : undefined)),
  options: optionalObject(anyRecord),
});
export type CatalogModel = Decoded<typeof catalogModel>;

const catalogReply = object({
  models: listOfRecords(catalogModel),
  defaults: catalogDefaults,
  locations: providerFolders,
  generatedAt: leniently((value) => (typeof value === "string" || typeof value === "number" ? value : undefined)),
});
export type CatalogReply = Decoded<typeof catalogReply>;

const retiredModel = object({
  id: text,
  model: text,
  provider: text,
  weightQuantization: text,
  archived: optionalBoolean,
  updatedAt: text,
  artifactPath: text,
});
export type RetiredModel = Decoded<typeof retiredModel>;

/** A side of a refresh change: yes/no values stay booleans, the rest is shown as text. */
const changeSide = leniently((value) =>
  typeof value === "boolean" ? value : value === undefined || value === null ? undefined : toText(value),
);
const refreshChange = object({ field: text, from: changeSide, to: changeSide });
export type RefreshChange = Decoded<typeof refreshChange>;
const refreshPreview = object({ changes: listOfRecordsOrEmpty(refreshChange), applied: optionalBoolean, warnings: textListOrEmpty });
export type RefreshPreview = Decoded<typeof refreshPreview>;

const retireBlocked = object({ id: text, blockers: listOfRecordsOrEmpty(object({ detail: text })) });
const retirePlan = object({ retired: textListOrEmpty, blocked: listOfRecordsOrEmpty(retireBlocked) });
export type RetirePlan = Decoded<typeof retirePlan>;

const modelFile = object({
  fileName: text,
  sha256: text,
  fileBytes: optionalNumber,
  legacyNames: textListOrEmpty,
  head: text,
  architectureClass: text,
  quant: text,
  creator: text,
  trust: text,
  originRepo: text,
  workingPath: text,
  archivePath: text,
});
export type ModelFile = Decoded<typeof modelFile>;

const libraryCopy = object({
  role: text,
  verified: optionalBoolean,
  matchedBy: text,
  hardLinks: optionalNumber,
  ollamaTags: textListOrEmpty,
});
export type LibraryCopy = Decoded<typeof libraryCopy>;
const libraryModel = object({
  sha256: text,
  fileName: text,
  fileBytes: optionalNumber,
  creator: text,
  trust: text,
  head: text,
  copies: listOfRecordsOrEmpty(libraryCopy),
  /** How many profiles use the file: the reply gives the list or its count. */
  profiles: leniently((value) => (Array.isArray(value) ? value.length : typeof value === "number" ? value : 0)),
});
export type LibraryModel = Decoded<typeof libraryModel>;
const libraryLocation = object({ role: text, adapter: text, path: text, displayPath: text });
export type LibraryLocation = Decoded<typeof libraryLocation>;
const libraryStatus = object({
  locations: listOfRecordsOrEmpty(libraryLocation),
  untracked: listOfRecordsOrEmpty(object({ bytes: optionalNumber })),
  models: listOfRecords(libraryModel),
});
export type LibraryStatus = Decoded<typeof libraryStatus>;

export const modelCatalogKeys = {
  all: ["model-catalog"] as const,
  catalog: ["model-catalog", "catalog"] as const,
  retired: ["model-catalog", "retired"] as const,
  files: ["model-catalog", "files"] as const,
  library: ["model-catalog", "library"] as const,
};

function blockerDetails(value: unknown): string[] {
  return recordsOf(value)
    .map((blocker) => (typeof blocker.detail === "string" ? blocker.detail : ""))
    .filter((detail) => detail !== "");
}

/** A failed profile action: its text and the reply's `blockers` details. */
export class CatalogActionError extends ApiError {
  readonly blockers: string[];
  constructor(reply: ApiReply, message: string) {
    super(reply, message);
    this.message = message;
    this.name = "CatalogActionError";
    this.blockers = blockerDetails(isRecord(reply.data) ? reply.data.blockers : undefined);
  }
}

// The registry's replies grow with its profiles and files (thousands of them), so each is decoded
// by the reply worker when it is large.
const catalogReading = replyDecoding("model-catalog", catalogReply);
const retiredReading = replyDecoding("model-catalog-retired", object({ models: listOfRecords(retiredModel) }));
const filesReading = replyDecoding("model-catalog-files", object({ files: listOfRecords(modelFile) }));
const libraryReading = replyDecoding("model-catalog-library", libraryStatus);
export const catalogDecodings: readonly ReplyDecoding<unknown>[] = [catalogReading, retiredReading, filesReading, libraryReading];

/**
 * A profile action: a refusal fails with its `error`, else the action's sentence, and its
 * blockers; the reply is read leniently (an action that went through is not failed by its answer).
 */
const profileAction = {
  refused: wording.errorOrFallback,
  bodyAsObject: true,
  error: (reply: ApiReply, text: string) => new CatalogActionError(reply, text),
} as const;

const nothing = leniently(() => undefined);

export function fetchCatalog(fallback = "Could not load the model catalog."): Promise<CatalogReply> {
  return apiCall("/api/models/catalog", { decode: catalogReading, fallback });
}

export function fetchRetired(): Promise<RetiredModel[]> {
  return apiCall("/api/models/retired", { decode: retiredReading, fallback: "Could not load retired models." }).then(
    (reply) => reply.models,
  );
}

export function fetchModelFiles(): Promise<ModelFile[]> {
  return apiCall("/api/model-files", { decode: filesReading, fallback: "Could not load model files." }).then((reply) => reply.files);
}

export function fetchLibraryStatus(): Promise<LibraryStatus> {
  return apiCall("/api/model-library/status", { decode: libraryReading, fallback: "Could not load the model library." });
}

export async function saveDefaults(body: DefaultsBody): Promise<void> {
  await apiCall("/api/llama-models/defaults", { method: "PUT", body, decode: unknownValue, fallback: "Could not save model defaults." });
}

export type VariantRequest = {
  tressolan: boolean;
  body: { baseId: string; contextLength: number; suffix?: string; acknowledgeUnverifiedFit?: true };
};

const createdVariant = object({ profile: object({ id: string }) });

/** Creates a context variant; answers the new profile's id. */
export async function createVariant(request: VariantRequest): Promise<string> {
  const path = request.tressolan ? "/api/model-profiles/tressolan-variant" : "/api/model-profiles/variant";
  const created = await apiCall(path, {
    method: "POST",
    body: request.body,
    decode: createdVariant,
    fallback: "Could not create the variant.",
  });
  return created.profile.id;
}

export function refreshProfile(id: string, apply: boolean, verifyHash: boolean): Promise<RefreshPreview> {
  const body: { id: string; apply?: true; verifyHash?: true } = { id };
  if (apply) body.apply = true;
  if (verifyHash) body.verifyHash = true;
  return apiCall("/api/models/refresh", {
    ...profileAction,
    method: "POST",
    body,
    decode: refreshPreview,
    fallback: "The request failed.",
  });
}

const repointWarnings = leniently((value) => (Array.isArray(value) ? value.map((warning) => String(warning)) : []));

export async function repointProfile(id: string, path: string): Promise<string[]> {
  const repointed = await apiCall("/api/models/repoint", {
    ...profileAction,
    method: "POST",
    body: { id, path },
    decode: object({ warnings: repointWarnings }),
    fallback: "The request failed.",
  });
  return repointed.warnings;
}

export async function retireProfile(id: string): Promise<void> {
  await apiCall("/api/models/retire", { ...profileAction, method: "POST", body: { id }, decode: nothing, fallback: "The request failed." });
}

export function retireMissing(apply: boolean): Promise<RetirePlan> {
  return apiCall("/api/models/retire-missing", {
    ...profileAction,
    method: "POST",
    body: apply ? { apply: true } : {},
    decode: retirePlan,
    fallback: "The request failed.",
  });
}

export async function restoreRetired(id: string): Promise<void> {
  await apiCall("/api/models/restore", {
    ...profileAction,
    method: "POST",
    body: { id },
    decode: nothing,
    fallback: "Could not restore the model.",
  });
}

export type LifecycleAction = "restore" | "enable" | "archive";

export async function setLifecycle(id: string, action: LifecycleAction): Promise<void> {
  await apiCall("/api/model-configurations/" + pathSegment(id) + "/lifecycle", {
    ...profileAction,
    method: "PUT",
    body: { action },
    decode: nothing,
    fallback: "Could not " + action + " the model.",
  });
}

/** The browser window event sent whenever a profile changes; the defaults editor reloads on it. */
export const CATALOG_CHANGED_EVENT = "corvane:model-catalog-changed";

export function signalCatalogChanged(): void {
  window.dispatchEvent(new Event(CATALOG_CHANGED_EVENT));
}

/** The decoders of the catalog's records, for rules tested on replies as they arrive. */
export const catalogDecoders = { catalogModel, catalogDefaults, providerFolders, refreshChange, libraryCopy };

export const modelCatalogQueries = {
  files: queryOptions({ queryKey: modelCatalogKeys.files, queryFn: fetchModelFiles, staleTime: Infinity, gcTime: 0 }),
  catalog: (fallback?: string) => queryOptions({ queryKey: modelCatalogKeys.catalog, queryFn: () => fetchCatalog(fallback) }),
  retired: queryOptions({ queryKey: modelCatalogKeys.retired, queryFn: fetchRetired }),
  library: queryOptions({ queryKey: modelCatalogKeys.library, queryFn: fetchLibraryStatus, staleTime: Infinity, gcTime: 0 }),
};
