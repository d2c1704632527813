// Decoders the model screens share beyond `api/decode.ts`: fields the screens always read
// leniently (a list that may be missing, a section that may be no object, a count shown as
// it came), so the decode keeps what the screens showed before.
import { isRecord } from "../lib/readers";
import type { Decoder } from "./decode";

/**
 * A value the decoder refuses becomes the fallback: for sections a screen reads as empty when
 * malformed. Unlike `orElse`, which fills in only where the decoder gives undefined.
 */
export function fallbackIfRefused<T>(decoder: Decoder<T>, fallback: NoInfer<T>): Decoder<T> {
  return (value, at) => {
    const result = decoder(value, at);
    return result.ok ? result : { ok: true, value: fallback };
  };
}

/** The decoder's value when the field is a list; anything else → undefined. */
export function whenList<T>(decoder: Decoder<T>): Decoder<T | undefined> {
  return (value, at) => (Array.isArray(value) ? decoder(value, at) : { ok: true, value: undefined });
}

/** Every item of a list (records and the rest), each through `item`; not a list → empty. */
export function everyItem<T>(item: Decoder<T>): Decoder<T[]> {
  return (value, at) => {
    if (!Array.isArray(value)) return { ok: true, value: [] };
    const out: T[] = [];
    for (const [index, entry] of value.entries()) {
      const result = item(entry, at === "" ? "item " + index : at + "[" + index + "]");
      if (!result.ok) return result;
      out.push(result.value);
    }
    return { ok: true, value: out };
  };
}

/** A record's own decoder, or `other` for an item that is no record (a model given by its name alone). */
export function recordOr<T>(record: Decoder<T>, other: (value: unknown) => NoInfer<T>): Decoder<T> {
  return (value, at) => (isRecord(value) ? record(value, at) : { ok: true, value: other(value) });
}

/** A record's values, each through `item`; no record → an empty map. */
export function mapOrEmpty<T>(item: Decoder<T>): Decoder<Record<string, T>> {
  return (value, at) => {
    if (!isRecord(value)) return { ok: true, value: {} };
    const out: Record<string, T> = {};
    for (const [key, entry] of Object.entries(value)) {
      const result = item(entry, at === "" ? key : at + "." + key);
      if (!result.ok) return result;
      out[key] = result.value;
    }
    return { ok: true, value: out };
  };
}
