import { describe, expect, it } from "vitest";
import { applyDelta, deltaOf } from "./valueDelta";
import { sharePlain } from "../lib/sharing";

// What the page builds from a delta that crossed as JSON, with the value it had before.
const across = (previous: unknown, next: unknown) =>
  applyDelta(previous, JSON.parse(JSON.stringify(deltaOf(previous, sharePlain(previous, next)))));

describe("a value told as what changed", () => {
  it("gives the new value, keeping the previous one's objects where nothing changed", () => {
    const events = Array.from({ length: 50 }, (_, i) => ({ kind: "call", text: "event " + i }));
    const before = { id: "job", events, telemetry: [{ key: "wall", value: 1 }], series: { a: [{ t: 1, v: 2 }] } };
    const cases: [string, unknown, unknown][] = [
      ["the same", before, structuredClone(before)],
      ["a field changed deep inside", before, { ...structuredClone(before), telemetry: [{ key: "wall", value: 2 }] }],
      [
        "items added to a list",
        before,
        { ...structuredClone(before), events: [...structuredClone(events), { kind: "result", text: "done" }] },
      ],
      ["a list cut short", before, { ...structuredClone(before), events: structuredClone(events).slice(0, 10) }],
      ["the first item changed", before, { ...structuredClone(before), events: [{ kind: "x" }, ...structuredClone(events).slice(1)] }],
      ["fields added, dropped and reordered", before, { series: { a: [{ t: 1, v: 2 }], b: [] }, id: "job", extra: null }],
      ["a record become a list, text a number", { a: { b: 1 }, c: "x" }, { a: [1], c: 2 }],
      ["a key JSON keeps as its own", { a: 1 }, JSON.parse('{"a": 1, "__proto__": {"polluted": true}}')],
      ["values that are not records", [1, "two", null], [1, "two", false, 4]],
    ];
    for (const [name, previous, next] of cases) {
      const built = across(previous, next);
      expect(built, name).toStrictEqual(next);
      expect(Object.getPrototypeOf(built), name).toBe(Object.getPrototypeOf(next));
    }

    const changed = across(before, { ...structuredClone(before), telemetry: [{ key: "wall", value: 2 }] }) as typeof before;
    expect(changed.events).toBe(events);
    expect(changed.series).toBe(before.series);
    const grown = across(before, {
      ...structuredClone(before),
      events: [...structuredClone(events), { kind: "result", text: "x" }],
    }) as typeof before;
    expect(grown.events.slice(0, 50).every((event, i) => event === events[i])).toBe(true);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});
