import { describe, expect, expectTypeOf, it } from "vitest";
import { toText } from "../lib/text";
import {
  anyRecord,
  decode,
  decodeReply,
  lenient,
  list,
  listOrEmpty,
  listReply,
  numberOrText,
  object,
  optional,
  optionalBoolean,
  optionalNumber,
  string,
  text,
  textList,
  unknownValue,
  type Decoded,
  type Decoder,
} from "./decode";

const valueOf = <T>(decoder: Decoder<T>, value: unknown) => {
  const result = decode(value, decoder);
  if (!result.ok) throw new Error("expected a value, got: " + result.error);
  return result.value;
};
const errorOf = <T>(decoder: Decoder<T>, value: unknown) => {
  const result = decode(value, decoder);
  if (result.ok) throw new Error("expected a failure, got: " + JSON.stringify(result.value));
  return result.error;
};

// A peer value of every shape a field can arrive in.
const shapes: [string, unknown][] = [
  ["absent", undefined],
  ["null", null],
  ["empty text", ""],
  ["text", "running"],
  ["numeric text", "12"],
  ["zero", 0],
  ["number", 4.5],
  ["NaN", Number.NaN],
  ["false", false],
  ["true", true],
  ["list", [1, "a", null, { b: 2 }]],
  ["object", { a: [1, 2] }],
];

describe("field decoders", () => {
  it.each(shapes)("text shows %s as toText would, with the placeholder taken by ??", (_name, value) => {
    const decoded = valueOf(text, value);
    expect(decoded ?? "—").toBe(toText(value, "—"));
    expect(decoded === undefined).toBe(value === undefined || value === null);
  });

  it.each(shapes)("optionalNumber, optionalBoolean and textList read %s", (_name, value) => {
    expect(valueOf(optionalNumber, value)).toBe(typeof value === "number" && Number.isFinite(value) ? value : undefined);
    expect(valueOf(optionalBoolean, value)).toBe(typeof value === "boolean" ? value : undefined);
    expect(valueOf(textList, value)).toEqual(Array.isArray(value) ? value.map((item) => toText(item)) : []);
    expect(valueOf(unknownValue, value)).toBe(value);
  });

  it("textList shows every item as text", () => {
    expect(valueOf(textList, ["a", 3, true, null, { b: 1 }])).toEqual(["a", "3", "true", "", '{"b":1}']);
  });

  it.each([
    ["text", "job-1", { ok: true, value: "job-1" }],
    ["a number", 7, { ok: false, error: "the reply is not text" }],
    ["absent", undefined, { ok: false, error: "the reply is not text" }],
  ])("string takes only text: %s", (_name, value, expected) => {
    expect(decode(value, string)).toEqual(expected);
  });

  it.each([
    ["an object", { a: 1 }, { ok: true, value: { a: 1 } }],
    ["a list", [], { ok: false, error: "the reply is not an object" }],
    ["null", null, { ok: false, error: "the reply is not an object" }],
  ])("anyRecord keeps %s as it came, or fails", (_name, value, expected) => {
    expect(decode(value, anyRecord)).toEqual(expected);
  });
});

const step = object({ name: text, done: optionalBoolean });
const job = object({ id: string, state: text, progress: optionalNumber, tags: textList, steps: optional(list(step)), detail: unknownValue });
type Job = Decoded<typeof job>;

describe("numberOrText and lenient", () => {
  it.each(shapes)("numberOrText keeps %s as a number when it is one, else as text shows it", (_name, value) => {
    const decoded = valueOf(numberOrText, value);
    if (typeof value === "number" && Number.isFinite(value)) expect(decoded).toBe(value);
    else expect(decoded).toBe(valueOf(text, value));
  });

  it.each([
    ["a record of the form", { a: "x" }, { a: "x" }],
    ["a record whose field fails", { a: 3 }, undefined],
    ["text where a record belongs", "x", undefined],
    ["absent", undefined, undefined],
  ])("lenient keeps %s only when the inner decoder takes it", (_name, value, expected) => {
    expect(valueOf(lenient(object({ a: string })), value)).toEqual(expected);
  });
});

describe("listOrEmpty", () => {
  const ids = listOrEmpty(object({ id: string }));
  it.each([
    ["a list", [{ id: "a" }, 3], [{ id: "a" }]],
    ["absent", undefined, []],
    ["an object", { id: "a" }, []],
  ])("reads %s", (_name, value, expected) => {
    expect(valueOf(ids, value)).toEqual(expected);
  });

  it("keeps an item's failure", () => {
    expect(errorOf(ids, [{ id: 1 }])).toBe("item 0.id is not text");
  });
});

describe("object, list and optional", () => {
  it("types the fields from the decoders; fields that can be undefined are optional", () => {
    expectTypeOf<Job>().toEqualTypeOf<{
      id: string;
      tags: string[];
      state?: string | undefined;
      progress?: number | undefined;
      steps?: { name?: string | undefined; done?: boolean | undefined }[] | undefined;
      detail?: unknown;
    }>();
  });

  it("decodes a full record, dropping fields it does not name and fields that are absent", () => {
    const reply = { id: "j1", state: "running", progress: 40, tags: ["gpu", 2], steps: [{ name: "fetch", done: true }, "junk", { name: 3 }], extra: 1 };
    expect(valueOf(job, reply)).toEqual({ id: "j1", state: "running", progress: 40, tags: ["gpu", "2"], steps: [{ name: "fetch", done: true }, { name: "3" }] });
    const bare = valueOf(job, { id: "j2" });
    expect(bare).toEqual({ id: "j2", tags: [] });
    expect("state" in bare).toBe(false);
  });

  it.each([
    ["not an object", "j1", "the reply is not an object"],
    ["a field of the wrong kind", { id: 1 }, "id is not text"],
    ["a list that is not one", { id: "j1", steps: { name: "x" } }, "steps is not a list"],
  ])("names what is wrong: %s", (_name, value, expected) => {
    expect(errorOf(job, value)).toBe(expected);
  });

  it("is no failure for what the screens tolerated: a non-record list item, a flag that is not a boolean", () => {
    expect(valueOf(job, { id: "j1", steps: [{ name: "a" }, 5, { name: "b", done: "yes" }] }).steps).toEqual([{ name: "a" }, { name: "b" }]);
  });

  it("names the place of a failing item in a nested list", () => {
    const jobs = object({ jobs: list(job) });
    expect(errorOf(jobs, { jobs: [{ id: "a" }, "skipped", { id: 9 }] })).toBe("jobs[2].id is not text");
    expect(errorOf(list(job), [{ id: "a" }, { id: null }])).toBe("item 1.id is not text");
  });

  it.each([
    ["absent", undefined, { ok: true, value: undefined }],
    ["null", null, { ok: true, value: undefined }],
    ["present", [{ name: "a" }], { ok: true, value: [{ name: "a" }] }],
    ["present but wrong", "a", { ok: false, error: "the reply is not a list" }],
  ])("optional passes over %s", (_name, value, expected) => {
    expect(decode(value, optional(list(step)))).toEqual(expected);
  });
});

describe("listReply and decodeReply", () => {
  const jobsReply = listReply("jobs", object({ id: string }));

  it.each([
    ["the list itself", [{ id: "a" }, 3, { id: "b" }], [{ id: "a" }, { id: "b" }]],
    ["the list under its key", { jobs: [{ id: "a" }] }, [{ id: "a" }]],
    ["an empty list", { jobs: [] }, []],
  ])("reads %s", (_name, value, expected) => {
    expect(decodeReply(value, jobsReply, "jobs")).toEqual(expected);
  });

  it.each([
    ["the key missing", { other: [] }, "the jobs reply is not in the expected form: jobs is not a list"],
    ["the key not a list", { jobs: "none" }, "the jobs reply is not in the expected form: jobs is not a list"],
    ["text for a reply", "<html>", "the jobs reply is not in the expected form: the reply is not a list or an object"],
    ["an item that does not decode", { jobs: [{ id: "a" }, { id: 2 }] }, "the jobs reply is not in the expected form: jobs[1].id is not text"],
  ])("fails with an Error naming what was wrong: %s", (_name, value, message) => {
    expect(() => decodeReply(value, jobsReply, "jobs")).toThrow(new Error(message));
  });
});
