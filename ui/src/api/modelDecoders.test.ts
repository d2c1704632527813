import { describe, expect, it } from "vitest";
import { decode, list, listOrEmpty, numberOrText, object, text, textList, objectOrEmpty } from "./decode";
import { everyItem, fallbackIfRefused, recordOr, whenList } from "./modelDecoders";

const named = object({ name: text });

describe("the model screens' lenient decoders", () => {
  it("keep what the screens read before, and fail only where the inner decoder's shape is wrong", () => {
    const cases: [label: string, got: unknown, want: unknown][] = [
      [
        "fallbackIfRefused keeps a good value",
        decode([{ name: "a" }], fallbackIfRefused(list(named), [])),
        { ok: true, value: [{ name: "a" }] },
      ],
      ["fallbackIfRefused replaces a refused one", decode("no list", fallbackIfRefused(list(named), [])), { ok: true, value: [] }],
      ["whenList decodes a list", decode([{ name: 1 }], whenList(list(named))), { ok: true, value: [{ name: "1" }] }],
      ["whenList leaves anything else out", decode({ a: 1 }, whenList(list(named))), { ok: true, value: undefined }],
      [
        "whenList passes the inner failure on",
        decode(["x"], whenList(everyItem(object({})))),
        { ok: false, error: "item 0 is not an object" },
      ],
      ["numberOrText keeps a number", decode(3, numberOrText), { ok: true, value: 3 }],
      ["numberOrText shows the rest as text", decode(Number.NaN, numberOrText), { ok: true, value: "NaN" }],
      ["numberOrText leaves null out", decode(null, numberOrText), { ok: true, value: undefined }],
      [
        "everyItem keeps items that are no records",
        decode(["a", { name: "b" }], everyItem(recordOr(named, (value) => ({ name: String(value) })))),
        { ok: true, value: [{ name: "a" }, { name: "b" }] },
      ],
      ["everyItem reads no list as empty", decode("a", everyItem(named)), { ok: true, value: [] }],
      [
        "objectOrEmpty reads no object as an empty one",
        decode([1], objectOrEmpty(object({ name: text, tags: textList, items: listOrEmpty(named) }))),
        { ok: true, value: { tags: [], items: [] } },
      ],
      [
        "objectOrEmpty decodes an object as its decoder does",
        decode({ name: 2, tags: ["a"] }, objectOrEmpty(object({ name: text, tags: textList }))),
        { ok: true, value: { name: "2", tags: ["a"] } },
      ],
      [
        "objectOrEmpty passes the inner failure on",
        decode({ items: ["x", 3] }, objectOrEmpty(object({ items: everyItem(named) }))),
        { ok: false, error: "items[0] is not an object" },
      ],
    ];
    for (const [label, got, want] of cases) expect(got, label).toEqual(want);
  });
});
