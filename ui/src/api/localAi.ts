// The local AI settings' local-API calls: provider detection and choice, the llama-server
// runtime (status, plan, install, copies and moves), the storage locations that moves target,
// and the llama-server model setup. Every reply is decoded here; a field the sections read
// leniently (a text that may be missing, a number that may not be one) decodes to undefined.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiCall, replyError, wording, type ApiReply } from "./request";
import {
  decodeOr,
  decodeOrThrow,
  leniently,
  listOfRecordsOrEmpty,
  listReplyOfRecords,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  optionalString,
  text,
  type Decoded,
  filledObject,
  failAt,
  unknownValue,
  type Decoder,
} from "./decode";
import { finiteOrNull } from "../lib/readers";

// A version is shown as sent when it is text or a number, and not at all otherwise.
const versionText = leniently((value) => (typeof value === "string" ? value : finiteOrNull(value) !== null ? String(value) : ""));

const detectedProvider = object({
  provider: optionalString,
  running: optionalBoolean,
  installed: optionalBoolean,
  version: versionText,
  modelCount: optionalNumber,
  compat: optionalObject(object({ status: optionalString, message: optionalString })),
});
export type DetectedProvider = Decoded<typeof detectedProvider>;

const providerChoice = object({ provider: optionalString, guide: optionalString });
export type ProviderChoice = Decoded<typeof providerChoice>;

export type ProvidersReply = { providers: DetectedProvider[]; choice: ProviderChoice };

const installJob = object({
  state: text,
  error: optionalString,
  progress: optionalObject(
    object({ phase: optionalString, archive: optionalString, downloadedBytes: optionalNumber, totalBytes: optionalNumber }),
  ),
  attempts: listOfRecordsOrEmpty(object({ buildId: text, detail: text })),
});
export type InstallJob = Decoded<typeof installJob>;

const moveJob = object({
  state: text,
  id: text,
  targetDir: text,
  fromDir: optionalString,
  switched: optionalBoolean,
  error: text,
  progress: filledObject(object({ phase: optionalString, copiedBytes: optionalNumber, totalBytes: optionalNumber })),
});
export type MoveJob = Decoded<typeof moveJob>;

const runtimeCopy = object({
  id: optionalString,
  dir: optionalString,
  origin: text,
  active: optionalBoolean,
  previous: optionalBoolean,
  recorded: optionalBoolean,
});
export type RuntimeCopy = Decoded<typeof runtimeCopy>;

const runtimeStatus = object({
  job: optionalObject(installJob),
  moveJob: optionalObject(moveJob),
  active: filledObject(object({ id: optionalString, origin: text, llamaCppBuild: text, backend: optionalString, executablePath: text })),
  previousId: optionalString,
  installed: listOfRecordsOrEmpty(object({ id: optionalString })),
  copies: listOfRecordsOrEmpty(runtimeCopy),
});
export type RuntimeStatus = Decoded<typeof runtimeStatus>;
export type ActiveRuntime = NonNullable<RuntimeStatus["active"]>;

const existingServer = optionalObject(object({ executablePath: optionalString }));

const publishedBuild = object({
  id: optionalString,
  backend: optionalString,
  llamaCppBuild: text,
  archives: listOfRecordsOrEmpty(object({ sizeBytes: optionalNumber })),
});
export type PublishedBuild = Decoded<typeof publishedBuild>;

const installPlan = object({
  error: optionalString,
  selection: optionalObject(
    object({ primary: optionalObject(object({ id: optionalString, backend: optionalString })), reason: optionalString }),
  ),
  choices: listOfRecordsOrEmpty(publishedBuild),
  existing: existingServer,
  target: filledObject(object({ path: text, label: text, freeBytes: optionalNumber, usable: optionalBoolean, reason: optionalString })),
  compatibility: optionalObject(
    object({ diskVerdict: optionalString, verdict: optionalString, disk: optionalObject(object({ freeBytes: optionalNumber })) }),
  ),
  manifest: optionalObject(object({ warning: optionalString })),
  downloadBytes: optionalNumber,
  installedBytes: optionalNumber,
});
export type InstallPlan = Decoded<typeof installPlan>;

const movePlan = object({
  ok: optionalBoolean,
  reason: text,
  sizeBytes: optionalNumber,
  freeBytes: optionalNumber,
  targetLabel: text,
  targetDir: text,
});
export type MovePlan = Decoded<typeof movePlan>;

const storageLocation = object({
  id: optionalString,
  label: text,
  path: optionalString,
  enabled: optionalBoolean,
  status: optionalObject(object({ online: optionalBoolean })),
});
export type StorageLocation = Decoded<typeof storageLocation>;

const recommendation = object({
  id: optionalString,
  name: text,
  role: optionalString,
  quantization: text,
  description: text,
  approximateSize: text,
  hardwareHint: text,
  note: text,
  sourceUrl: optionalString,
  sourceLabel: optionalString,
  fileHint: text,
});
export type Recommendation = Decoded<typeof recommendation>;

const validatedModel = object({
  path: optionalString,
  fileName: text,
  sizeBytes: optionalNumber,
  metadata: optionalObject(object({ name: optionalString, architecture: text, quantLabel: optionalString })),
});
export type ValidatedModel = Decoded<typeof validatedModel> & { path: string };
const validationReply = object({ validated: validatedModel });

export const localAiKeys = {
  all: ["local-ai"] as const,
  providers: ["local-ai", "providers"] as const,
  runtimeStatus: ["local-ai", "runtime-status"] as const,
  storageLocations: ["local-ai", "storage-locations"] as const,
  recommendations: ["local-ai", "recommendations"] as const,
};

/** Detection and the current choice, asked at once; a non-2xx of either fails with its status, detection's first. */
export async function fetchProviders(): Promise<ProvidersReply> {
  const fallback = "Could not look for local AI providers.";
  const read = (path: string) => apiCall(path, { decode: unknownValue, fallback, refused: wording.statusFirst });
  const replies = await Promise.allSettled([read("/api/providers/detect"), read("/api/providers/choice")]);
  const [detect, choice] = replies.map((reply) => {
    if (reply.status === "rejected") throw reply.reason;
    return reply.value;
  });
  return {
    providers: decodeOrThrow(detect, listReplyOfRecords("providers", detectedProvider), fallback),
    choice: decodeOrThrow(choice, providerChoice, fallback),
  };
}

export async function saveProviderChoice(provider: string): Promise<ProviderChoice> {
  const fallback = "Could not save that choice.";
  return apiCall("/api/providers/choice", { method: "PUT", body: { provider }, decode: providerChoice, fallback });
}

export async function fetchRuntimeStatus(): Promise<RuntimeStatus> {
  const fallback = "Could not read the runtime status.";
  return apiCall("/api/runtime/status", { decode: runtimeStatus, fallback });
}

/** A runtime action (install, cancel, roll back, remove, use a server, move, delete a copy); a refusal fails with its text. */
const runtimeAction = { method: "POST", decode: leniently(() => undefined) } as const;

/** A plan the server refused; `existingPath` is a working llama-server it found instead, or "". */
export class PlanRefusal extends ApiError {
  readonly existingPath: string;
  constructor(reply: ApiReply, message: string, existingPath: string) {
    super(reply, message);
    this.message = message;
    this.name = "PlanRefusal";
    this.existingPath = existingPath;
  }
}

const planRefusal = object({ error: optionalString, existing: existingServer });
// A 2xx reply that names an error is a refusal too.
const installPlanReply: Decoder<InstallPlan> = (value, at) => {
  const plan = installPlan(value, at);
  return plan.ok && (plan.value.error ?? "") !== "" ? failAt(at, "names an error") : plan;
};

/** The install plan for this computer; a refusal (a failed reply, one that names an `error`, or one not in its form) is a PlanRefusal. */
export async function planInstall(): Promise<InstallPlan> {
  try {
    return await apiCall("/api/runtime/plan", {
      method: "POST",
      body: {},
      decode: installPlanReply,
      fallback: "Could not plan the install.",
    });
  } catch (failure) {
    if (!(failure instanceof ApiError)) throw failure;
    // The refusal's own `error` is its text whatever else the reply holds, with the server it found instead.
    const refused: Decoded<typeof planRefusal> = decodeOr(failure.reply.data, planRefusal, {});
    throw new PlanRefusal(failure.reply, refused.error || failure.message, refused.existing?.executablePath ?? "");
  }
}

export type MoveRequest = { id: string; fromDir: string; toLocationId: string };

/** Whether a runtime copy can move to a storage location, and what the move would take. */
export async function planRuntimeMove(request: MoveRequest): Promise<MovePlan> {
  const fallback = "Could not check that move.";
  return apiCall("/api/runtime/move/plan", { method: "POST", body: request, decode: movePlan, fallback });
}

/** The storage locations, the move targets of runtime copies. */
export function fetchStorageLocations(): Promise<StorageLocation[]> {
  return apiCall("/api/storage", {
    decode: listReplyOfRecords("locations", storageLocation),
    fallback: "Could not load the storage locations.",
  });
}

export function fetchRecommendations(): Promise<Recommendation[]> {
  return apiCall("/api/llama-models/setup", {
    decode: listReplyOfRecords("recommendations", recommendation),
    fallback: "Could not load model setup.",
  });
}

export async function validateModel(path: string, catalogId: string | null): Promise<ValidatedModel> {
  const fallback = "Could not validate that model.";
  const body: Record<string, unknown> = { path };
  if (catalogId !== null) body.catalogId = catalogId;
  const { validated } = await apiCall("/api/llama-models/validate", { method: "POST", body, decode: validationReply, fallback });
  if (validated.path === undefined || validated.path === "") throw new Error(fallback);
  return { ...validated, path: validated.path };
}

export async function registerModel(path: string, catalogId: string | null, roles: string[]): Promise<void> {
  const body: Record<string, unknown> = { path, roles };
  if (catalogId !== null) body.catalogId = catalogId;
  await apiCall("/api/llama-models/register", { method: "POST", body, decode: unknownValue, fallback: "Could not register that model." });
}

export type Readiness = { ready: boolean; message: string | null };

const readinessReply = object({
  ready: optionalBoolean,
  error: optionalString,
  runtime: optionalObject(object({ reason: optionalString })),
});

const filled = (value: string | undefined) => (value !== undefined && value.trim() !== "" ? value : undefined);

/** The readiness verdict as its line: ready only for a 2xx whose `ready` is exactly true. */
export async function checkReadiness(): Promise<Readiness> {
  try {
    const verdict = await apiCall("/api/provider-services/readiness", {
      decode: readinessReply,
      bodyAsObject: true,
      fallback: "Could not reach the local AI service.",
      refused: wording.statusFirst,
    });
    if (verdict.ready === true) return { ready: true, message: null };
    return { ready: false, message: replyError(verdict) ?? filled(verdict.runtime?.reason) ?? null };
  } catch (failure) {
    if (!(failure instanceof ApiError)) throw failure;
    // A refused reply is a verdict too, with the reason it gives, else the failure's text.
    const verdict: Decoded<typeof readinessReply> = decodeOr(failure.reply.data, readinessReply, {});
    return { ready: false, message: replyError(verdict) ?? filled(verdict.runtime?.reason) ?? failure.message };
  }
}

export function installRuntime(preferBuildId: string | null): Promise<void> {
  return apiCall("/api/runtime/install", {
    ...runtimeAction,
    body: preferBuildId === null ? {} : { preferBuildId },
    fallback: "Could not start the install.",
  });
}

export function cancelInstall(): Promise<void> {
  return apiCall("/api/runtime/install/cancel", { ...runtimeAction, body: {}, fallback: "Could not cancel the install." });
}

export function rollBackRuntime(): Promise<void> {
  return apiCall("/api/runtime/rollback", { ...runtimeAction, body: {}, fallback: "Could not roll back." });
}

/** Runs the llama-server at `path` instead of a managed runtime. */
export function chooseExistingServer(path: string): Promise<void> {
  return apiCall("/api/runtime/use-existing", { ...runtimeAction, body: { path }, fallback: "Could not use that llama-server." });
}

/** Removes an installed runtime; `confirm` is the id as the user typed it. */
export function removeRuntime(id: string, confirm: string): Promise<void> {
  return apiCall("/api/runtime/remove", { ...runtimeAction, body: { id, confirm }, fallback: "Could not remove that runtime." });
}

export function moveRuntime(request: MoveRequest): Promise<void> {
  return apiCall("/api/runtime/move", { ...runtimeAction, body: request, fallback: "Could not start the move." });
}

export function cancelRuntimeMove(): Promise<void> {
  return apiCall("/api/runtime/move/cancel", { ...runtimeAction, body: {}, fallback: "Could not cancel the move." });
}

/** Deletes a runtime copy nothing uses; `confirm` is the folder as the user typed it. */
export function removeRuntimeCopy(dir: string, confirm: string): Promise<void> {
  return apiCall("/api/runtime/copies/remove", { ...runtimeAction, body: { dir, confirm }, fallback: "Could not delete that copy." });
}

export const localAiQueries = {
  storageLocations: queryOptions({ queryKey: localAiKeys.storageLocations, queryFn: fetchStorageLocations, staleTime: Infinity }),
  providers: queryOptions({ queryKey: localAiKeys.providers, queryFn: fetchProviders }),
  runtimeStatus: queryOptions({ queryKey: localAiKeys.runtimeStatus, queryFn: fetchRuntimeStatus }),
  recommendations: queryOptions({ queryKey: localAiKeys.recommendations, queryFn: fetchRecommendations }),
};
