// The local AI settings' local-API calls: provider detection and choice, the llama-server
// runtime (status, plan, install, copies and moves), the storage locations that moves target,
// and the llama-server model setup. Records are kept as received; the sections treat every
// field as possibly missing or of another type.
import { apiRequest, errorText, type ApiReply } from "./request";
import { replyFailure } from "./replies";
import { isRecord, recordList } from "../lib/readers";

export type DetectedProvider = {
  provider?: unknown;
  running?: unknown;
  installed?: unknown;
  version?: unknown;
  modelCount?: unknown;
  compat?: unknown;
};

export type ProviderChoice = { provider?: unknown; explicit?: unknown; defaultProvider?: unknown; guide?: unknown };

export type ProvidersReply = { providers: DetectedProvider[]; choice: ProviderChoice };

export type RuntimeReply = ApiReply<Record<string, unknown>> & { data: Record<string, unknown> };

export type StorageLocation = {
  id?: unknown;
  label?: unknown;
  path?: unknown;
  enabled?: unknown;
  status?: unknown;
};

export const localAiKeys = {
  all: ["local-ai"] as const,
  providers: ["local-ai", "providers"] as const,
  runtimeStatus: ["local-ai", "runtime-status"] as const,
  storageLocations: ["local-ai", "storage-locations"] as const,
  recommendations: ["local-ai", "recommendations"] as const,
};

/** A failed call's text: the reply's `error`, else "HTTP {status}", else the browser's reason, else the fallback. */
export function failureText(reply: ApiReply, fallback: string): string {
  return errorText(reply, reply.failure ?? fallback);
}

/** Detection and the current choice, asked at once; a non-2xx of either fails with its status. */
export async function fetchProviders(): Promise<ProvidersReply> {
  const fallback = "Could not look for local AI providers.";
  const [detect, choice] = await Promise.all([apiRequest("/api/providers/detect"), apiRequest("/api/providers/choice")]);
  for (const reply of [detect, choice]) {
    if (reply.status === 0) throw new Error(reply.failure ?? fallback);
    if (!reply.ok) throw new Error("HTTP " + reply.status);
  }
  const providers = recordList<DetectedProvider>(detect.data, "providers");
  if (providers === null || !isRecord(choice.data)) throw new Error(fallback);
  return { providers, choice: choice.data };
}

export async function saveProviderChoice(provider: string): Promise<ProviderChoice> {
  const fallback = "Could not save that choice.";
  const reply = await apiRequest("/api/providers/choice", { method: "PUT", body: { provider } });
  if (!reply.ok) throw replyFailure(reply, fallback);
  if (!isRecord(reply.data)) throw new Error(fallback);
  return reply.data;
}

/**
 * One runtime request: /api/runtime/{operation}, a GET without a body and a POST with one.
 * An unreadable reply counts as an empty object.
 */
export async function runtimeRequest(operation: string, body?: Record<string, unknown>): Promise<RuntimeReply> {
  const reply = await apiRequest<Record<string, unknown>>("/api/runtime/" + operation, body === undefined ? {} : { method: "POST", body });
  return { ...reply, data: isRecord(reply.data) ? reply.data : {} };
}

/** The records under `key` of a GET reply; a reply without that list fails with the fallback. */
async function readList<T>(path: string, key: string, fallback: string): Promise<T[]> {
  const reply = await apiRequest(path);
  if (!reply.ok) throw replyFailure(reply, fallback);
  const records = recordList<T>(reply.data, key);
  if (records === null) throw new Error(fallback);
  return records;
}

export async function fetchRuntimeStatus(): Promise<Record<string, unknown>> {
  const reply = await runtimeRequest("status");
  if (!reply.ok) throw replyFailure(reply, "Could not read the runtime status.");
  return reply.data;
}

/** The storage locations, the move targets of runtime copies. */
export function fetchStorageLocations(): Promise<StorageLocation[]> {
  return readList<StorageLocation>("/api/storage", "locations", "Could not load the storage locations.");
}

export type Recommendation = {
  id?: unknown;
  name?: unknown;
  role?: unknown;
  quantization?: unknown;
  description?: unknown;
  approximateSize?: unknown;
  hardwareHint?: unknown;
  note?: unknown;
  sourceUrl?: unknown;
  sourceLabel?: unknown;
  fileHint?: unknown;
};

export function fetchRecommendations(): Promise<Recommendation[]> {
  return readList<Recommendation>("/api/llama-models/setup", "recommendations", "Could not load model setup.");
}

export type ValidatedModel = { path: string; fileName?: unknown; sizeBytes?: unknown; metadata?: unknown };

export async function validateModel(path: string, catalogId: string | null): Promise<ValidatedModel> {
  const fallback = "Could not validate that model.";
  const body: Record<string, unknown> = { path };
  if (catalogId !== null) body.catalogId = catalogId;
  const reply = await apiRequest("/api/llama-models/validate", { method: "POST", body });
  if (!reply.ok) throw replyFailure(reply, fallback);
  const validated = isRecord(reply.data) && isRecord(reply.data.validated) ? reply.data.validated : null;
  if (validated === null || typeof validated.path !== "string" || validated.path === "") throw new Error(fallback);
  return { ...validated, path: validated.path };
}

export async function registerModel(path: string, catalogId: string | null, roles: string[]): Promise<void> {
  const body: Record<string, unknown> = { path, roles };
  if (catalogId !== null) body.catalogId = catalogId;
  const reply = await apiRequest("/api/llama-models/register", { method: "POST", body });
  if (!reply.ok) throw replyFailure(reply, "Could not register that model.");
}

/** The readiness verdict as its line: ready only for a 2xx whose `ready` is exactly true. */
export async function checkReadiness(): Promise<{ ready: boolean; message: string | null }> {
  const reply = await apiRequest("/api/provider-services/readiness");
  const data = isRecord(reply.data) ? reply.data : {};
  if (reply.ok && data.ready === true) return { ready: true, message: null };
  const runtime = isRecord(data.runtime) ? data.runtime : {};
  const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value : null);
  let message = text(data.error) ?? text(runtime.reason);
  if (message === null && reply.status === 0) message = text(reply.failure) ?? "Could not reach the local AI service.";
  if (message === null && !reply.ok) message = "HTTP " + reply.status;
  return { ready: false, message };
}
