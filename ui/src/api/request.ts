// The one way screens talk to the local API: a reply is always {ok, status, data}, never a
// throw, so every screen handles the network failure, the non-2xx and the odd body alike.
import { nextTask } from "../lib/frames";
import type { DecodeResult, ReplyDecoding } from "./decode";
import { bodyValue, type BodyValue } from "./replyBody";

// A reply past this many bytes (a live trace, thousands of jobs) is parsed and decoded by the reply
// worker when one runs, so the page pays only for its value crossing over, and nothing for a
// refresh that brought the same bytes. Without a worker it is read as it arrives and handed on in
// a task after the one that parsed it, so reading it costs the page one step at a time.
const LARGE_REPLY = 256 * 1024;

/** Parses and decodes a large body off the main thread; `place` is where it was asked. */
export interface OffThreadReader {
  read(
    place: string,
    body: ArrayBuffer,
    reply: { ok: boolean; status: number },
    decoding: ReplyDecoding<unknown> | undefined,
    remember: boolean,
  ): Promise<BodyValue>;
}

let offThread: OffThreadReader | null = null;

/** Large replies go to `reader` from now on (null: read on the main thread). */
export function readLargeRepliesWith(reader: OffThreadReader | null): void {
  offThread = reader;
}

export interface ApiReply<T = unknown> {
  ok: boolean;
  /** 0 when no HTTP answer arrived. */
  status: number;
  /** The parsed JSON body, or null when there was none or it was not JSON. */
  data: T | null;
  /** Set when no answer arrived: the browser's reason. */
  failure?: string;
}

export interface ApiRequestInit {
  method?: string;
  body?: unknown;
  signal?: AbortSignal;
  headers?: Record<string, string>;
}

/** A reply read with a decoding: `decoded` is the decode of a 2xx body, and `data` is then null when it decoded. */
export interface ApiRead<T> extends ApiReply {
  decoded?: DecodeResult<T>;
}

/** Sends `path` (beginning with "/api") with a JSON body when one is given. */
export async function apiRequest<T = unknown>(path: string, init: ApiRequestInit = {}): Promise<ApiReply<T>> {
  return (await send(path, init, undefined)) as ApiReply<T>;
}

/** Sends `path` as apiRequest does, and decodes a 2xx reply with `decoding` (off the main thread when it is large). */
export function apiRead<T>(path: string, decoding: ReplyDecoding<T>, init: ApiRequestInit = {}): Promise<ApiRead<T>> {
  return send(path, init, decoding);
}

async function send<T>(path: string, init: ApiRequestInit, decoding: ReplyDecoding<T> | undefined): Promise<ApiRead<T>> {
  const headers: Record<string, string> = { ...init.headers };
  let body: string | undefined;
  if (init.body !== undefined) {
    headers["content-type"] = "application/json";
    body = JSON.stringify(init.body);
  }
  const method = init.method ?? "GET";
  let response: Response;
  try {
    response = await fetch(path, { method, headers, body, signal: init.signal, cache: "no-store" });
  } catch (reason) {
    if (init.signal?.aborted) throw reason;
    return { ok: false, status: 0, data: null, failure: reason instanceof Error ? reason.message : String(reason) };
  }
  const reader = offThread;
  const place = method + " " + path;
  const value =
    reader !== null && isLarge(response)
      ? await readOffThread(reader, response, place, method === "GET", decoding)
      : await readHere(response, place, decoding);
  return {
    ok: response.ok,
    status: response.status,
    data: value.data,
    ...(value.decoded && { decoded: value.decoded as DecodeResult<T> }),
  };
}

function isLarge(response: Response): boolean {
  return Number(response.headers.get("content-length") ?? "0") > LARGE_REPLY && response.body !== null;
}

async function readOffThread(
  reader: OffThreadReader,
  response: Response,
  place: string,
  remember: boolean,
  decoding: ReplyDecoding<unknown> | undefined,
): Promise<BodyValue> {
  let body: ArrayBuffer;
  try {
    body = await response.arrayBuffer();
  } catch {
    return bodyValue(null, response.ok, place, decoding);
  }
  return reader.read(place, body, { ok: response.ok, status: response.status }, decoding, remember);
}

async function readHere(response: Response, place: string, decoding: ReplyDecoding<unknown> | undefined): Promise<BodyValue> {
  let data: unknown;
  try {
    const text = await bodyText(response);
    data = text === "" ? null : JSON.parse(text);
    if (text.length > LARGE_REPLY) await nextTask();
  } catch {
    data = null;
  }
  return bodyValue(data, response.ok, place, decoding);
}

// A large body is read as it arrives, a piece per task, rather than as one block at its end.
async function bodyText(response: Response): Promise<string> {
  const length = Number(response.headers.get("content-length") ?? "0");
  if (!(length > LARGE_REPLY) || response.body === null) return response.text();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join("");
}

/** The text shown for a failed reply: its `error` (or `detail`), else "HTTP {status}", else the fallback. */
export function errorText(reply: ApiReply, fallback: string): string {
  const data = reply.data;
  if (typeof data === "object" && data !== null) {
    const { error, detail } = data as Record<string, unknown>;
    if (typeof error === "string" && error.trim() !== "") return error;
    if (typeof detail === "string" && detail.trim() !== "") return detail;
  }
  if (reply.status > 0) return "HTTP " + reply.status;
  return fallback;
}

/** A failure a query function throws, carrying the text the screen shows. */
export class ApiError extends Error {
  readonly reply: ApiReply;
  constructor(reply: ApiReply, fallback: string) {
    super(errorText(reply, fallback));
    this.name = "ApiError";
    this.reply = reply;
  }
}

/** One path segment: every id that goes into a path passes here. */
export function pathSegment(value: string): string {
  if (value === ".") return "%2E";
  if (value === "..") return "%2E%2E";
  return encodeURIComponent(value);
}
