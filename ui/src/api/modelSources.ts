// The model sources' local-API calls: the lab's source list, Ollama's registry preflight, pull
// stream, verify and remove, the Hub's GGUF search and LM Studio's download with its status.
// The preflight and the Hub search are decoded here, as leniently as the screen reads them.
import { ApiError, apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { decodeReply, list, listOrEmpty, object, optional, orElse, optionalBoolean, optionalNumber, text, textList, type Decoded, type Decoder } from "./decode";
import { emptyWhenNoObject, orDefault, whenList } from "./modelDecoders";
import { isRecord } from "../lib/readers";

/** The lab's sources, as its scheduler lists them; a source without a provider or endpoint has "". */
export const labSourceList = listOrEmpty(object({ provider: orElse(text, ""), endpoint: orElse(text, "") }));
export type LabSource = Decoded<typeof labSourceList>[number];
/** The sources configured but not persisted, and the other way round; the screen only asks whether there are any. */
export const sourceDrift = emptyWhenNoObject(object({ configuredMissingFromPersisted: textList, persistedNotConfigured: textList }));
export type SourceDrift = Decoded<typeof sourceDrift>;

const reasonText: Decoder<string | undefined> = (value) => ({ ok: true, value: typeof value === "string" && value !== "" ? value : undefined });

const preflightReply = object({
  compatibility: orDefault(
    object({
      verdict: text,
      disk: orDefault(optional(object({ freeBytes: optionalNumber, totalBytes: optionalNumber, path: text })), undefined),
      reasons: whenList(textList),
    }),
    {},
  ),
  totalBytes: optionalNumber,
  modelBytes: optionalNumber,
  reference: text,
  model: text,
  gguf: orDefault(optional(object({ name: text, architecture: text, quantLabel: text, blockCount: text, contextLength: optionalNumber })), undefined),
  estimates: whenList(list(object({ contextLength: text, vramMiB: text, ramMiB: text, admission: text, reason: reasonText }))),
  targetHardwareCompared: optionalBoolean,
  fitUnavailableReason: reasonText,
  metadataUnavailableReason: reasonText,
  resourceUnavailableReason: reasonText,
});
/** The registry preflight of an Ollama pull; a reason that is empty text reads as none. */
export type Preflight = Decoded<typeof preflightReply>;

export type PullCandidate = { id: string; model: string; passRate: number; sampleCount: number; vramTier: string };
const hubFile = object({ name: text, sizeBytes: optionalNumber });
export type HubFile = Decoded<typeof hubFile>;
/** A Hub repository; `files` is undefined when the search gave no file list for it. */
const hubModel = object({ id: text, downloads: text, files: whenList(list(hubFile)) });
export type HubModel = Decoded<typeof hubModel>;

export const modelSourcesKeys = {
  all: ["model-sources"] as const,
  candidates: ["model-sources", "candidates"] as const,
  preflight: (endpoint: string, model: string) => ["model-sources", "preflight", endpoint, model] as const,
  hub: (query: string) => ["model-sources", "hub", query] as const,
  download: (endpoint: string, jobId: string) => ["model-sources", "download", endpoint, jobId] as const,
};

function dataOf(reply: ApiReply): Record<string, unknown> {
  return isRecord(reply.data) ? reply.data : {};
}

async function post(path: string, body: unknown, fallback: string): Promise<Record<string, unknown>> {
  const reply = await apiRequest(path, { method: "POST", body });
  if (!reply.ok) throw new ApiError(reply, reply.failure ?? fallback);
  return dataOf(reply);
}

export const addSource = (provider: string, endpoint: string) => post("/api/model-lab/sources", { provider, endpoint }, "Request failed");
export const removeSource = (provider: string, endpoint: string) => post("/api/model-lab/sources/remove", { provider, endpoint }, "Request failed");

/** A source check's chip text: its detail, else "reachable" or "no models found". */
export async function checkSource(provider: string, endpoint: string): Promise<string> {
  const data = await post("/api/model-lab/sources/check", { provider, endpoint }, "check failed");
  if (typeof data.detail === "string" && data.detail !== "") return data.detail;
  return data.ok === true ? "reachable" : "no models found";
}

/** The measured Ollama candidates of the workflow model catalog; a failed read gives none. */
export async function fetchPullCandidates(signal?: AbortSignal): Promise<PullCandidate[]> {
  const reply = await apiRequest("/api/workflows/model-catalog", { signal });
  const list = reply.ok && Array.isArray(dataOf(reply).downloadCandidates) ? (dataOf(reply).downloadCandidates as unknown[]) : [];
  const kept: PullCandidate[] = [];
  for (const entry of list) {
    if (!isRecord(entry) || entry.provider !== "ollama" || typeof entry.id !== "string" || typeof entry.model !== "string") continue;
    const evidence = entry.evidence;
    if (!isRecord(evidence)) continue;
    const { passRate, sampleCount, vramTier } = evidence;
    if (typeof passRate !== "number" || !Number.isFinite(passRate) || typeof sampleCount !== "number" || !Number.isFinite(sampleCount) || typeof vramTier !== "string") continue;
    kept.push({ id: entry.id, model: entry.model, passRate, sampleCount, vramTier });
  }
  return kept;
}

export async function fetchPreflight(endpoint: string, model: string, signal?: AbortSignal): Promise<Preflight> {
  const reply = await apiRequest("/api/model-lab/ollama/inspect", { method: "POST", body: { model, endpoint }, signal });
  const data = dataOf(reply);
  if (!reply.ok || !isRecord(data.preflight)) throw new ApiError(reply, reply.failure ?? "Registry size lookup failed");
  return decodeReply(data.preflight, preflightReply, "registry preflight");
}

/** Starts the pull; resolves to the event-stream body, or throws the reply's failure text. */
export async function openPullStream(endpoint: string, model: string, signal?: AbortSignal): Promise<ReadableStream<Uint8Array>> {
  let response: Response;
  try {
    response = await fetch("/api/model-lab/ollama/pull/stream", {
      method: "POST",
      headers: { "content-type": "application/json", accept: "text/event-stream" },
      body: JSON.stringify({ endpoint, model }),
      cache: "no-store",
      signal,
    });
  } catch (reason) {
    throw new Error(reason instanceof Error && reason.message !== "" ? reason.message : "Ollama progress stream was unavailable");
  }
  if (!response.ok) {
    let data: unknown = null;
    try {
      data = JSON.parse(await response.text());
    } catch {
      data = null;
    }
    throw new Error(errorText({ ok: false, status: response.status, data }, "Ollama pull failed"));
  }
  if (response.body === null) throw new Error("Ollama progress stream was unavailable");
  return response.body;
}

export async function verifyOllamaModel(endpoint: string, model: string): Promise<{ installed: boolean; digest?: string }> {
  const data = await post("/api/model-lab/ollama/verify", { endpoint, model }, "Could not verify the previous Ollama pull.");
  return { installed: data.installed === true, digest: typeof data.digest === "string" && data.digest !== "" ? data.digest : undefined };
}

export type RemoveOutcome = { removed: boolean; digest?: string; reason?: string };

/** Removes a model from Ollama; a refusal that gives its reason is an outcome, not a failure. */
export async function removeOllamaModel(endpoint: string, model: string): Promise<RemoveOutcome> {
  const reply = await apiRequest("/api/model-lab/ollama/remove", { method: "POST", body: { endpoint, model, confirm: model } });
  const data = dataOf(reply);
  const reason = typeof data.reason === "string" && data.reason !== "" ? data.reason : undefined;
  if (!reply.ok && reason === undefined) throw new Error(typeof data.error === "string" && data.error !== "" ? data.error : reply.status > 0 ? "HTTP " + reply.status : (reply.failure ?? "Could not remove the Ollama model."));
  return { removed: data.removed === true, digest: typeof data.digest === "string" && data.digest !== "" ? data.digest : undefined, reason };
}

export async function searchHub(query: string, signal?: AbortSignal): Promise<HubModel[]> {
  const reply = await apiRequest("/api/model-lab/hugging-face/gguf?" + new URLSearchParams({ q: query }).toString(), { signal });
  const data = dataOf(reply);
  if (!reply.ok || !Array.isArray(data.models)) throw new ApiError(reply, reply.failure ?? "Hugging Face search failed.");
  return decodeReply(data.models, list(hubModel), "Hugging Face search");
}

export async function startLmStudioDownload(endpoint: string, model: string, quantization: string): Promise<unknown> {
  const body: Record<string, string> = { endpoint, model };
  if (quantization !== "") body.quantization = quantization;
  const reply = await apiRequest("/api/model-lab/lm-studio/download", { method: "POST", body });
  const data = dataOf(reply);
  if (!reply.ok || data.job === undefined || data.job === null) throw new ApiError(reply, reply.failure ?? "LM Studio model download failed.");
  return data.job;
}

export async function fetchLmStudioDownload(endpoint: string, jobId: string, signal?: AbortSignal): Promise<unknown> {
  const path = "/api/model-lab/lm-studio/download/" + pathSegment(jobId) + "?" + new URLSearchParams({ endpoint }).toString();
  const reply = await apiRequest(path, { signal });
  const data = dataOf(reply);
  if (!reply.ok || data.job === undefined || data.job === null) throw new ApiError(reply, reply.failure ?? "Could not read LM Studio download status.");
  return data.job;
}
