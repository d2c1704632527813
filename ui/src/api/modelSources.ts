// The model sources' local-API calls: the lab's source list, Ollama's registry preflight, pull
// stream, verify and remove, the Hub's GGUF search and LM Studio's download with its status.
// The preflight and the Hub search are decoded here, as leniently as the screen reads them.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiCall, apiResponse, pathSegment, wording } from "./request";
import {
  decodeOr,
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
  mapped,
  failAt,
  leniently,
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

/** A source action: its reply's fields, a reply that is no object read as an empty one, as these actions always read it. */
const sourceAction = { method: "POST", bodyAsObject: true } as const;

const nothingRead = leniently(() => undefined);
export const addSource = (provider: string, endpoint: string) =>
  apiCall("/api/model-lab/sources", { ...sourceAction, body: { provider, endpoint }, decode: nothingRead, fallback: "Request failed" });
export const removeSource = (provider: string, endpoint: string) =>
  apiCall("/api/model-lab/sources/remove", {
    ...sourceAction,
    body: { provider, endpoint },
    decode: nothingRead,
    fallback: "Request failed",
  });

const sourceCheck = object({ detail: filledText, ok: optionalBoolean });

/** A source check's chip text: its detail, else "reachable" or "no models found". */
export async function checkSource(provider: string, endpoint: string): Promise<string> {
  const check = await apiCall("/api/model-lab/sources/check", {
    ...sourceAction,
    body: { provider, endpoint },
    decode: sourceCheck,
    fallback: "check failed",
  });
  return check.detail ?? (check.ok === true ? "reachable" : "no models found");
}

const candidateEntry = object({
  id: optionalString,
  model: optionalString,
  provider: optionalString,
  evidence: optionalObject(object({ passRate: optionalNumber, sampleCount: optionalNumber, vramTier: optionalString })),
});
const candidatesReply = mapped(
  object({ downloadCandidates: orElse(listOfRecordsOrAbsent(candidateEntry), []) }),
  (reply) => reply.downloadCandidates,
);

/** The measured Ollama candidates of the workflow model catalog; a failed read gives none, and so does an entry without its evidence. */
export async function fetchPullCandidates(signal?: AbortSignal): Promise<PullCandidate[]> {
  const entries = await apiCall("/api/workflows/model-catalog", {
    signal,
    decode: candidatesReply,
    fallback: "Could not load the pull candidates",
    whenRefused: { value: [] },
    malformed: { value: [] },
  });
  const kept: PullCandidate[] = [];
  for (const { id, model, provider, evidence } of entries) {
    if (provider !== "ollama" || id === undefined || model === undefined || evidence === undefined) continue;
    const { passRate, sampleCount, vramTier } = evidence;
    if (passRate === undefined || sampleCount === undefined || vramTier === undefined) continue;
    kept.push({ id, model, passRate, sampleCount, vramTier });
  }
  return kept;
}

const inspectReply = mapped(object({ preflight: preflightReply }), (reply) => reply.preflight);

/** The registry preflight; a reply without one fails as a refused reply does. */
export function fetchPreflight(endpoint: string, model: string, signal?: AbortSignal): Promise<Preflight> {
  return apiCall("/api/model-lab/ollama/inspect", {
    method: "POST",
    body: { model, endpoint },
    signal,
    decode: inspectReply,
    fallback: "Registry size lookup failed",
    malformed: "refused",
  });
}

/** Starts the pull; resolves to the event-stream body, or throws the reply's failure text. */
export async function openPullStream(endpoint: string, model: string, signal?: AbortSignal): Promise<ReadableStream<Uint8Array>> {
  const unavailable = "Ollama progress stream was unavailable";
  const response = await apiResponse("/api/model-lab/ollama/pull/stream", {
    method: "POST",
    headers: { accept: "text/event-stream" },
    body: { endpoint, model },
    signal,
    fallback: "Ollama pull failed",
    unanswered: unavailable,
  });
  if (response.body === null) throw new Error(unavailable);
  return response.body;
}

const verified = object({ installed: orElse(optionalBoolean, false), digest: filledText });

export function verifyOllamaModel(endpoint: string, model: string): Promise<Decoded<typeof verified>> {
  return apiCall("/api/model-lab/ollama/verify", {
    ...sourceAction,
    body: { endpoint, model },
    decode: verified,
    fallback: "Could not verify the previous Ollama pull.",
  });
}

const removal = object({ removed: orElse(optionalBoolean, false), digest: filledText, reason: filledText, error: filledText });
export type RemoveOutcome = Omit<Decoded<typeof removal>, "error">;

/** Removes a model from Ollama; a refusal that gives its reason is an outcome, not a failure. */
export async function removeOllamaModel(endpoint: string, model: string): Promise<RemoveOutcome> {
  try {
    const { error: _ignored, ...outcome } = await apiCall("/api/model-lab/ollama/remove", {
      ...sourceAction,
      body: { endpoint, model, confirm: model },
      decode: removal,
      fallback: "Could not remove the Ollama model.",
      refused: wording.statusFirst,
    });
    return outcome;
  } catch (failure) {
    if (!(failure instanceof ApiError)) throw failure;
    // A refused reply is read too: the reason it gives (the model is loaded) is the outcome, and
    // the error it names is the failure's text.
    const { error, ...outcome }: Decoded<typeof removal> = decodeOr(failure.reply.data, objectOrEmpty(removal), { removed: false });
    if (outcome.reason !== undefined) return outcome;
    throw error === undefined ? failure : ApiError.shown(failure.reply, error);
  }
}

const hubReply = mapped(object({ models: listOfRecords(hubModel) }), (reply) => reply.models);

/** The Hub's GGUF repositories for `query`; a reply without its list fails as a refused reply does. */
export function searchHub(query: string, signal?: AbortSignal): Promise<HubModel[]> {
  return apiCall("/api/model-lab/hugging-face/gguf?" + new URLSearchParams({ q: query }).toString(), {
    signal,
    decode: hubReply,
    fallback: "Hugging Face search failed.",
    malformed: "refused",
  });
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
const isSize = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

/**
 * A job as LM Studio reports it, keeping only the fields that pass their test; null when the
 * status is unknown, the id is not a job id, or a running job has no id to follow. The id goes
 * into a request path, so nothing else may pass.
 */
export function downloadJobOf(value: unknown): DownloadJob | null {
  if (!isRecord(value)) return null;
  const status = DOWNLOAD_STATUSES.find((known) => known === value.status);
  if (status === undefined) return null;
  const job: DownloadJob = { status };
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

/**
 * The job of an LM Studio download reply, or null when it does not pass `downloadJobOf`; a reply
 * without one does not decode.
 */
const downloadReply: Decoder<DownloadJob | null> = (value, at) => {
  const job = isRecord(value) ? value.job : undefined;
  return job === undefined || job === null ? failAt(at, "has no job") : { ok: true, value: downloadJobOf(job) };
};
// A reply without its job fails as a refused reply does; a job that does not pass, with the operation's sentence.
const downloadRead = { decode: downloadReply, malformed: "refused" } as const;

export async function startLmStudioDownload(endpoint: string, model: string, quantization: string): Promise<DownloadJob> {
  const fallback = "LM Studio model download failed.";
  const body: Record<string, string> = { endpoint, model };
  if (quantization !== "") body.quantization = quantization;
  const job = await apiCall("/api/model-lab/lm-studio/download", { ...downloadRead, method: "POST", body, fallback });
  if (job === null) throw new Error(fallback);
  return job;
}

export async function fetchLmStudioDownload(endpoint: string, jobId: string, signal?: AbortSignal): Promise<DownloadJob> {
  const fallback = "Could not read LM Studio download status.";
  const path = "/api/model-lab/lm-studio/download/" + pathSegment(jobId) + "?" + new URLSearchParams({ endpoint }).toString();
  const job = await apiCall(path, { ...downloadRead, signal, fallback });
  if (job === null) throw new Error(fallback);
  return job;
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
