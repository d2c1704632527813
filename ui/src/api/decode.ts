/**
 * Reply decoders: a reply is turned into a typed value once, in its `api/` module, and a
 * reply that does not decode is the screen's load failure, with a text naming what was wrong.
 *
 * The field decoders are lenient in the way the screens were: a `text` field is what
 * `toText` would have shown (absent → undefined, so `job.state ?? "—"` shows what
 * `toText(job.state, "—")` did), a number that is not a finite number is undefined. Only
 * the shape the module relies on — an object where it reads fields, a list where it
 * iterates — fails the decode.
 *
 *   const job = object({ id: text, state: text, progress: optionalNumber, tags: textListOrEmpty });
 *   export type Job = Decoded<typeof job>;
 *   const jobsReply = listReplyOfRecords("jobs", job);
 *   export async function fetchJobs(signal?: AbortSignal): Promise<Job[]> {
 *     return apiCall("/api/jobs", { signal, decode: jobsReply, fallback: "Failed to load jobs", malformed: { expectedForm: "jobs" } });
 *   }
 *
 * The list readers say in their names what becomes of an item that is bad and of a list that
 * is missing (not a list):
 *
 *   reader                          an item that is no record   an item that fails   not a list
 *   listOfRecords                   dropped                     fails the list       fails
 *   listOfRecordsOrEmpty            dropped                     fails the list       []
 *   listOfRecordsOrAbsent           dropped                     fails the list       undefined
 *   listReplyOfRecords(key)         dropped                     fails the list       read under `key`, else fails
 *   listUnderKeyOfRecords(key)      dropped                     fails the list       read under `key` of an object
 *   listOfAll                       decoded (fails as any)      fails the list       fails
 *   listOfAllOrEmpty                decoded (fails as any)      fails the list       []
 *   listOfDecodable                 decoded, dropped if failing dropped              fails
 *   textListOrEmpty                 shown as text               —                    []
 *   textListOrAbsent                shown as text               —                    undefined
 */
import { isRecord } from "../lib/readers";
import { toText } from "../lib/text";

/** A decode's answer: the value, or the text of what was wrong. */
export type DecodeResult<T> = { ok: true; value: T } | { ok: false; error: string };

/** Decodes `value`, found at `at` ("" for the reply itself, else e.g. "jobs[2].state"). */
export type Decoder<T> = (value: unknown, at: string) => DecodeResult<T>;

/** The type a decoder gives: `type Job = Decoded<typeof job>`. */
export type Decoded<D> = D extends Decoder<infer T> ? T : never;

type Shape = Record<string, Decoder<unknown>>;
type Flatten<T> = { [K in keyof T]: T[K] } & {};
/** Fields that can decode to undefined are optional properties, so existing `{ field?: … }` types still fit. */
export type ObjectOf<S extends Shape> = Flatten<
  { [K in keyof S as undefined extends Decoded<S[K]> ? never : K]: Decoded<S[K]> } & {
    [K in keyof S as undefined extends Decoded<S[K]> ? K : never]?: Decoded<S[K]>;
  }
>;

const ok = <T>(value: T): DecodeResult<T> => ({ ok: true, value });
const nothing: DecodeResult<undefined> = { ok: true, value: undefined };

// A decoder that never fails carries its reading as `read`, so an object's fields read through
// it give their values straight, without an answer made and taken apart for each field. One that
// fails only on what is not a record (an object of such fields) carries `readRecord`.
type Reading<T> = Decoder<T> & { read?: (value: unknown) => T; readRecord?: (value: Record<string, unknown>) => T };
function reading<T>(read: (value: unknown) => T): Decoder<T> {
  const decoder: Reading<T> = (value) => {
    const result = read(value);
    // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- the read gave undefined, so T holds undefined; one shared answer spares an object per absent field
    return result === undefined ? (nothing as DecodeResult<T>) : ok(result);
  };
  decoder.read = read;
  return decoder;
}

// The path of each field is only needed to name a failure, and building it for every field of a
// long reply costs more than the decode itself. So a decode first runs with the paths left as
// they are, and only one that failed runs again, spelling them out, for its text. A decoder
// called on its own (not through decode, decodeOr, decodeReply or decodeOrThrow) always spells
// them out. Every reader, here and in the modules, builds its paths and failures through
// fieldAt, itemAt and failAt below, so the quick run never spells a path and the second run
// always does.
let spelled = true;
// A failure's text is only read from the run that spells the paths (run, below); the quick run's
// failures, often an absent field a lenient decoder turns into undefined, build none.
const quickFailure: DecodeResult<never> = { ok: false, error: "" };

/** A failure of the value at `at`: "the reply is not a list", "jobs[2].state is not text". */
export const failAt = (at: string, what: string): DecodeResult<never> =>
  !spelled ? quickFailure : { ok: false, error: (at === "" ? "the reply" : at) + " " + what };
/** The path of field `key` of the value at `at`: "jobs", "job.state". */
export const fieldAt = (at: string, key: string) => (!spelled ? at : at === "" ? key : at + "." + key);
/** The path of item `index` of the list at `at`: "item 3", "jobs[2]". */
export const itemAt = (at: string, index: number) => (!spelled ? at : at === "" ? "item " + index : at + "[" + index + "]");

function run<T>(decoder: Decoder<T>, value: unknown): DecodeResult<T> {
  const outer = spelled;
  try {
    spelled = false;
    const quick = decoder(value, "");
    if (quick.ok) return quick;
    spelled = true;
    return decoder(value, "");
  } finally {
    spelled = outer;
  }
}

/** A displayed value: text as is, numbers and booleans through String, objects and arrays as compact JSON; absent or null → undefined. */
export const text: Decoder<string | undefined> = reading((value) => (value === undefined || value === null ? undefined : toText(value)));

/** A value that must be text (an id the module keys on). */
export const string: Decoder<string> = (value, at) => (typeof value === "string" ? ok(value) : failAt(at, "is not text"));

/** A finite number; anything else (absent, text, NaN) → undefined, as the screens' `finiteOrNull` treated it. */
export const optionalNumber: Decoder<number | undefined> = reading((value) =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined,
);

/** true or false; anything else → undefined, so `flag === true` reads as before. */
export const optionalBoolean: Decoder<boolean | undefined> = reading((value) => (typeof value === "boolean" ? value : undefined));

/** Text as it came; anything else (a number, an object) → undefined, for fields only text may fill (an address, an error). */
export const optionalString: Decoder<string | undefined> = reading((value) => (typeof value === "string" ? value : undefined));

/** A list shown as texts: each item as `toText` shows it (null → ""); not a list → empty. */
export const textListOrEmpty: Decoder<string[]> = reading((value) => (Array.isArray(value) ? value.map((item) => toText(item)) : []));

/** A list shown as texts, or undefined when it is not a list (so another field can stand in). */
export const textListOrAbsent: Decoder<string[] | undefined> = reading((value) =>
  Array.isArray(value) ? value.map((item) => toText(item)) : undefined,
);

/** The value as it came, for fields the module keeps opaque (shown through JsonView, sent back as is). */
export const unknownValue: Decoder<unknown> = (value) => ok(value);

/** A record kept as it came, for replies whose fields vary (settings maps, free-form details). */
export const anyRecord: Decoder<Record<string, unknown>> = Object.assign(
  (value: unknown, at: string) => (isRecord(value) ? ok(value) : failAt(at, "is not an object")),
  { readRecord: (value: Record<string, unknown>) => value },
);

/** A number kept as a number (screens format it), anything else shown as `text` would show it. */
export const numberOrText: Decoder<number | string | undefined> = (value, at) =>
  typeof value === "number" && Number.isFinite(value) ? ok(value) : text(value, at);

/** The inner decoder's value, or undefined where it fails: for parts a screen read only when they were of the form. */
export function lenient<T>(decoder: Decoder<T>): Decoder<T | undefined> {
  return (value, at) => {
    const result = decoder(value, at);
    return result.ok ? result : nothing;
  };
}

/** Absent or null → undefined; otherwise the inner decoder, whose failures stand. */
export function optional<T>(decoder: Decoder<T>): Decoder<T | undefined> {
  return (value, at) => (value === undefined || value === null ? nothing : decoder(value, at));
}

/** An object with these fields; other fields are dropped. */
export function object<S extends Shape>(shape: S): Decoder<ObjectOf<S>> {
  // Parallel arrays and an indexed loop: a long list's first decode runs before the engine has
  // compiled it, where an iterator and a destructured pair per field cost more than the field.
  // Object.values gives the decoders in the order Object.keys gives their keys.
  const keys = Object.keys(shape);
  const decoders = Object.values<Decoder<unknown>>(shape);
  const reads = decoders.map((decoder: Reading<unknown>) => decoder.read);
  const count = keys.length;
  if (reads.every((read) => read !== undefined)) {
    const readRecord = (value: Record<string, unknown>) => {
      const out: Record<string, unknown> = {};
      for (let index = 0; index < count; index += 1) {
        const key = keys[index];
        const read = reads[index];
        if (key === undefined || read === undefined) continue;
        const given = read(value[key]);
        if (given !== undefined) out[key] = given;
      }
      // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- each field of the shape was read by its own decoder
      return out as ObjectOf<S>;
    };
    const decoder: Reading<ObjectOf<S>> = (value, at) => (isRecord(value) ? ok(readRecord(value)) : failAt(at, "is not an object"));
    decoder.readRecord = readRecord;
    return decoder;
  }
  return (value, at) => {
    if (!isRecord(value)) return failAt(at, "is not an object");
    const out: Record<string, unknown> = {};
    for (let index = 0; index < count; index += 1) {
      const key = keys[index];
      const decoder = decoders[index];
      if (key === undefined || decoder === undefined) continue;
      const read = reads[index];
      if (read !== undefined) {
        const given = read(value[key]);
        if (given !== undefined) out[key] = given;
        continue;
      }
      const result = decoder(value[key], fieldAt(at, key));
      if (!result.ok) return result;
      if (result.value !== undefined) out[key] = result.value;
    }
    // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- each field of the shape was decoded by its own decoder
    return ok(out as ObjectOf<S>);
  };
}

/** A list of records, each decoded by `item`; items that are not records are dropped, as `recordList` drops them. */
export function listOfRecords<T>(decodeItem: Decoder<T>): Decoder<T[]> {
  return (value, at) => {
    if (!Array.isArray(value)) return failAt(at, "is not a list");
    const out: T[] = [];
    for (let index = 0; index < value.length; index += 1) {
      const entry: unknown = value[index];
      if (!isRecord(entry)) continue;
      const result = decodeItem(entry, itemAt(at, index));
      if (!result.ok) return result;
      out.push(result.value);
    }
    return ok(out);
  };
}

/** An object that may be missing or malformed, as in a companion reply: not an object → undefined; an object decodes as `decoder`. */
export function optionalObject<T>(decoder: Decoder<T>): Decoder<T | undefined> {
  const reader: Reading<T> = decoder;
  const readRecord = reader.readRecord;
  if (readRecord !== undefined) return reading((value) => (isRecord(value) ? readRecord(value) : undefined));
  return (value, at) => (isRecord(value) ? decoder(value, at) : nothing);
}

/** An object that may be missing or malformed, read as an empty one: not an object decodes as `{}`, so its fields take their defaults. */
export function objectOrEmpty<T>(decoder: Decoder<T>): Decoder<T> {
  return (value, at) => decoder(isRecord(value) ? value : {}, at);
}

/** A list that may be missing or malformed, as in a companion reply: not a list → undefined; a list decodes as `list`. */
export function listOfRecordsOrAbsent<T>(item: Decoder<T>): Decoder<T[] | undefined> {
  const items = listOfRecords(item);
  return (value, at) => (Array.isArray(value) ? items(value, at) : nothing);
}

/** A list the screens read as empty when it is missing or not a list; items as `list` takes them. */
export function listOfRecordsOrEmpty<T>(item: Decoder<T>): Decoder<T[]> {
  const items = listOfRecords(item);
  return (value, at) => (Array.isArray(value) ? items(value, at) : ok([]));
}

/** The decoded value, or `fallback` where it decodes to undefined (a missing list read as empty, a flag as false). */
export function orElse<T, F>(decoder: Decoder<T | undefined>, fallback: F): Decoder<T | F> {
  return (value, at) => {
    const result = decoder(value, at);
    return result.ok ? ok(result.value ?? fallback) : result;
  };
}

/** An object used as a map (provider id → folders): every value decoded by `entry`. */
export function mapOf<T>(entry: Decoder<T>): Decoder<Record<string, T>> {
  return (value, at) => {
    if (!isRecord(value)) return failAt(at, "is not an object");
    const out: Record<string, T> = {};
    for (const [key, item] of Object.entries(value)) {
      const result = entry(item, fieldAt(at, key));
      if (!result.ok) return result;
      out[key] = result.value;
    }
    return ok(out);
  };
}

/**
 * The value this decoder gave for the same object before. Replies shared structurally with the
 * last one (`sharePlain`) keep the very objects of every part that did not change, so a refresh
 * decodes only what is new, and what is not new stays the same value for the screens' memos.
 */
export function remembered<T>(decoder: Decoder<T>): Decoder<T> {
  const known = new WeakMap<object, DecodeResult<T>>();
  return (value, at) => {
    if (typeof value !== "object" || value === null) return decoder(value, at);
    const before = known.get(value);
    if (before !== undefined) return before;
    const result = decoder(value, at);
    if (result.ok) known.set(value, result);
    return result;
  };
}

/** A list reply: the list itself, or the list under `key` (the two forms the local API answers with). */
export function listReplyOfRecords<T>(key: string, item: Decoder<T>): Decoder<T[]> {
  const items = listOfRecords(item);
  return (value, at) => {
    if (Array.isArray(value)) return items(value, at);
    if (!isRecord(value)) return failAt(at, "is not a list or an object");
    return items(value[key], fieldAt(at, key));
  };
}

/** Decodes without throwing. */
export function decode<T>(value: unknown, decoder: Decoder<T>): DecodeResult<T> {
  return run(decoder, value);
}

/** The decoded value, or `fallback` when it does not decode: for optional companion replies whose absence is no failure. */
export function decodeOr<T, F>(value: unknown, decoder: Decoder<T>, fallback: F): T | F {
  const result = run(decoder, value);
  return result.ok ? result.value : fallback;
}

/** The decoded reply; a reply that does not decode throws an Error naming the reply and what was wrong. */
export function decodeReply<T>(value: unknown, decoder: Decoder<T>, what: string): T {
  const result = run(decoder, value);
  if (!result.ok) throw new Error("the " + what + " reply is not in the expected form: " + result.error);
  return result.value;
}

/** A field read by a function that never fails, for a rule of the module's own (a count, a map of choices). */
export function leniently<T>(read: (value: unknown) => T): Decoder<T> {
  return reading(read);
}

/** The decoded value; one that does not decode throws the operation's own sentence with what was wrong after it. */
export function decodeOrThrow<T>(value: unknown, decoder: Decoder<T>, sentence: string): T {
  const result = run(decoder, value);
  if (!result.ok) throw new Error(sentence + " (" + result.error + ")");
  return result.value;
}

/**
 * A reply's decoding that the reply worker also knows, by its name, so a large reply is decoded
 * there and only its value crosses to the page. `decode` gets the parsed body and where it was
 * asked; it may remember earlier replies (each side keeps its own).
 */
export interface ReplyDecoding<T> {
  readonly name: string;
  decode(data: unknown, place: string): DecodeResult<T>;
}

/** A reply decoding that is the decoder alone. */
export function replyDecoding<T>(name: string, decoder: Decoder<T>): ReplyDecoding<T> {
  return { name, decode: (data) => run(decoder, data) };
}

// ---- Strict graph parts, tolerant lists and derived fields ---------------------------------
// A document the program edits and sends back (a workflow graph) must be read whole: one part
// not of its form refuses it, where a list shown to the user drops what it cannot show.

/** A finite number the module relies on; anything else fails. */
export const finiteNumber: Decoder<number> = (value, at) =>
  typeof value === "number" && Number.isFinite(value) ? ok(value) : failAt(at, "is not a number");

// Every item of a list through `decodeItem`; one that does not decode fails the list, or with
// `dropFailures` is left out.
function eachItem<T>(decodeItem: Decoder<T>, dropFailures: boolean): Decoder<T[]> {
  return (value, at) => {
    if (!Array.isArray(value)) return failAt(at, "is not a list");
    const out: T[] = [];
    for (let index = 0; index < value.length; index += 1) {
      const result = decodeItem(value[index], itemAt(at, index));
      if (result.ok) out.push(result.value);
      else if (!dropFailures) return result;
    }
    return ok(out);
  };
}

/** A list whose every item (record or not) must decode; not a list fails. */
export function listOfAll<T>(decodeItem: Decoder<T>): Decoder<T[]> {
  return eachItem(decodeItem, false);
}

/** The items of a list that decode; the others are dropped (an entry without its id); not a list fails. */
export function listOfDecodable<T>(decodeItem: Decoder<T>): Decoder<T[]> {
  return eachItem(decodeItem, true);
}

/** The decoded value turned by a pure function: a rule of the module's own (a name that falls back to the id). */
export function mapped<T, U>(decoder: Decoder<T>, turn: (value: T) => U): Decoder<U> {
  return (value, at) => {
    const result = decoder(value, at);
    return result.ok ? ok(turn(result.value)) : result;
  };
}

// --- Items named by a text field ----------------------------------------------------

/**
 * The items of a decoded list whose `key` is text with something in it, typed as having it:
 * the others name nothing a screen can act on (a location without an id, a copy without a path).
 */
export function withKey<K extends string>(key: K) {
  return <T extends Partial<Record<K, string>>>(items: readonly T[]): (T & Record<K, string>)[] =>
    items.filter((item): item is T & Record<K, string> => typeof item[key] === "string" && item[key] !== "");
}

// --- Lenient sections, lists and maps ------------------------------------------------
// Fields the screens always read leniently (a list that may be missing, a section that may be
// no object, a count shown as it came), so the decode keeps what the screens showed before.

/**
 * A value the decoder refuses becomes the fallback: for sections a screen reads as empty when
 * malformed. Unlike `orElse`, which fills in only where the decoder gives undefined.
 */
export function fallbackIfRefused<T>(decoder: Decoder<T>, fallback: NoInfer<T>): Decoder<T> {
  return (value, at) => {
    const result = decoder(value, at);
    return result.ok ? result : ok(fallback);
  };
}

/** Every item of a list (records and the rest), each through `item`; not a list → empty. */
export function listOfAllOrEmpty<T>(decodeItem: Decoder<T>): Decoder<T[]> {
  const items = eachItem(decodeItem, false);
  return (value, at) => (Array.isArray(value) ? items(value, at) : ok([]));
}

/** A record's own decoder, or `other` for an item that is no record (a model given by its name alone). */
export function recordOr<T>(record: Decoder<T>, other: (value: unknown) => NoInfer<T>): Decoder<T> {
  return (value, at) => (isRecord(value) ? record(value, at) : ok(other(value)));
}

/** A record's values, each through `entry`; no record → an empty map. */
export function mapOrEmpty<T>(entry: Decoder<T>): Decoder<Record<string, T>> {
  const entries = mapOf(entry);
  return (value, at) => (isRecord(value) ? entries(value, at) : ok({}));
}

/** An object that has at least one field: an empty one (a runtime's `active` or `progress`) reads as none. */
export function filledObject<T>(decoder: Decoder<T>): Decoder<T | undefined> {
  return (value, at) => (isRecord(value) && Object.keys(value).length > 0 ? decoder(value, at) : nothing);
}

/** An object reply with its list under `key`, items as `list` takes them; a reply that is no object fails. */
export function listUnderKeyOfRecords<T>(key: string, decodeItem: Decoder<T>): Decoder<T[]> {
  const items = listOfRecords(decodeItem);
  return (value, at) => (isRecord(value) ? items(value[key], fieldAt(at, key)) : failAt(at, "is not an object"));
}

/** The value `decoder` gives when `test` accepts it; anything else fails as `what` ("is not an id"). */
export function refined<T>(decoder: Decoder<T>, test: (value: T) => boolean, what: string): Decoder<T> {
  return (value, at) => {
    const result = decoder(value, at);
    return result.ok && test(result.value) ? result : failAt(at, what);
  };
}

// --- Texts and records shown as they came --------------------------------------------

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
