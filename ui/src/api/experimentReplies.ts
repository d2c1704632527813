// Decoders the Experiments modules share beyond api/decode.ts, and the one way they turn a
// reply that does not decode into the screen's failure.
import { decode, list, type Decoder } from "./decode";
import { isRecord } from "../lib/readers";
import { toText } from "../lib/text";

const ok = <T>(value: T) => ({ ok: true as const, value });

/** A number kept as a number (ranks get medals, times parse as epoch), anything else as `toText` shows it. */
export const numberOrText: Decoder<number | string | undefined> = (value) =>
  ok(value === undefined || value === null ? undefined : typeof value === "number" ? value : toText(value));

/** Text only: a value of another kind is left out, as records without a text id were dropped. */
export const ownText: Decoder<string | undefined> = (value) => ok(typeof value === "string" ? value : undefined);

/** A list field that may be missing or malformed, counting then as empty; items as `list` decodes them. */
export function listOrEmpty<T>(item: Decoder<T>): Decoder<T[]> {
  const items = list(item);
  return (value, at) => (Array.isArray(value) ? items(value, at) : ok([]));
}

/** The decoded value; one that does not decode fails with the screen's sentence and what was wrong. */
export function decodedOr<T>(value: unknown, decoder: Decoder<T>, failure: string): T {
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
      ? Object.fromEntries(Object.entries(value).map(([key, entry]) => [key, entry === undefined || entry === null ? undefined : toText(entry)]))
      : {},
  );
