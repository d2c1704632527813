import { describe, expect, expectTypeOf, it } from "vitest";
import { sharePlain } from "../lib/sharing";
import { toText } from "../lib/text";
import {
  anyRecord,
  listOfDecodable,
  listUnderKeyOfRecords,
  decode,
  type Decoded,
  decodeOr,
  decodeOrThrow,
  type Decoder,
  decodeReply,
  finiteNumber,
  lenient,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  listReplyOfRecords,
  mapOf,
  mapped,
  numberOrText,
  object,
  optional,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalNumber,
  optionalObject,
  optionalString,
  orElse,
  remembered,
  string,
  text,
  textListOrEmpty,
  unknownValue,
  listOfAll,
  withKey,
  listOfAllOrEmpty,
  fallbackIfRefused,
  merged,
  objectOrEmpty,
  ownTextList,
  recordOr,
  textRecord,
  textRows,
  textListOrAbsent,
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

  it.each(shapes)("optionalNumber, optionalBoolean and textListOrEmpty read %s", (_name, value) => {
    expect(valueOf(optionalNumber, value)).toBe(typeof value === "number" && Number.isFinite(value) ? value : undefined);
    expect(valueOf(optionalBoolean, value)).toBe(typeof value === "boolean" ? value : undefined);
    expect(valueOf(textListOrEmpty, value)).toEqual(Array.isArray(value) ? value.map((item) => toText(item)) : []);
    expect(valueOf(unknownValue, value)).toBe(value);
  });

  it.each(shapes)("optionalString keeps %s only when it is text", (_name, value) => {
    expect(valueOf(optionalString, value)).toBe(typeof value === "string" ? value : undefined);
  });

  // An object reads these decoders' fields without going through their answers: a field must
  // come out as the decoder alone gives it, present only when it has a value.
  const neverFailing: [string, Decoder<unknown>][] = [
    ["text", text],
    ["optionalNumber", optionalNumber],
    ["optionalBoolean", optionalBoolean],
    ["optionalString", optionalString],
    ["textListOrEmpty", textListOrEmpty],
    ["leniently", leniently((value) => (typeof value === "number" ? value * 2 : undefined))],
    ["optionalObject of such fields", optionalObject(object({ name: text, tags: textListOrEmpty }))],
    ["optionalObject of any record", optionalObject(anyRecord)],
  ];
  it.each(shapes)("a field of %s reads in an object as its decoder alone reads it", (_name, value) => {
    for (const [name, decoder] of neverFailing) {
      const alone = valueOf(decoder, value);
      const inObject = valueOf(object({ field: decoder, id: string }), { field: value, id: "x" });
      expect(inObject, name).toEqual(alone === undefined ? { id: "x" } : { field: alone, id: "x" });
      expect("field" in inObject, name).toBe(alone !== undefined);
    }
  });

  it("names a failure after fields read straight, and passes over those fields' odd values", () => {
    const record = object({ name: text, size: optionalNumber, inner: object({ id: string }), tags: textListOrEmpty });
    expect(
      errorOf(listOfRecords(record), [
        { name: 1, size: "big", inner: { id: "a" } },
        { name: {}, inner: { id: 2 } },
      ]),
    ).toBe("item 1.inner.id is not text");
    expect(valueOf(record, { name: 1, size: "big", inner: { id: "a" }, tags: "x" })).toEqual({ name: "1", inner: { id: "a" }, tags: [] });
    // An object of such fields alone still fails where it is not an object.
    expect(errorOf(object({ inner: object({ name: text }) }), { inner: 3 })).toBe("inner is not an object");
    expect(errorOf(object({ inner: object({ name: text }) }), { inner: [] })).toBe("inner is not an object");
  });

  it.each([
    ["a list", [{ name: "a" }, 3, { name: 4 }], { ok: true, value: [{ name: "a" }, { name: "4" }] }],
    ["absent", undefined, { ok: true, value: undefined }],
    ["an object", { name: "a" }, { ok: true, value: undefined }],
  ])("listOfRecordsOrAbsent reads %s", (_name, value, expected) => {
    expect(decode(value, listOfRecordsOrAbsent(object({ name: text })))).toEqual(expected);
  });

  it.each([
    ["an object", { name: 4 }, { ok: true, value: { name: "4" } }],
    ["absent", undefined, { ok: true, value: undefined }],
    ["a list", [{ name: "a" }], { ok: true, value: undefined }],
  ])("optionalObject reads %s", (_name, value, expected) => {
    expect(decode(value, optionalObject(object({ name: text })))).toEqual(expected);
  });

  it("optionalObject fails where a field of the object fails", () => {
    expect(decode({ id: 2 }, optionalObject(object({ id: string })))).toEqual({ ok: false, error: "id is not text" });
  });

  it("decodeOr gives the fallback for what does not decode", () => {
    expect(decodeOr({ n: 1 }, object({ n: optionalNumber }), null)).toEqual({ n: 1 });
    expect(decodeOr([], object({ n: optionalNumber }), null)).toBeNull();
  });

  it("listOfRecordsOrAbsent fails where an item fails", () => {
    expect(decode([{ id: 1 }], listOfRecordsOrAbsent(object({ id: string })))).toEqual({ ok: false, error: "item 0.id is not text" });
  });

  it("textListOrEmpty shows every item as text", () => {
    expect(valueOf(textListOrEmpty, ["a", 3, true, null, { b: 1 }])).toEqual(["a", "3", "true", "", '{"b":1}']);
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
const job = object({
  id: string,
  state: text,
  progress: optionalNumber,
  tags: textListOrEmpty,
  steps: optional(listOfRecords(step)),
  detail: unknownValue,
});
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

describe("listOfRecordsOrEmpty", () => {
  const ids = listOfRecordsOrEmpty(object({ id: string }));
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

describe("object, listOfRecords and optional", () => {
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
    const reply = {
      id: "j1",
      state: "running",
      progress: 40,
      tags: ["gpu", 2],
      steps: [{ name: "fetch", done: true }, "junk", { name: 3 }],
      extra: 1,
    };
    expect(valueOf(job, reply)).toEqual({
      id: "j1",
      state: "running",
      progress: 40,
      tags: ["gpu", "2"],
      steps: [{ name: "fetch", done: true }, { name: "3" }],
    });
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
    const jobs = object({ jobs: listOfRecords(job) });
    expect(errorOf(jobs, { jobs: [{ id: "a" }, "skipped", { id: 9 }] })).toBe("jobs[2].id is not text");
    expect(errorOf(listOfRecords(job), [{ id: "a" }, { id: null }])).toBe("item 1.id is not text");
  });

  it.each([
    ["absent", undefined, { ok: true, value: undefined }],
    ["null", null, { ok: true, value: undefined }],
    ["present", [{ name: "a" }], { ok: true, value: [{ name: "a" }] }],
    ["present but wrong", "a", { ok: false, error: "the reply is not a list" }],
  ])("optional passes over %s", (_name, value, expected) => {
    expect(decode(value, optional(listOfRecords(step)))).toEqual(expected);
  });
});

describe("listReplyOfRecords and decodeReply", () => {
  const jobsReply = listReplyOfRecords("jobs", object({ id: string }));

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
    [
      "an item that does not decode",
      { jobs: [{ id: "a" }, { id: 2 }] },
      "the jobs reply is not in the expected form: jobs[1].id is not text",
    ],
  ])("fails with an Error naming what was wrong: %s", (_name, value, message) => {
    expect(() => decodeReply(value, jobsReply, "jobs")).toThrow(new Error(message));
  });
});

describe("a rule read leniently, and a decode that throws the operation's sentence", () => {
  const entry = object({ name: string });
  it.each([
    ["leniently: the rule's answer", leniently((value) => (Array.isArray(value) ? value.length : 0)), [1, 2], { ok: true, value: 2 }],
  ] as [string, Decoder<unknown>, unknown, unknown][])("%s", (_name, decoder, value, expected) => {
    expect(decode(value, decoder)).toEqual(expected);
  });

  it("decodeOrThrow puts what was wrong after the operation's sentence", () => {
    expect(decodeOrThrow({ name: "a" }, entry, "Could not load.")).toEqual({ name: "a" });
    expect(() => decodeOrThrow({ files: 1 }, object({ files: listOfRecords(entry) }), "Could not load.")).toThrow(
      new Error("Could not load. (files is not a list)"),
    );
  });
});

describe("listOfRecordsOrEmpty", () => {
  const item = object({ id: string });

  it.each([
    ["absent", undefined, { ok: true, value: [] }],
    ["text", "none", { ok: true, value: [] }],
    ["an object", { id: "a" }, { ok: true, value: [] }],
    ["a list, non-records dropped", [{ id: "a" }, 3], { ok: true, value: [{ id: "a" }] }],
    ["a list with an item that does not decode", [{ id: 2 }], { ok: false, error: "models[0].id is not text" }],
  ])("listOfRecordsOrEmpty reads %s", (_name, value, expected) => {
    expect(listOfRecordsOrEmpty(item)(value, "models")).toEqual(expected);
  });
});

describe("orElse and mapOf", () => {
  it.each([
    ["absent", undefined, false],
    ["not a boolean", "yes", false],
    ["true", true, true],
  ])("orElse gives the fallback for %s", (_name, value, expected) => {
    expect(decode(value, orElse(optionalBoolean, false))).toEqual({ ok: true, value: expected });
  });

  it.each([
    ["a map", { ollama: ["/a", 2], lms: "none" }, { ok: true, value: { ollama: ["/a", "2"], lms: [] } }],
    ["no object", ["/a"], { ok: false, error: "locations is not an object" }],
    ["an entry that does not decode", { ollama: 3 }, { ok: false, error: "locations.ollama is not text" }],
  ])("mapOf reads %s", (_name, value, expected) => {
    const entry: Decoder<unknown> = (item, at) =>
      typeof item === "number" ? { ok: false, error: at + " is not text" } : textListOrEmpty(item, at);
    expect(mapOf(entry)(value, "locations")).toEqual(expected);
  });
});

describe("remembered", () => {
  it("decodes only the parts a shared refresh changed, and gives the same values for the rest", () => {
    const decoded: string[] = [];
    const event = remembered(object({ name: leniently((value) => (decoded.push(String(value)), String(value))) }));
    const trace = object({ events: remembered(listOfRecords(event)), status: text });
    const first = sharePlain(undefined, { events: [{ name: "a" }, { name: "b" }], status: "running" });
    const before = decodeReply(first, trace, "trace");
    const unchanged = sharePlain(first, { events: [{ name: "a" }, { name: "b" }], status: "done" });
    const grown = sharePlain(unchanged, { events: [{ name: "a" }, { name: "b" }, { name: "c" }], status: "done" });
    decoded.length = 0;
    const same = decodeReply(unchanged, trace, "trace");
    expect(same.events).toBe(before.events);
    expect(same.status).toBe("done");
    expect(decoded).toEqual([]);
    const after = decodeReply(grown, trace, "trace");
    expect(decoded).toEqual(["c"]);
    expect(after.events[0]).toBe(before.events[0]);
    expect(after.events.map((entry) => entry.name)).toEqual(["a", "b", "c"]);
  });

  it("remembers no failure: the same part fails again, named where it stands", () => {
    const trace = object({ events: remembered(listOfRecords(remembered(object({ name: string })))) });
    const reply = { events: [{ name: "a" }, { name: 4 }] };
    for (let round = 0; round < 2; round += 1)
      expect(() => decodeReply(reply, trace, "trace")).toThrow(
        new Error("the trace reply is not in the expected form: events[1].name is not text"),
      );
  });
});

describe("strict graph parts, tolerant lists and derived fields", () => {
  const node = object({ id: string });
  it.each([
    ["finiteNumber: a number", finiteNumber, 2.5, { ok: true, value: 2.5 }],
    ["finiteNumber: text", finiteNumber, "2", { ok: false, error: "x is not a number" }],
    ["finiteNumber: absent", finiteNumber, undefined, { ok: false, error: "x is not a number" }],
    ["listOfAll: every item read", listOfAll(node), [{ id: "a" }, { id: "b" }], { ok: true, value: [{ id: "a" }, { id: "b" }] }],
    ["listOfAll: an item that is no record", listOfAll(node), [{ id: "a" }, 3], { ok: false, error: "x[1] is not an object" }],
    ["listOfAll: an item without its field", listOfAll(node), [{ id: 1 }], { ok: false, error: "x[0].id is not text" }],
    ["listOfAll: no list", listOfAll(node), {}, { ok: false, error: "x is not a list" }],
    [
      "listOfDecodable: the readable ones kept",
      listOfDecodable(node),
      [{ id: "a" }, "junk", { id: 2 }, { id: "b" }],
      { ok: true, value: [{ id: "a" }, { id: "b" }] },
    ],
    ["listOfDecodable: no list", listOfDecodable(node), "many", { ok: false, error: "x is not a list" }],
    [
      "mapped: turned",
      mapped(object({ id: string, name: optionalString }), (e) => ({ id: e.id, name: e.name ?? e.id })),
      { id: "w" },
      { ok: true, value: { id: "w", name: "w" } },
    ],
    ["mapped: a failure stands", mapped(string, (s) => s.length), 4, { ok: false, error: "x is not text" }],
  ] as [string, Decoder<unknown>, unknown, unknown][])("%s", (_name, decoder, value, expected) => {
    expect(decoder(value, "x")).toEqual(expected);
  });
});

describe("withKey", () => {
  it("keeps the items whose key is text with something in it, in their order", () => {
    const cases: [{ id?: string; label?: string }[], string[]][] = [
      [
        [{ id: "a" }, { id: "" }, {}, { id: "b", label: "B" }],
        ["a", "b"],
      ],
      [[{ label: "no id" }], []],
      [[], []],
    ];
    for (const [items, ids] of cases) expect(withKey("id")(items).map((item) => item.id)).toEqual(ids);
  });
});

const named = object({ name: text });

describe("the model screens' lenient decoders", () => {
  it("keep what the screens read before, and fail only where the inner decoder's shape is wrong", () => {
    const cases: [label: string, got: unknown, want: unknown][] = [
      [
        "fallbackIfRefused keeps a good value",
        decode([{ name: "a" }], fallbackIfRefused(listOfRecords(named), [])),
        { ok: true, value: [{ name: "a" }] },
      ],
      ["fallbackIfRefused replaces a refused one", decode("no list", fallbackIfRefused(listOfRecords(named), [])), { ok: true, value: [] }],
      ["textListOrAbsent shows a list's items as text", decode([1, null, "a"], textListOrAbsent), { ok: true, value: ["1", "", "a"] }],
      ["textListOrAbsent leaves anything else out", decode({ a: 1 }, textListOrAbsent), { ok: true, value: undefined }],
      [
        "listOfAllOrEmpty fails on an item that does not decode",
        decode(["x"], listOfAllOrEmpty(object({}))),
        { ok: false, error: "item 0 is not an object" },
      ],
      ["numberOrText keeps a number", decode(3, numberOrText), { ok: true, value: 3 }],
      ["numberOrText shows the rest as text", decode(Number.NaN, numberOrText), { ok: true, value: "NaN" }],
      ["numberOrText leaves null out", decode(null, numberOrText), { ok: true, value: undefined }],
      [
        "listOfAllOrEmpty keeps items that are no records",
        decode(["a", { name: "b" }], listOfAllOrEmpty(recordOr(named, (value) => ({ name: String(value) })))),
        { ok: true, value: [{ name: "a" }, { name: "b" }] },
      ],
      ["listOfAllOrEmpty reads no list as empty", decode("a", listOfAllOrEmpty(named)), { ok: true, value: [] }],
      [
        "objectOrEmpty reads no object as an empty one",
        decode([1], objectOrEmpty(object({ name: text, tags: textListOrEmpty, items: listOfRecordsOrEmpty(named) }))),
        { ok: true, value: { tags: [], items: [] } },
      ],
      [
        "objectOrEmpty decodes an object as its decoder does",
        decode({ name: 2, tags: ["a"] }, objectOrEmpty(object({ name: text, tags: textListOrEmpty }))),
        { ok: true, value: { name: "2", tags: ["a"] } },
      ],
      [
        "objectOrEmpty passes the inner failure on",
        decode({ items: ["x", 3] }, objectOrEmpty(object({ items: listOfAllOrEmpty(named) }))),
        { ok: false, error: "items[0] is not an object" },
      ],
    ];
    for (const [label, got, want] of cases) expect(got, label).toEqual(want);
  });
});

describe("the Experiments reply decoders", () => {
  it("keep numbers as numbers or show values as text, take text only, and read a missing list as empty", () => {
    const cases: [string, unknown, unknown][] = [
      ["a number stays a number", decode(3, numberOrText), { ok: true, value: 3 }],
      ["text stays text", decode("5", numberOrText), { ok: true, value: "5" }],
      ["an object is shown as JSON", decode({ a: 1 }, numberOrText), { ok: true, value: '{"a":1}' }],
      ["null is absent", decode(null, numberOrText), { ok: true, value: undefined }],
      ["a number is no text id", decode(7, optionalString), { ok: true, value: undefined }],
      ["a missing list is empty", decode(undefined, listOfRecordsOrEmpty(object({ id: text }))), { ok: true, value: [] }],
      ["days keep their non-empty texts", decode(["2026-01-02", "", 3, null], ownTextList), { ok: true, value: ["2026-01-02"] }],
      [
        "table rows are lists of shown cells",
        decode([[1, null, { a: 1 }], "x", ["b"]], textRows),
        { ok: true, value: [["1", "", '{"a":1}'], ["b"]] },
      ],
      [
        "a record's fields are shown as text",
        decode({ seed: 7, note: null, on: true }, textRecord),
        { ok: true, value: { seed: "7", note: undefined, on: "true" } },
      ],
      [
        "a list drops non-records",
        decode([{ id: 1 }, "x"], listOfRecordsOrEmpty(object({ id: text }))),
        { ok: true, value: [{ id: "1" }] },
      ],
      [
        "a missing part reads as an empty object",
        decode(undefined, objectOrEmpty(object({ records: listOfRecordsOrEmpty(object({ id: text })) }))),
        { ok: true, value: { records: [] } },
      ],
      ["a part that is no object reads as an empty one", decode("x", objectOrEmpty(object({ id: text }))), { ok: true, value: {} }],
      [
        "two readings of one value give their fields together",
        decode({ id: 7, seed: null }, merged(object({ id: text }), object({ cells: leniently(() => 2) }))),
        { ok: true, value: { id: "7", cells: 2 } },
      ],
      [
        "a failing reading fails the merge",
        decode({ id: 7 }, merged(object({ id: text }), object({ id: string }))),
        { ok: false, error: "id is not text" },
      ],
    ];
    for (const [name, result, expected] of cases) expect(result, name).toEqual(expected);
  });
});

describe("the list readers' rules for a bad item and a missing list", () => {
  const entry = object({ id: string });
  const inputs: [name: string, value: unknown][] = [
    ["good items", [{ id: "a" }, { id: "b" }]],
    ["an item that is no record", [{ id: "a" }, 3]],
    ["a record that fails", [{ id: "a" }, { id: 1 }]],
    ["missing", undefined],
    ["not a list", "x"],
    ["the list under its key", { jobs: [{ id: "a" }, 3] }],
    ["a failing item under the key", { jobs: [{ id: 1 }] }],
  ];
  const good = { ok: true, value: [{ id: "a" }, { id: "b" }] };
  const first = { ok: true, value: [{ id: "a" }] };
  const empty = { ok: true, value: [] };
  const absent = { ok: true, value: undefined };
  const fails = (error: string) => ({ ok: false, error });
  const noList = fails("the reply is not a list");
  const itemFails = fails("item 1.id is not text");
  const readers: [name: string, reader: Decoder<unknown>, expected: unknown[]][] = [
    ["listOfRecords", listOfRecords(entry), [good, first, itemFails, noList, noList, noList, noList]],
    ["listOfRecordsOrEmpty", listOfRecordsOrEmpty(entry), [good, first, itemFails, empty, empty, empty, empty]],
    ["listOfRecordsOrAbsent", listOfRecordsOrAbsent(entry), [good, first, itemFails, absent, absent, absent, absent]],
    [
      "listReplyOfRecords",
      listReplyOfRecords("jobs", entry),
      [
        good,
        first,
        itemFails,
        fails("the reply is not a list or an object"),
        fails("the reply is not a list or an object"),
        first,
        fails("jobs[0].id is not text"),
      ],
    ],
    [
      "listUnderKeyOfRecords",
      listUnderKeyOfRecords("jobs", entry),
      [...Array<unknown>(5).fill(fails("the reply is not an object")), first, fails("jobs[0].id is not text")],
    ],
    ["listOfAll", listOfAll(entry), [good, fails("item 1 is not an object"), itemFails, noList, noList, noList, noList]],
    ["listOfAllOrEmpty", listOfAllOrEmpty(entry), [good, fails("item 1 is not an object"), itemFails, empty, empty, empty, empty]],
    ["listOfDecodable", listOfDecodable(entry), [good, first, first, noList, noList, noList, noList]],
  ];
  const cases = readers.flatMap(([reader, decoder, expected]) =>
    inputs.map(([input, value], index) => [reader, input, decoder, value, expected[index]] as const),
  );

  it.each(cases)("%s given %s", (_reader, _input, decoder, value, expected) => {
    expect(decode(value, decoder)).toEqual(expected);
  });

  it("names the same place when a reader is called on its own, outside a decode", () => {
    const failing = readers.filter(([name]) => name !== "listOfDecodable" && name !== "listUnderKeyOfRecords");
    for (const [name, decoder] of failing) expect(decoder([{ id: "a" }, { id: 1 }], "jobs"), name).toEqual(fails("jobs[1].id is not text"));
    expect(listUnderKeyOfRecords("jobs", entry)({ jobs: [{ id: 1 }] }, "reply")).toEqual(fails("reply.jobs[0].id is not text"));
  });

  it.each([
    ["the array itself", [1, { a: 1 }, null, "x", [2], { b: 2 }], [{ a: 1 }, { b: 2 }]],
    ["the array under the key", { jobs: [1, { a: 1 }, null, "x", [2], { b: 2 }] }, [{ a: 1 }, { b: 2 }]],
    ["an empty list under the key", { jobs: [] }, []],
    ["a key that is not a list", { jobs: { a: 1 } }, null],
    ["a reply without the key", { other: [] }, null],
    ["text", "jobs", null],
    ["null", null, null],
  ])("a list reply's records, or null where there is no list: %s", (_name, data, expected) => {
    expect(decodeOr(data, listReplyOfRecords("jobs", anyRecord), null)).toEqual(expected);
  });
});
