import { describe, expect, it } from "vitest";
import { toggled } from "./sets";

describe("toggled", () => {
  it.each([
    ["adds a value that is not there", ["a"], "b", ["a", "b"]],
    ["takes out a value that is there", ["a", "b"], "a", ["b"]],
    ["adds to an empty set", [], "a", ["a"]],
    ["empties a set of one", ["a"], "a", []],
  ])("%s", (_name, before, value, after) => {
    const original = new Set(before);
    const next = toggled(original, value);
    expect([...next].sort()).toEqual(after);
    // The state it came from is left as it was, so React sees a new value.
    expect([...original]).toEqual(before);
    expect(next).not.toBe(original);
  });
});
