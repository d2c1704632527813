import { describe, expect, it } from "vitest";
import {
  finiteOr,
  finiteOrNull,
  isFiniteNumber,
  isRecord,
  listOf,
  messageOf,
  nonEmptyStringOrNull,
  optionalString,
  recordOf,
  recordsOf,
  stringOf,
} from "./readers";

// One peer value of each shape, so every reader is seen against all of them.
const shapes: [string, unknown][] = [
  ["undefined", undefined],
  ["null", null],
  ["empty text", ""],
  ["text", "abc"],
  ["numeric text", "12"],
  ["zero", 0],
  ["number", 4.5],
  ["NaN", Number.NaN],
  ["Infinity", Number.POSITIVE_INFINITY],
  ["boolean", true],
  ["array", [1, { a: 1 }, null, "x", [2]]],
  ["record", { a: 1 }],
];

describe("scalar readers", () => {
  it.each(shapes)("read %s as the rule in their names says", (_name, value) => {
    const isText = typeof value === "string";
    const isFinite = typeof value === "number" && Number.isFinite(value);
    const isPlain = typeof value === "object" && value !== null && !Array.isArray(value);
    expect(isRecord(value)).toBe(isPlain);
    expect(recordOf(value)).toEqual(isPlain ? value : {});
    expect(stringOf(value)).toBe(isText ? value : "");
    expect(optionalString(value)).toBe(isText ? value : undefined);
    expect(nonEmptyStringOrNull(value)).toBe(isText && value !== "" ? value : null);
    expect(isFiniteNumber(value)).toBe(isFinite);
    expect(finiteOrNull(value)).toBe(isFinite ? value : null);
    expect(finiteOr(value, 0)).toBe(isFinite ? value : 0);
    expect(finiteOr(value, undefined)).toBe(isFinite ? value : undefined);
  });

  it("recordOf gives the record itself, not a copy", () => {
    const record = { a: 1 };
    expect(recordOf(record)).toBe(record);
  });
});

describe("list readers", () => {
  const mixed = [1, { a: 1 }, null, "x", [2], { b: 2 }];

  it.each([
    ["an array", mixed, mixed, [{ a: 1 }, { b: 2 }]],
    ["an empty array", [], [], []],
    ["a record", { a: [1] }, [], []],
    ["text", "abc", [], []],
    ["null", null, [], []],
    ["undefined", undefined, [], []],
  ])("listOf and recordsOf read %s", (_name, value, list, records) => {
    expect(listOf(value)).toEqual(list);
    expect(recordsOf(value)).toEqual(records);
  });
});

describe("messageOf", () => {
  it.each([
    ["an Error's message", new Error("disk full"), "disk full"],
    ["the fallback for an Error without text", new Error(""), "Could not save"],
    ["the fallback for a thrown string", "disk full", "Could not save"],
    ["the fallback for nothing", undefined, "Could not save"],
  ])("gives %s", (_name, error, expected) => {
    expect(messageOf(error, "Could not save")).toBe(expected);
  });
});
