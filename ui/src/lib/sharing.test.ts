import { describe, expect, it } from "vitest";
import { sharePlain } from "./sharing";

const trace = () => ({
  id: "job-1",
  events: [
    { kind: "call", name: "read_file", text: "{}" },
    { kind: "result", name: "read_file", text: "ok" },
  ],
  telemetry: [{ group: "run", key: "wall", value: 1 }],
  series: { tokens: [{ t: 1, v: 2 }] },
});

describe("sharing a reply with the last one", () => {
  it("gives the last value itself when nothing changed", () => {
    const last = trace();
    expect(sharePlain(last, trace())).toBe(last);
    expect(sharePlain(undefined, last)).toBe(last);
    expect(sharePlain(Number.NaN, Number.NaN)).toBeNaN();
  });

  it("keeps every unchanged part and takes the changed ones", () => {
    const cases: { change: (next: ReturnType<typeof trace>) => void; changed: string[] }[] = [
      { change: (next) => (next.telemetry[0]!.value = 2), changed: ["telemetry"] },
      { change: (next) => next.events.push({ kind: "call", name: "search", text: "{}" }), changed: ["events"] },
      { change: (next) => next.events.pop(), changed: ["events"] },
      { change: (next) => (next.series = { tokens: [{ t: 1, v: 2 }], load: [] } as never), changed: ["series"] },
      { change: (next) => delete (next as { id?: string }).id, changed: ["id"] },
      { change: (next) => (next.id = "job-2"), changed: ["id"] },
    ];
    for (const { change, changed } of cases) {
      const last = trace();
      const next = trace();
      change(next);
      const shared = sharePlain(last, next);
      expect(shared).toEqual(next);
      expect(Object.keys(shared)).toEqual(Object.keys(next));
      const differing = (Object.keys({ ...last, ...next }) as (keyof typeof last)[]).filter((key) => shared[key] !== last[key]);
      expect(differing, String(change)).toEqual(changed);
    }
  });

  it("keeps the events a grown list still holds, so their rows stay drawn", () => {
    const last = trace();
    const next = trace();
    next.events.push({ kind: "verifier", name: "run_tests", text: "passed" });
    const shared = sharePlain(last, next);
    expect(shared.events[0]).toBe(last.events[0]);
    expect(shared.events[1]).toBe(last.events[1]);
    expect(shared.events[2]).toBe(next.events[2]);
    expect(shared.telemetry).toBe(last.telemetry);
  });
});

describe("what is not plain data", () => {
  it("is taken as new, and a record's own __proto__ key stays a key", () => {
    const last = { when: new Date(1), map: new Map([["a", 1]]) };
    const next = { when: new Date(2), map: new Map([["a", 2]]) };
    const shared = sharePlain(last, next);
    expect(shared.when).toBe(next.when);
    expect(shared.map).toBe(next.map);

    const hostile = sharePlain(JSON.parse('{"a":1,"__proto__":{"polluted":true}}'), JSON.parse('{"a":2,"__proto__":{"polluted":true}}'));
    expect(Object.getPrototypeOf(hostile)).toBe(Object.prototype);
    expect(Object.keys(hostile)).toEqual(["a", "__proto__"]);
    expect((hostile as { polluted?: boolean }).polluted).toBeUndefined();
  });
});
