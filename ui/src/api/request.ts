// The one way screens talk to the local API: a reply is always {ok, status, data}, never a
// throw, so every screen handles the network failure, the non-2xx and the odd body alike.
import { nextTask } from "../lib/frames";
import { isRecord } from "../lib/readers";
import { decode, unknownValue, type DecodeResult, type Decoder, type ReplyDecoding } from "./decode";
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
export function apiRequest(path: string, init: ApiRequestInit = {}): Promise<ApiReply> {
  return send(path, init, undefined);
}

/** Sends `path` as apiRequest does, and decodes a 2xx reply with `decoding` (off the main thread when it is large). */
export function apiRead<T>(path: string, decoding: ReplyDecoding<T>, init: ApiRequestInit = {}): Promise<ApiRead<T>> {
  return send(path, init, decoding);
}

/** The answer to `path`, or the reply that stands for no answer: status 0 and the browser's reason. */
async function answer(path: string, init: ApiRequestInit): Promise<Response | ApiReply<never>> {
  const headers: Record<string, string> = { ...init.headers };
  let body: string | undefined;
  if (init.body !== undefined) {
    headers["content-type"] = "application/json";
    body = JSON.stringify(init.body);
  }
  try {
    return await fetch(path, { method: init.method ?? "GET", headers, body, signal: init.signal, cache: "no-store" });
  } catch (reason) {
    if (init.signal?.aborted) throw reason;
    // A reason without words reads as the screen's own sentence, never as an empty text.
    const words = reason instanceof Error ? reason.message : String(reason);
    return { ok: false, status: 0, data: null, ...(words !== "" && { failure: words }) };
  }
}

async function send<T>(path: string, init: ApiRequestInit, decoding: ReplyDecoding<T> | undefined): Promise<ApiRead<T>> {
  const response = await answer(path, init);
  if (!(response instanceof Response)) return response;
  const method = init.method ?? "GET";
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
    // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- the body was decoded with `decoding`, a decoding of T, wherever it ran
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

/**
 * How a screen words a refused reply. Screens kept their own words, and they stay theirs:
 * which of the reply's texts count (`error` and then `detail`, `error` alone, or none), what a
 * status reads as when none does ("HTTP 503", "Request failed (503)", "{fallback} (503)", or the
 * fallback alone), and what no answer reads as (the browser's reason or else the fallback, the
 * fallback alone, the browser's reason or else "Request failed", or the status wording with 0).
 * A status "inSentence" goes into the fallback before its full stop: "Could not release it (409).";
 * "fallbackHttp" follows the fallback as "HTTP {status}": "Could not reach the app (HTTP 503)".
 * A reason "trimmedError" is `error` alone shown without the spaces around it.
 */
export interface Wording {
  readonly reason: "errorOrDetail" | "error" | "none" | "trimmedError";
  readonly status: "http" | "requestFailed" | "fallback" | "plain" | "inSentence" | "fallbackHttp";
  readonly noAnswer: "reason" | "fallback" | "reasonOrRequestFailed" | "status";
}

/** The wordings the screens use; `service` is the usual one. */
export const wording = {
  service: { reason: "errorOrDetail", status: "http", noAnswer: "reason" },
  serviceNoReason: { reason: "errorOrDetail", status: "http", noAnswer: "fallback" },
  requestFailed: { reason: "error", status: "requestFailed", noAnswer: "reasonOrRequestFailed" },
  requestFailedStatus: { reason: "error", status: "requestFailed", noAnswer: "status" },
  statusOnly: { reason: "none", status: "requestFailed", noAnswer: "status" },
  http: { reason: "error", status: "http", noAnswer: "reasonOrRequestFailed" },
  fallbackStatus: { reason: "error", status: "fallback", noAnswer: "status" },
  fallbackStatusOnly: { reason: "none", status: "fallback", noAnswer: "status" },
  errorOrFallback: { reason: "error", status: "plain", noAnswer: "fallback" },
  statusFirst: { reason: "none", status: "http", noAnswer: "reason" },
  statusOrFallback: { reason: "none", status: "http", noAnswer: "fallback" },
  statusInSentence: { reason: "none", status: "inSentence", noAnswer: "fallback" },
  fallbackHttpStatus: { reason: "error", status: "fallbackHttp", noAnswer: "fallback" },
  errorOrReason: { reason: "error", status: "plain", noAnswer: "reason" },
  fallbackOnly: { reason: "none", status: "plain", noAnswer: "fallback" },
  studio: { reason: "error", status: "http", noAnswer: "reason" },
  fallbackStatusOrReason: { reason: "error", status: "fallback", noAnswer: "reason" },
  trimmedError: { reason: "trimmedError", status: "http", noAnswer: "reason" },
  fallbackStatusOnlyWhenAnswered: { reason: "none", status: "fallback", noAnswer: "fallback" },
  fallbackStatusWhenAnswered: { reason: "error", status: "fallback", noAnswer: "fallback" },
} as const satisfies Record<string, Wording>;

/** The reply's own `error` when it is text with something in it. */
export function replyError(data: unknown): string | undefined {
  if (!isRecord(data)) return undefined;
  const { error } = data;
  return typeof error === "string" && error.trim() !== "" ? error : undefined;
}

function replyReason(data: unknown, reason: Wording["reason"]): string | undefined {
  if (reason === "none") return undefined;
  if (reason === "trimmedError") return replyError(data)?.trim();
  const error = replyError(data);
  if (error !== undefined || reason === "error" || !isRecord(data)) return error;
  const { detail } = data;
  return typeof detail === "string" && detail.trim() !== "" ? detail : undefined;
}

function statusText(status: number, fallback: string, words: Wording): string {
  switch (words.status) {
    case "http":
      return "HTTP " + status;
    case "requestFailed":
      return "Request failed (" + status + ")";
    case "fallback":
      return fallback + " (" + status + ")";
    case "plain":
      return fallback;
    case "inSentence":
      return fallback.endsWith(".") ? fallback.slice(0, -1) + " (" + status + ")." : fallback + " (" + status + ")";
    case "fallbackHttp":
      return fallback + " (HTTP " + status + ")";
  }
}

/** The text a refused reply shows, in the screen's wording. */
export function failureText(reply: ApiReply, fallback: string, words: Wording): string {
  const reason = replyReason(reply.data, words.reason);
  if (reason !== undefined) return reason;
  if (reply.status > 0) return statusText(reply.status, fallback, words);
  switch (words.noAnswer) {
    case "reason":
      return reply.failure ?? fallback;
    case "fallback":
      return fallback;
    case "reasonOrRequestFailed":
      return reply.failure ?? "Request failed";
    case "status":
      return statusText(0, fallback, words);
  }
}

/** The text shown for a failed reply: its `error` (or `detail`), else "HTTP {status}", else the fallback. */
export function errorText(reply: ApiReply, fallback: string): string {
  return failureText(reply, fallback, wording.serviceNoReason);
}

/** A failure a query function throws, carrying the reply and the text the screen shows. */
export class ApiError extends Error {
  readonly reply: ApiReply;
  constructor(reply: ApiReply, fallback: string) {
    super(errorText(reply, fallback));
    this.name = "ApiError";
    this.reply = reply;
  }

  /** The failure of `reply` shown as `text`, already worded. */
  static shown(reply: ApiReply, text: string): ApiError {
    const error = new ApiError(reply, text);
    error.message = text;
    return error;
  }
}

/**
 * What a 2xx reply that does not decode reads as, `what` being what was wrong with it:
 * "brackets" "{fallback} ({what})"; "replyErrorFirst" the reply's own `error`, else as
 * "brackets"; "colon" "{fallback}: {what}"; "fallback" the fallback alone; `expectedForm` "the
 * {name} reply is not in the expected form: {what}"; `value` no failure, that value instead;
 * `sentence` read `as` one of the first four, with that sentence in place of the fallback (a load
 * whose refusal and whose unreadable reply the screen words apart); `lacks` "the reply lacks
 * {name} ({what})", thrown as the call's own `error` when it has one; `worded` as a refused reply
 * is in that wording (a status it names is the 2xx one), with ": {what}" after it when `colon`;
 * "refused" the same in the call's own wording (`refused`).
 */
export type Malformed<T = unknown> =
  | "brackets"
  | "replyErrorFirst"
  | "colon"
  | "fallback"
  | "refused"
  | { expectedForm: string }
  | { value: T }
  | { sentence: string; as: "brackets" | "replyErrorFirst" | "colon" | "fallback" }
  | { lacks: string }
  | { worded: Wording; colon?: boolean };

function malformedText(
  malformed: Exclude<Malformed, { value: unknown } | "refused">,
  reply: ApiReply,
  fallback: string,
  what: string,
): string {
  const data = reply.data;
  if (typeof malformed === "object" && "sentence" in malformed) return malformedText(malformed.as, reply, malformed.sentence, what);
  if (typeof malformed === "object" && "lacks" in malformed) return "the reply lacks " + malformed.lacks + " (" + what + ")";
  if (typeof malformed === "object" && "worded" in malformed) {
    const text = failureText(reply, fallback, malformed.worded);
    return malformed.colon === true ? text + ": " + what : text;
  }
  if (typeof malformed === "object") return "the " + malformed.expectedForm + " reply is not in the expected form: " + what;
  if (malformed === "colon") return fallback + ": " + what;
  if (malformed === "fallback") return fallback;
  return (malformed === "replyErrorFirst" ? replyError(data) : undefined) ?? fallback + " (" + what + ")";
}

export interface CallOptions<T> extends ApiRequestInit {
  /** The reply's decoding; a `ReplyDecoding` is run by the reply worker when the reply is large. */
  decode: Decoder<T> | ReplyDecoding<T>;
  /** The operation's own sentence, for the texts that fall back on it. */
  fallback: string;
  /** How a refused reply is worded (`wording.service` unless given). */
  refused?: Wording;
  /** What a 2xx reply that does not decode reads as ("brackets" unless given). */
  malformed?: Malformed<NoInfer<T>>;
  /** A 2xx body that is no object decodes as `{}`, so its fields take their defaults (with a `Decoder`). */
  bodyAsObject?: boolean;
  /** A refused reply is no failure: this value instead (a companion read the screen can go without). */
  whenRefused?: { value: NoInfer<T> };
  /**
   * The screen's own failure for a refused reply, given its text (a subclass of ApiError the screen
   * tells apart); also for a 2xx one that lacks what the call needs (`malformed: { lacks }`).
   */
  error?: (reply: ApiReply, text: string) => ApiError;
}

/**
 * The options of a call to the job and tuning services: the body always named JSON, as they
 * expect, the reply kept as it came, and a refusal worded as the reply's `error` or else
 * "Request failed ({status})". Spread first: `apiCall(path, { ...jsonServiceCall, signal })`.
 */
export const jsonServiceCall = {
  decode: unknownValue,
  fallback: "Request failed",
  refused: wording.requestFailed,
  headers: { "content-type": "application/json" },
} satisfies CallOptions<unknown>;

/**
 * Sends `path`, reads and decodes the reply, and turns a refused or malformed one into an
 * ApiError carrying the reply, worded as the screen words it.
 */
export async function apiCall<T>(path: string, options: CallOptions<T>): Promise<T> {
  const {
    decode: decoding,
    fallback,
    refused = wording.service,
    malformed = "brackets",
    bodyAsObject,
    whenRefused,
    error,
    ...init
  } = options;
  const reply: ApiRead<T> = typeof decoding === "function" ? await apiRequest(path, init) : await apiRead(path, decoding, init);
  // A reply decoding's answer comes with the reply; one the reply worker gave none for is refused.
  const result = !reply.ok
    ? undefined
    : typeof decoding === "function"
      ? decode(bodyFor(reply.data, bodyAsObject), decoding)
      : reply.decoded;
  if (result === undefined) {
    if (whenRefused !== undefined) return whenRefused.value;
    const text = failureText(reply, fallback, refused);
    throw error === undefined ? ApiError.shown(reply, text) : error(reply, text);
  }
  if (result.ok) return result.value;
  if (typeof malformed === "object" && "value" in malformed) return malformed.value;
  // "refused" is the worded form in the call's own wording.
  const form = malformed === "refused" ? { worded: refused } : malformed;
  const text = malformedText(form, reply, fallback, result.error);
  throw error !== undefined && typeof malformed === "object" && "lacks" in malformed ? error(reply, text) : ApiError.shown(reply, text);
}

function bodyFor(data: unknown, asObject: boolean | undefined): unknown {
  return asObject === true && !isRecord(data) ? {} : data;
}

export interface ResponseOptions extends ApiRequestInit {
  /** The operation's own sentence, for the texts that fall back on it. */
  fallback: string;
  /** How a refused reply is worded (`wording.service` unless given). */
  refused?: Wording;
  /** What no answer reads as when the browser gives no reason, if not the fallback. */
  unanswered?: string;
}

/**
 * Sends `path` and hands back the answer itself, for a body that is not JSON (a document, an
 * event stream); a refused or missing answer fails as apiCall's do, its JSON body read for its texts.
 */
export async function apiResponse(path: string, options: ResponseOptions): Promise<Response> {
  const { fallback, refused = wording.service, unanswered = fallback, ...init } = options;
  const response = await answer(path, init);
  if (!(response instanceof Response)) throw ApiError.shown(response, failureText(response, unanswered, refused));
  if (response.ok) return response;
  let data: unknown;
  try {
    data = JSON.parse(await response.text());
  } catch {
    data = null;
  }
  const reply: ApiReply = { ok: false, status: response.status, data };
  throw ApiError.shown(reply, failureText(reply, fallback, refused));
}

/** One path segment: every id that goes into a path passes here. */
export function pathSegment(value: string): string {
  if (value === ".") return "%2E";
  if (value === "..") return "%2E%2E";
  return encodeURIComponent(value);
}
