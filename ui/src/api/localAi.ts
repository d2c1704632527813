// The local AI settings' local-API calls: provider detection and choice, the llama-server
// runtime (status, plan, install, copies and moves), the storage locations that moves target,
// and the llama-server model setup. Every reply is decoded here; a field the sections read
// leniently (a text that may be missing, a number that may not be one) decodes to undefined.
import { queryOptions } from "@tanstack/react-query";
import { apiRequest, apiCall, failureText, wording } from "./request";
import {
  decode,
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
  unknownValue,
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

/** Detection and the current choice, asked at once; a non-2xx of either fails with its status. */
export async function fetchProviders(): Promise<ProvidersReply> {
  const fallback = "Could not look for local AI providers.";
  const [detect, choice] = await Promise.all([apiRequest("/api/providers/detect"), apiRequest("/api/providers/choice")]);
  for (const reply of [detect, choice]) {
    if (reply.status === 0) throw new Error(reply.failure ?? fallback);
    if (!reply.ok) throw new Error("HTTP " + reply.status);
  }
  return {
    providers: decodeOrThrow(detect.data, listReplyOfRecords("providers", detectedProvider), fallback),
    choice: decodeOrThrow(choice.data, providerChoice, fallback),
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
async function runRuntimeAction(operation: string, body: Record<string, unknown>, fallback: string): Promise<void> {
  await apiCall("/api/runtime/" + operation, { method: "POST", body, decode: unknownValue, fallback });
}

/** A plan the server refused; `existingPath` is a working llama-server it found instead, or "". */
export class PlanRefusal extends Error {
  readonly existingPath: string;
  constructor(message: string, existingPath: string) {
    super(message);
    this.name = "PlanRefusal";
    this.existingPath = existingPath;
  }
}

const planRefusal = object({ error: optionalString, existing: existingServer });

/** The install plan for this computer; a refusal (a failed reply, one that names an `error`, or one not in its form) is a PlanRefusal. */
export async function planInstall(): Promise<InstallPlan> {
  const fallback = "Could not plan the install.";
  const reply = await apiRequest("/api/runtime/plan", { method: "POST", body: {} });
  const refused: Decoded<typeof planRefusal> = decodeOr(reply.data, planRefusal, {});
  const refusal = refused.error ?? "";
  if (!reply.ok || refusal !== "")
    throw new PlanRefusal(refusal || failureText(reply, fallback, wording.service), refused.existing?.executablePath ?? "");
  const plan = decode(reply.data, installPlan);
  if (!plan.ok) throw new PlanRefusal(fallback + " (" + plan.error + ")", "");
  return plan.value;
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

/** The readiness verdict as its line: ready only for a 2xx whose `ready` is exactly true. */
export async function checkReadiness(): Promise<Readiness> {
  const reply = await apiRequest("/api/provider-services/readiness");
  const data: Decoded<typeof readinessReply> = decodeOr(reply.data, readinessReply, {});
  if (reply.ok && data.ready === true) return { ready: true, message: null };
  const filled = (value: string | undefined) => (value !== undefined && value.trim() !== "" ? value : null);
  let message = filled(data.error) ?? filled(data.runtime?.reason);
  if (message === null && reply.status === 0) message = filled(reply.failure) ?? "Could not reach the local AI service.";
  if (message === null && !reply.ok) message = "HTTP " + reply.status;
  return { ready: false, message };
}

export function installRuntime(preferBuildId: string | null): Promise<void> {
  return runRuntimeAction("install", preferBuildId === null ? {} : { preferBuildId }, "Could not start the install.");
}

export function cancelInstall(): Promise<void> {
  return runRuntimeAction("install/cancel", {}, "Could not cancel the install.");
}

export function rollBackRuntime(): Promise<void> {
  return runRuntimeAction("rollback", {}, "Could not roll back.");
}

/** Runs the llama-server at `path` instead of a managed runtime. */
export function chooseExistingServer(path: string): Promise<void> {
  return runRuntimeAction("use-existing", { path }, "Could not use that llama-server.");
}

/** Removes an installed runtime; `confirm` is the id as the user typed it. */
export function removeRuntime(id: string, confirm: string): Promise<void> {
  return runRuntimeAction("remove", { id, confirm }, "Could not remove that runtime.");
}

export function moveRuntime(request: MoveRequest): Promise<void> {
  return runRuntimeAction("move", request, "Could not start the move.");
}

export function cancelRuntimeMove(): Promise<void> {
  return runRuntimeAction("move/cancel", {}, "Could not cancel the move.");
}

/** Deletes a runtime copy nothing uses; `confirm` is the folder as the user typed it. */
export function removeRuntimeCopy(dir: string, confirm: string): Promise<void> {
  return runRuntimeAction("copies/remove", { dir, confirm }, "Could not delete that copy.");
}

export const localAiQueries = {
  storageLocations: queryOptions({ queryKey: localAiKeys.storageLocations, queryFn: fetchStorageLocations, staleTime: Infinity }),
  providers: queryOptions({ queryKey: localAiKeys.providers, queryFn: fetchProviders }),
  runtimeStatus: queryOptions({ queryKey: localAiKeys.runtimeStatus, queryFn: fetchRuntimeStatus }),
  recommendations: queryOptions({ queryKey: localAiKeys.recommendations, queryFn: fetchRecommendations }),
};
