// Decoders the Experiments modules share beyond api/decode.ts, and the one way they turn a
// reply that does not decode into the screen's failure.
import { decode, type Decoder } from "./decode";
import { isRecord } from "../lib/readers";
import { toText } from "../lib/text";

const ok = <T>(value: T) => ({ ok: true as const, value });

/**
 * The decoded value; one that does not decode fails with the screen's sentence, a colon and what
 * was wrong (decodeOrThrow puts what was wrong in brackets; these screens always wrote a colon).
 */
export function decodeOrThrowAfterColon<T>(value: unknown, decoder: Decoder<T>, failure: string): T {
  const result = decode(value, decoder);
  if (!result.ok) throw new Error(failure + ": " + result.error);
  return result.value;
}

/** The non-empty texts of a list (other items dropped); not a list → empty. */
export const ownTextList: Decoder<string[]> = (value) =>
  ok(Array.isArray(value) ? value.filter((item): item is string => typeof item === "string" && item !== "") : []);

/** Rows of cells shown as text: the items that are lists, each cell as `toText` shows it; not a list → empty. */
export const textRows: Decoder<string[][]> = (value) =>
  ok((Array.isArray(value) ? value : []).filter(Array.isArray).map((row: unknown[]) => row.map((cell) => toText(cell))));

/** A record's fields shown as text (absent or null → undefined), in their order; not a record → empty. */
export const textRecord: Decoder<Record<string, string | undefined>> = (value) =>
  ok(
    isRecord(value)
      ? Object.fromEntries(
          Object.entries(value).map(([key, entry]) => [key, entry === undefined || entry === null ? undefined : toText(entry)]),
        )
      : {},
  );

/** Two decoders over the same value, their fields together: for a part read in two ways at once. */
export function merged<A extends object, B extends object>(first: Decoder<A>, second: Decoder<B>): Decoder<A & B> {
  return (value, at) => {
    const a = first(value, at);
    if (!a.ok) return a;
    const b = second(value, at);
    return b.ok ? ok({ ...a.value, ...b.value }) : b;
  };
}
