// The pure rules of the model sources: endpoint checks, the two browser-storage records that
// carry a pull and a download across a reload, the pull stream's events, and the texts.
import { downloadJobOf, type DownloadJob } from "../../../api/modelSources";
import { readJsonObject } from "../../../lib/json";
import { isFiniteNumber, isRecord } from "../../../lib/readers";

export const PULL_RECORD_KEY = "corvane:model-lab:ollama-pull:v1";
export const DOWNLOAD_RECORD_KEY = "corvane:model-lab:lm-studio-download:v1";

export const DEFAULT_ENDPOINTS = { "lm-studio": "http://127.0.0.1:1234/v1", ollama: "http://127.0.0.1:11434" } as const;
export type SourceProvider = keyof typeof DEFAULT_ENDPOINTS;

/**
 * An http(s) endpoint without user, password, query or fragment, as text without a trailing
 * "/"; null for anything else. A credential in an endpoint must never reach browser storage.
 */
export function normalizeEndpoint(value: unknown): string | null {
  if (typeof value !== "string") return null;
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.username !== "" || url.password !== "" || url.search !== "" || url.hash !== "") return null;
  // "?" and "#" alone leave search and hash empty but are still a query and a fragment.
  if (/[?#]/.test(value)) return null;
  return url.href.replace(/\/+$/, "");
}

export type PullProgress = { status: string; totalBytes?: number; completedBytes?: number; percent?: number };
export type PullRecord = { endpoint: string; model: string; startedAt: string; progress?: PullProgress };

/** A progress event's fields, or null when its status is no text. */
export function pullProgressOf(value: unknown): PullProgress | null {
  if (!isRecord(value) || typeof value.status !== "string") return null;
  const progress: PullProgress = { status: value.status };
  if (isFiniteNumber(value.totalBytes)) progress.totalBytes = value.totalBytes;
  if (isFiniteNumber(value.completedBytes)) progress.completedBytes = value.completedBytes;
  if (isFiniteNumber(value.percent)) progress.percent = value.percent;
  return progress;
}

/** The stored pull, or null when absent or malformed. */
export function parsePullRecord(text: string | null): PullRecord | null {
  const value = readJsonObject(text);
  if (value === null) return null;
  const endpoint = normalizeEndpoint(value.endpoint);
  const model = typeof value.model === "string" ? value.model.trim() : "";
  if (endpoint === null || model === "") return null;
  if (typeof value.startedAt !== "string" || Number.isNaN(Date.parse(value.startedAt))) return null;
  const record: PullRecord = { endpoint, model, startedAt: value.startedAt };
  const progress = pullProgressOf(value.progress);
  if (progress !== null) record.progress = progress;
  return record;
}

/** Stores a pull; false when it cannot be (an endpoint with credentials, or no storage). */
export function storePullRecord(
  storage: Storage | null,
  endpoint: string,
  model: string,
  startedAt: string,
  progress?: PullProgress,
): boolean {
  const normalized = normalizeEndpoint(endpoint);
  if (storage === null || normalized === null || model.trim() === "") return false;
  const record: PullRecord = { endpoint: normalized, model: model.trim(), startedAt };
  if (progress !== undefined) record.progress = progress;
  try {
    storage.setItem(PULL_RECORD_KEY, JSON.stringify(record));
    return true;
  } catch {
    return false;
  }
}

export { DOWNLOAD_STATUSES, downloadJobOf, type DownloadJob, type DownloadStatus } from "../../../api/modelSources";
export type DownloadRecord = { endpoint: string; job: DownloadJob };

/** The stored download, or null when absent or malformed. */
export function parseDownloadRecord(text: string | null): DownloadRecord | null {
  const value = readJsonObject(text);
  if (value === null) return null;
  const endpoint = normalizeEndpoint(value.endpoint);
  const job = downloadJobOf(value.job);
  return endpoint === null || job === null ? null : { endpoint, job };
}

export function storeDownloadRecord(storage: Storage | null, record: DownloadRecord): boolean {
  const endpoint = normalizeEndpoint(record.endpoint);
  if (storage === null || endpoint === null) return false;
  try {
    storage.setItem(DOWNLOAD_RECORD_KEY, JSON.stringify({ endpoint, job: record.job }));
    return true;
  } catch {
    return false;
  }
}

/** Whether the job's status is still to be read: it downloads and has an id to ask about. */
export const followsJob = (job: DownloadJob | null): job is DownloadJob & { jobId: string } =>
  job !== null && job.status === "downloading" && job.jobId !== undefined;

export const FIRST_STATUS_READ_MS = 1500;
export const NEXT_STATUS_READ_MS = 2000;

/** The browser storage, or null where the page may not use it. */
export function browserStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The text stored under `key`; null when there is none or the page may not read the storage. */
export function storedText(key: string): string | null {
  try {
    return browserStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

const BINARY_UNITS = ["KiB", "MiB", "GiB", "TiB"];

/** Bytes as "{n} B" below 1024, else two decimals of the largest binary unit up to TiB. */
export function formatBinaryBytes(bytes: number): string {
  if (bytes < 1024) return Math.round(bytes) + " B";
  let value = bytes;
  let unit = -1;
  while (value >= 1024 && unit < BINARY_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return value.toFixed(2) + " " + BINARY_UNITS[unit];
}

/** "{downloaded} / {total} ({pct}%) · {speed}/s", each part only when known; "" when none is. */
export function downloadProgressText(job: DownloadJob): string {
  const { downloadedBytes: done, totalSizeBytes: total, bytesPerSecond: speed } = job;
  let text = "";
  if (done !== undefined) text += formatBinaryBytes(done) + " / ";
  if (total !== undefined) text += formatBinaryBytes(total);
  if (done !== undefined && total !== undefined && total > 0) text += " (" + Math.min(100, Math.round((done / total) * 100)) + "%)";
  if (speed !== undefined) text += " · " + formatBinaryBytes(speed) + "/s";
  return text;
}

/** "{percent}% · {completed} / {total}" for a pull's progress line; null without a percentage. */
export function pullProgressText(progress: PullProgress): string | null {
  if (progress.percent === undefined) return null;
  const sizes =
    progress.completedBytes !== undefined && progress.totalBytes !== undefined
      ? " · " + formatBinaryBytes(progress.completedBytes) + " / " + formatBinaryBytes(progress.totalBytes)
      : "";
  return Math.round(progress.percent) + "%" + sizes;
}

// A quantisation label stands between the start or "-", "_", "." and the end or one of those.
const QUANT_LABEL = /(?:^|[-_.])((?:Q\d(?:_[A-Z0-9]+)+)|(?:IQ\d+_[A-Z]+))(?=$|[-_.])/i;

/** The file name's quantisation label, upper-cased; "" when it has none. */
export function quantizationOf(fileName: string): string {
  const match = QUANT_LABEL.exec(fileName);
  return match?.[1]?.toUpperCase() ?? "";
}

export type PullOutcome = { ok: boolean; verified: boolean; digest?: string; detail?: string; model?: string };

/** What the pull stream reported: the last progress, the result, or the error that ends it. */
export type PullEvent =
  { kind: "progress"; progress: PullProgress } | { kind: "result"; result: unknown } | { kind: "error"; error: string };

/** One event's data; data that is not JSON, or of no known type, is skipped (null). */
export function pullEventOf(data: string): PullEvent | null {
  const value = readJsonObject(data);
  if (value === null) return null;
  if (value.type === "progress") {
    const progress = pullProgressOf(value);
    return progress === null ? null : { kind: "progress", progress };
  }
  if (value.type === "result") return { kind: "result", result: value.result };
  if (value.type === "error")
    return { kind: "error", error: typeof value.error === "string" && value.error !== "" ? value.error : "Ollama pull failed" };
  return null;
}

/** The message of a finished pull; throws the failure text when it did not install. */
export function pullResultMessage(result: unknown, model: string): string {
  const record = isRecord(result) ? result : {};
  const detail = typeof record.detail === "string" && record.detail !== "" ? record.detail : undefined;
  if (record.ok !== true || record.verified !== true) throw new Error(detail ?? "Ollama did not confirm that the model is installed");
  const digest = typeof record.digest === "string" && record.digest !== "" ? " (" + record.digest + ")" : "";
  return "Ollama model pulled and verified" + digest + ": " + (detail ?? model);
}
