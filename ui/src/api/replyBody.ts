// What the reply worker does with a large body, written once for the worker and for the page's own
// reading when no worker runs: the body compared with the last one asked at the same place, parsed,
// and decoded. Nothing here touches the page.
import type { DecodeResult, ReplyDecoding } from "./decode";
import { isRecord } from "../lib/readers";
import { sharePlain } from "../lib/sharing";
import { applyDelta, deltaOf, type Delta } from "./valueDelta";

/** A body read off the main thread, as the page hands it over. */
export interface BodyRequest {
  id: number;
  /** Where it was asked (method and path); a body is compared only with the last one from there. */
  place: string;
  body: ArrayBuffer;
  ok: boolean;
  status: number;
  /** The decoding of a 2xx body, by its name. */
  decoding?: string;
  /** Whether the body is remembered, so that the same bytes next time give the same answer. */
  remember: boolean;
  /**
   * Set for a body the page has read itself (the first at its place): it is only remembered, with
   * its value, so that the next one there is compared and told as what changed.
   */
  seed?: boolean;
}

/** A body's value: its JSON (null when empty or not JSON) and, for a decoded 2xx body, the decode's answer. */
export interface BodyValue {
  data: unknown;
  decoded?: DecodeResult<unknown>;
}

/**
 * The worker's answer: the same body as last time at its place; a decoded 2xx body's value as JSON
 * text (the engine's JSON parse builds a graph several times faster than it takes one apart and
 * puts it together again across threads), or, when the last answer at its place was a decoded
 * value too, what changed since it (valueDelta.ts); any other body back as its bytes, for the page
 * to parse as it always has; or what a decoding threw. A body the page read itself is only
 * acknowledged, once remembered.
 */
export type BodyAnswer =
  | { id: number; same: true }
  | { id: number; seeded: true }
  | { id: number; valueJson: string }
  | { id: number; deltaJson: string }
  | { id: number; body: ArrayBuffer }
  | { id: number; thrown: string };

/**
 * The last few things remembered by place, least recently answered first out. The page and the
 * worker each keep one, updated at the same answers in the same order, so a place the worker still
 * holds is one the page still holds.
 */
export class PlaceMemory<V> {
  private readonly entries = new Map<string, V>();
  constructor(private readonly capacity: number) {}

  get(place: string): V | undefined {
    return this.entries.get(place);
  }

  set(place: string, value: V): void {
    this.entries.delete(place);
    this.entries.set(place, value);
    for (const oldest of this.entries.keys()) {
      if (this.entries.size <= this.capacity) break;
      this.entries.delete(oldest);
    }
  }
}

/** Places remembered: the few large replies a screen refreshes (a catalog, a followed trace, a long list). */
export const REMEMBERED_PLACES = 6;

const utf8 = new TextDecoder();

/** The JSON of a body; an empty or malformed body is null, as the page has always read it. */
export function parsedBody(bytes: Uint8Array): unknown {
  if (bytes.length === 0) return null;
  try {
    return JSON.parse(utf8.decode(bytes));
  } catch {
    return null;
  }
}

/** A parsed body's value; a 2xx body with a decoding is decoded, and its JSON kept only when it did not decode. */
export function bodyValue(data: unknown, ok: boolean, place: string, decoding: ReplyDecoding<unknown> | undefined): BodyValue {
  if (!ok || decoding === undefined) return { data };
  const decoded = decoding.decode(data, place);
  return { data: decoded.ok ? null : data, decoded };
}

// `value`: the decoded value answered for it, when it decoded.
type RememberedBody = { bytes: Uint8Array; ok: boolean; status: number; value?: { of: unknown } };

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  // Four bytes a step where both line up, which a fresh buffer always does.
  const words = a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0 ? Math.floor(a.length / 4) : 0;
  if (words > 0) {
    const wa = new Uint32Array(a.buffer, a.byteOffset, words);
    const wb = new Uint32Array(b.buffer, b.byteOffset, words);
    for (let i = 0; i < words; i += 1) if (wa[i] !== wb[i]) return false;
  }
  for (let i = words * 4; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether `request` repeats, byte for byte and status for status, the last body remembered at its place. */
function repeatsLast(last: RememberedBody, request: BodyRequest, bytes: Uint8Array): boolean {
  return last.ok === request.ok && last.status === request.status && sameBytes(last.bytes, bytes);
}

// A decode's answer as JSON carried it; anything else is no answer.
function decodeResultOf(value: unknown): DecodeResult<unknown> | undefined {
  if (!isRecord(value)) return undefined;
  if (value.ok === true) return { ok: true, value: value.value };
  return value.ok === false && typeof value.error === "string" ? { ok: false, error: value.error } : undefined;
}

/** The value a decoded body's JSON text gives: decoders make plain data, which JSON carries whole. */
export function valueOfJson(valueJson: string): BodyValue {
  const parsed: unknown = JSON.parse(valueJson);
  const body = isRecord(parsed) ? parsed : {};
  const decoded = decodeResultOf(body.decoded);
  return decoded === undefined ? { data: body.data } : { data: body.data, decoded };
}

/** The value told by what changed since `last`, the value answered last time at its place. */
export function valueOfDelta(last: unknown, deltaJson: string): BodyValue {
  // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- the reply worker's own JSON of the delta it built against `last`
  const delta = JSON.parse(deltaJson) as Delta;
  return { data: null, decoded: { ok: true, value: applyDelta(last, delta) } };
}

/** The value of a body the worker gave back: it is parsed here, and had no decoding. */
export function valueOfBody(body: ArrayBuffer): BodyValue {
  return { data: parsedBody(new Uint8Array(body)) };
}

/** The worker's answers, one body at a time, with its memory of the last bodies by place. */
export function bodyAnswerer(known: readonly ReplyDecoding<unknown>[]): (request: BodyRequest) => BodyAnswer {
  const memory = new PlaceMemory<RememberedBody>(REMEMBERED_PLACES);
  const decodings = new Map(known.map((decoding) => [decoding.name, decoding]));
  return (request) => {
    const bytes = new Uint8Array(request.body);
    const decoding = request.ok && request.decoding !== undefined ? decodings.get(request.decoding) : undefined;
    const last = request.remember ? memory.get(request.place) : undefined;
    if (last !== undefined && repeatsLast(last, request, bytes)) {
      memory.set(request.place, last);
      return request.seed ? { id: request.id, seeded: true } : { id: request.id, same: true };
    }
    // A body given back goes with its buffer, so the one compared next time is a copy.
    const givenBack = decoding === undefined && !request.seed;
    const kept: RememberedBody = { bytes: givenBack ? bytes.slice() : bytes, ok: request.ok, status: request.status };
    if (request.remember) memory.set(request.place, kept);
    try {
      if (request.ok && request.decoding !== undefined && decoding === undefined) throw new Error("no decoding named " + request.decoding);
      if (decoding === undefined) return request.seed ? { id: request.id, seeded: true } : { id: request.id, body: request.body };
      const value = bodyValue(parsedBody(bytes), true, request.place, decoding);
      if (request.seed) {
        if (value.decoded?.ok === true) kept.value = { of: value.decoded.value };
        return { id: request.id, seeded: true };
      }
      if (!request.remember || value.decoded?.ok !== true) return { id: request.id, valueJson: JSON.stringify(value) };
      const before = last?.value;
      const shared = before === undefined ? value.decoded.value : sharePlain(before.of, value.decoded.value);
      kept.value = { of: shared };
      if (before === undefined) return { id: request.id, valueJson: JSON.stringify(value) };
      return { id: request.id, deltaJson: JSON.stringify(deltaOf(before.of, shared)) };
    } catch (error) {
      if (request.seed) return { id: request.id, seeded: true };
      return { id: request.id, thrown: error instanceof Error ? error.message : String(error) };
    }
  };
}
