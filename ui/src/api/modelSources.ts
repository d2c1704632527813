// The model sources' local-API calls: the lab's source list, Ollama's registry preflight, pull
// stream, verify and remove, the Hub's GGUF search and LM Studio's download with its status.
// The preflight and the Hub search are decoded here, as leniently as the screen reads them.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import {
  decodeOr,
  decodeOrThrow,
  decodeReply,
  lenient,
  listOfRecords,
  listOfRecordsOrEmpty,
  object,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalNumber,
  optionalObject,
  optionalString,
  orElse,
  text,
  textListOrEmpty,
  type Decoded,
  type Decoder,
  objectOrEmpty,
  fallbackIfRefused,
  textListOrAbsent,
} from "./decode";
import { isFiniteNumber, isRecord } from "../lib/readers";

/** The lab's sources, as its scheduler lists them; a source without a provider or endpoint has "". */
export const labSourceList = listOfRecordsOrEmpty(object({ provider: orElse(text, ""), endpoint: orElse(text, "") }));
export type LabSource = Decoded<typeof labSourceList>[number];
/** The sources configured but not persisted, and the other way round; the screen only asks whether there are any. */
export const sourceDrift = objectOrEmpty(
  object({ configuredMissingFromPersisted: textListOrEmpty, persistedNotConfigured: textListOrEmpty }),
);
export type SourceDrift = Decoded<typeof sourceDrift>;

/** Text with something in it; empty text reads as none. */
const filledText: Decoder<string | undefined> = (value) => ({
  ok: true,
  value: typeof value === "string" && value !== "" ? value : undefined,
});

const preflightReply = object({
  compatibility: fallbackIfRefused(
    object({
      verdict: text,
      disk: lenient(object({ freeBytes: optionalNumber, totalBytes: optionalNumber, path: text })),
      reasons: textListOrAbsent,
    }),
    {},
  ),
  totalBytes: optionalNumber,
  modelBytes: optionalNumber,
  reference: text,
  model: text,
  gguf: lenient(object({ name: text, architecture: text, quantLabel: text, blockCount: text, contextLength: optionalNumber })),
  estimates: listOfRecordsOrAbsent(object({ contextLength: text, vramMiB: text, ramMiB: text, admission: text, reason: filledText })),
  targetHardwareCompared: optionalBoolean,
  fitUnavailableReason: filledText,
  metadataUnavailableReason: filledText,
  resourceUnavailableReason: filledText,
});
/** The registry preflight of an Ollama pull; a reason that is empty text reads as none. */
export type Preflight = Decoded<typeof preflightReply>;

export type PullCandidate = { id: string; model: string; passRate: number; sampleCount: number; vramTier: string };
const hubFile = object({ name: text, sizeBytes: optionalNumber });
export type HubFile = Decoded<typeof hubFile>;
/** A Hub repository; `files` is undefined when the search gave no file list for it. */
const hubModel = object({ id: text, downloads: text, files: listOfRecordsOrAbsent(hubFile) });
export type HubModel = Decoded<typeof hubModel>;

export const modelSourcesKeys = {
  all: ["model-sources"] as const,
  candidates: ["model-sources", "candidates"] as const,
  preflight: (endpoint: string, model: string) => ["model-sources", "preflight", endpoint, model] as const,
  hub: (query: string) => ["model-sources", "hub", query] as const,
  download: (endpoint: string, jobId: string) => ["model-sources", "download", endpoint, jobId] as const,
};

/** A 2xx reply's fields; a reply that is no object reads as an empty one, as these actions always read it. */
function fieldsOf<T>(data: unknown, decoder: Decoder<T>, fallback: string): T {
  return decodeOrThrow(isRecord(data) ? data : {}, decoder, fallback);
}

async function post<T>(path: string, body: unknown, fallback: string, decoder: Decoder<T>): Promise<T> {
  const reply = await apiRequest(path, { method: "POST", body });
  if (!reply.ok) throw new ApiError(reply, reply.failure ?? fallback);
  return fieldsOf(reply.data, decoder, fallback);
}

const nothingRead = object({});
export const addSource = (provider: string, endpoint: string) =>
  post("/api/model-lab/sources", { provider, endpoint }, "Request failed", nothingRead).then(() => undefined);
export const removeSource = (provider: string, endpoint: string) =>
  post("/api/model-lab/sources/remove", { provider, endpoint }, "Request failed", nothingRead).then(() => undefined);

const sourceCheck = object({ detail: filledText, ok: optionalBoolean });

/** A source check's chip text: its detail, else "reachable" or "no models found". */
export async function checkSource(provider: string, endpoint: string): Promise<string> {
  const check = await post("/api/model-lab/sources/check", { provider, endpoint }, "check failed", sourceCheck);
  return check.detail ?? (check.ok === true ? "reachable" : "no models found");
}

const candidateEntry = object({
  id: optionalString,
  model: optionalString,
  provider: optionalString,
  evidence: optionalObject(object({ passRate: optionalNumber, sampleCount: optionalNumber, vramTier: optionalString })),
});
const candidatesReply = object({ downloadCandidates: orElse(listOfRecordsOrAbsent(candidateEntry), []) });

/** The measured Ollama candidates of the workflow model catalog; a failed read gives none, and so does an entry without its evidence. */
export async function fetchPullCandidates(signal?: AbortSignal): Promise<PullCandidate[]> {
  const reply = await apiRequest("/api/workflows/model-catalog", { signal });
  const entries = reply.ok ? decodeOr(reply.data, candidatesReply, { downloadCandidates: [] }).downloadCandidates : [];
  const kept: PullCandidate[] = [];
  for (const { id, model, provider, evidence } of entries) {
    if (provider !== "ollama" || id === undefined || model === undefined || evidence === undefined) continue;
    const { passRate, sampleCount, vramTier } = evidence;
    if (passRate === undefined || sampleCount === undefined || vramTier === undefined) continue;
    kept.push({ id, model, passRate, sampleCount, vramTier });
  }
  return kept;
}

export async function fetchPreflight(endpoint: string, model: string, signal?: AbortSignal): Promise<Preflight> {
  const reply = await apiRequest("/api/model-lab/ollama/inspect", { method: "POST", body: { model, endpoint }, signal });
  const preflight = isRecord(reply.data) ? reply.data.preflight : undefined;
  if (!reply.ok || !isRecord(preflight)) throw new ApiError(reply, reply.failure ?? "Registry size lookup failed");
  return decodeReply(preflight, preflightReply, "registry preflight");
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
    throw new Error(reason instanceof Error && reason.message !== "" ? reason.message : "Ollama progress stream was unavailable", {
      cause: reason,
    });
  }
  if (!response.ok) {
    let data: unknown;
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

const verified = object({ installed: orElse(optionalBoolean, false), digest: filledText });

export function verifyOllamaModel(endpoint: string, model: string): Promise<Decoded<typeof verified>> {
  return post("/api/model-lab/ollama/verify", { endpoint, model }, "Could not verify the previous Ollama pull.", verified);
}

const removal = object({ removed: orElse(optionalBoolean, false), digest: filledText, reason: filledText, error: filledText });
export type RemoveOutcome = Omit<Decoded<typeof removal>, "error">;

/** Removes a model from Ollama; a refusal that gives its reason is an outcome, not a failure. */
export async function removeOllamaModel(endpoint: string, model: string): Promise<RemoveOutcome> {
  const reply = await apiRequest("/api/model-lab/ollama/remove", { method: "POST", body: { endpoint, model, confirm: model } });
  const { error, ...outcome } = fieldsOf(reply.data, removal, "Could not remove the Ollama model.");
  if (!reply.ok && outcome.reason === undefined)
    throw new Error(error ?? (reply.status > 0 ? "HTTP " + reply.status : (reply.failure ?? "Could not remove the Ollama model.")));
  return outcome;
}

export async function searchHub(query: string, signal?: AbortSignal): Promise<HubModel[]> {
  const reply = await apiRequest("/api/model-lab/hugging-face/gguf?" + new URLSearchParams({ q: query }).toString(), { signal });
  const models = isRecord(reply.data) ? reply.data.models : undefined;
  if (!reply.ok || !Array.isArray(models)) throw new ApiError(reply, reply.failure ?? "Hugging Face search failed.");
  return decodeReply(models, listOfRecords(hubModel), "Hugging Face search");
}

export const DOWNLOAD_STATUSES = ["downloading", "paused", "completed", "failed", "already_downloaded"] as const;
export type DownloadStatus = (typeof DOWNLOAD_STATUSES)[number];
export type DownloadJob = {
  jobId?: string;
  status: DownloadStatus;
  totalSizeBytes?: number;
  downloadedBytes?: number;
  bytesPerSecond?: number;
  estimatedCompletion?: string;
  error?: string;
};

const JOB_ID = /^job_[A-Za-z0-9_-]+$/;
const isSize = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

/**
 * A job as LM Studio reports it, keeping only the fields that pass their test; null when the
 * status is unknown, the id is not a job id, or a running job has no id to follow. The id goes
 * into a request path, so nothing else may pass.
 */
export function downloadJobOf(value: unknown): DownloadJob | null {
  if (!isRecord(value)) return null;
  const status = value.status;
  if (typeof status !== "string" || !(DOWNLOAD_STATUSES as readonly string[]).includes(status)) return null;
  const job: DownloadJob = { status: status as DownloadStatus };
  if (value.jobId !== undefined) {
    if (typeof value.jobId !== "string" || !JOB_ID.test(value.jobId)) return null;
    job.jobId = value.jobId;
  }
  if ((status === "downloading" || status === "paused") && job.jobId === undefined) return null;
  if (isSize(value.totalSizeBytes)) job.totalSizeBytes = value.totalSizeBytes;
  if (isSize(value.downloadedBytes)) job.downloadedBytes = value.downloadedBytes;
  if (isFiniteNumber(value.bytesPerSecond) && value.bytesPerSecond >= 0) job.bytesPerSecond = value.bytesPerSecond;
  if (typeof value.estimatedCompletion === "string") job.estimatedCompletion = value.estimatedCompletion;
  if (typeof value.error === "string") job.error = value.error;
  return job;
}

/** The job of an LM Studio download reply: a reply without one fails with its failure text, one whose job does not pass `downloadJobOf` with the operation's sentence. */
function downloadJobIn(reply: ApiReply, fallback: string): DownloadJob {
  const job = isRecord(reply.data) ? reply.data.job : undefined;
  if (!reply.ok || job === undefined || job === null) throw new ApiError(reply, reply.failure ?? fallback);
  const decoded = downloadJobOf(job);
  if (decoded === null) throw new Error(fallback);
  return decoded;
}

export async function startLmStudioDownload(endpoint: string, model: string, quantization: string): Promise<DownloadJob> {
  const body: Record<string, string> = { endpoint, model };
  if (quantization !== "") body.quantization = quantization;
  const reply = await apiRequest("/api/model-lab/lm-studio/download", { method: "POST", body });
  return downloadJobIn(reply, "LM Studio model download failed.");
}

export async function fetchLmStudioDownload(endpoint: string, jobId: string, signal?: AbortSignal): Promise<DownloadJob> {
  const path = "/api/model-lab/lm-studio/download/" + pathSegment(jobId) + "?" + new URLSearchParams({ endpoint }).toString();
  const reply = await apiRequest(path, { signal });
  return downloadJobIn(reply, "Could not read LM Studio download status.");
}

export const modelSourcesQueries = {
  download: (endpoint: string, jobId: string) =>
    queryOptions({
      queryKey: modelSourcesKeys.download(endpoint, jobId),
      queryFn: ({ signal }) => fetchLmStudioDownload(endpoint, jobId, signal),
      staleTime: 0,
    }),
  preflight: (endpoint: string, model: string) =>
    queryOptions({
      queryKey: modelSourcesKeys.preflight(endpoint, model),
      queryFn: ({ signal }) => fetchPreflight(endpoint, model, signal),
      gcTime: 0,
    }),
  candidates: queryOptions({
    queryKey: modelSourcesKeys.candidates,
    queryFn: ({ signal }) => fetchPullCandidates(signal),
    staleTime: Infinity,
  }),
  hub: (query: string) => queryOptions({ queryKey: modelSourcesKeys.hub(query), queryFn: ({ signal }) => searchHub(query, signal) }),
};
