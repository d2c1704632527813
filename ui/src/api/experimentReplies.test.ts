import { describe, expect, it } from "vitest";
import { decode, leniently, list, listOrEmpty, numberOrText, object, optionalString, string, text, objectOrEmpty } from "./decode";
import { decodeOrThrowAfterColon, merged, ownTextList, textRecord, textRows } from "./experimentReplies";

describe("the Experiments reply decoders", () => {
  it("keep numbers as numbers or show values as text, take text only, and read a missing list as empty", () => {
    const cases: [string, unknown, unknown][] = [
      ["a number stays a number", decode(3, numberOrText), { ok: true, value: 3 }],
      ["text stays text", decode("5", numberOrText), { ok: true, value: "5" }],
      ["an object is shown as JSON", decode({ a: 1 }, numberOrText), { ok: true, value: '{"a":1}' }],
      ["null is absent", decode(null, numberOrText), { ok: true, value: undefined }],
      ["a number is no text id", decode(7, optionalString), { ok: true, value: undefined }],
      ["a missing list is empty", decode(undefined, listOrEmpty(object({ id: text }))), { ok: true, value: [] }],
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
      ["a list drops non-records", decode([{ id: 1 }, "x"], listOrEmpty(object({ id: text }))), { ok: true, value: [{ id: "1" }] }],
      [
        "a missing part reads as an empty object",
        decode(undefined, objectOrEmpty(object({ records: listOrEmpty(object({ id: text })) }))),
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

  it("fails an undecodable reply with the screen's sentence and the place that was wrong", () => {
    const coverage = object({ families: list(object({ domain: text })) });
    expect(decodeOrThrowAfterColon({ families: [{ domain: "code" }] }, coverage, "Failed to load coverage")).toEqual({
      families: [{ domain: "code" }],
    });
    expect(() => decodeOrThrowAfterColon({ families: 3 }, coverage, "Failed to load coverage")).toThrow(
      "Failed to load coverage: families is not a list",
    );
  });
});
