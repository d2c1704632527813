import { describe, expect, it } from "vitest";
import { readCapabilities } from "../../api/capabilities";
import type { JobTrace, LiveFeed } from "../../api/live";
import {
  callCountText,
  changedTelemetry,
  chooseJob,
  gpuLines,
  monthDayTime,
  nextSort,
  pagerText,
  remainingSteps,
  sparkline,
  stageClock,
  timeOfDay,
  timelineEntries,
  togglePick,
  toolBudget,
  workerCards,
} from "./liveRules";

function trace(parts: Partial<JobTrace>): JobTrace {
  return { id: "t", status: "running", events: [], modelText: [], toolSequence: [], telemetry: [], series: {}, changes: [], ...parts };
}

describe("the job a refresh shows", () => {
  const feed = (running: string[], recent: string[]): LiveFeed => ({
    totalJobs: 0,
    running: running.map((fullId) => ({ id: fullId.slice(-4), fullId })),
    recent: recent.map((fullId) => ({ fullId })),
  });
  it("follows the newest running job, else keeps the pick, else takes the first recent job", () => {
    const picked = { id: "old", archived: true };
    const cases: [string, ReturnType<typeof chooseJob>, [ReturnType<typeof chooseJob>, boolean, LiveFeed]][] = [
      ["following, jobs running", { id: "run-2", archived: false }, [picked, true, feed(["run-1", "run-2"], ["r-1"])]],
      ["following, nothing running", picked, [picked, true, feed([], ["r-1"])]],
      ["not following", picked, [picked, false, feed(["run-1"], ["r-1"])]],
      ["nothing picked", { id: "r-1", archived: false }, [null, false, feed(["run-1"], ["r-1", "r-2"])]],
      ["nothing at all", null, [null, true, feed([], [])]],
    ];
    for (const [name, expected, args] of cases) expect(chooseJob(...args), name).toEqual(expected);
  });
});

describe("a running card's numbers", () => {
  it("fills its bars from value and maximum, with dashes and zero for what is missing", () => {
    expect(stageClock({ wallSeconds: 12 })).toEqual({ percent: 0, text: "12 s / – s" });
    expect(stageClock({ wallSeconds: 90, limitSeconds: 100 })).toEqual({ percent: 90, text: "90 s / 100 s" });
    expect(stageClock({ wallSeconds: 700, limitSeconds: 600 }).percent).toBe(100);
    expect(toolBudget({ toolCalls: 5 })).toEqual({ percent: 25, text: "5 / 20" });
    expect(toolBudget({ maxToolCalls: 16 })).toEqual({ percent: 0, text: "– / 16" });
  });

  it("counts a trace's calls from the most telling record and says how many are detailed", () => {
    const calls = [{ kind: "call" }, { kind: "result" }, { kind: "call" }];
    expect(callCountText(trace({ events: calls }))).toBe("2 calls");
    expect(callCountText(trace({ events: calls, toolSequence: [{}, {}, {}, {}] }))).toBe("4 calls (2 detailed)");
    expect(
      callCountText(
        trace({
          events: calls,
          telemetry: [
            { group: "job", key: "toolCalls", value: 9 },
            { key: "toolCalls", value: "40" },
          ],
        }),
      ),
    ).toBe("9 calls (2 detailed)");
  });

  it("cuts ISO times to the parts the tables show", () => {
    expect(timeOfDay("2026-12-15T21:04:12.512Z")).toBe("21:04:12");
    expect(monthDayTime("2026-12-15T21:04:12Z")).toBe("12-15 21:04:12");
  });
});

describe("the archive's controls", () => {
  it("pages, sorts and picks as its buttons say", () => {
    expect(pagerText(0, 0, 0)).toBe("0–0 of 0");
    expect(pagerText(0, 25, 36)).toBe("1–25 of 36");
    expect(pagerText(25, 11, 36)).toBe("26–36 of 36");
    expect(nextSort({ sort: "startedAt", dir: "desc" }, "startedAt")).toEqual({ sort: "startedAt", dir: "asc" });
    expect(nextSort({ sort: "startedAt", dir: "asc" }, "toolCalls")).toEqual({ sort: "toolCalls", dir: "desc" });
    expect(togglePick(togglePick(togglePick([], "a"), "b"), "c")).toEqual(["b", "c"]);
    expect(togglePick(["a", "b"], "a")).toEqual(["b"]);
  });
});

describe("telemetry", () => {
  it("draws a series as a 90 × 20 line: flat at mid height, nothing for one point", () => {
    expect(sparkline([{ t: 5, v: 1 }])).toBeNull();
    expect(
      sparkline([
        { t: 0, v: 3 },
        { t: 10, v: 3 },
      ]),
    ).toEqual({ points: "1,10 89,10", min: 3, max: 3 });
    expect(
      sparkline([
        { t: 0, v: 0 },
        { t: 50, v: 5 },
        { t: 100, v: 10 },
      ]),
    ).toEqual({ points: "1,18 45,10 89,2", min: 0, max: 10 });
  });

  it("marks the rows that changed since the job's previous load, none at its first", () => {
    const first = changedTelemetry(new Map(), trace({ telemetry: [{ group: "job", key: "toolCalls", value: 1 }] }));
    expect(first.changed.size).toBe(0);
    const second = changedTelemetry(
      first.values,
      trace({
        telemetry: [
          { group: "job", key: "toolCalls", value: 2 },
          { group: "gpu", key: "vram", value: 7 },
          { group: "job", key: "stage", value: "x" },
        ],
      }),
    );
    expect([...second.changed].sort()).toEqual(["gpu.vram", "job.stage", "job.toolCalls"]);
    const third = changedTelemetry(second.values, trace({ telemetry: [{ group: "job", key: "toolCalls", value: 2 }] }));
    expect(third.changed.size).toBe(0);
  });

  it("lists the summary-only steps past the detailed calls", () => {
    const steps = remainingSteps(
      trace({
        events: [{ kind: "call" }, { kind: "result" }],
        toolSequence: [
          { index: 1, name: "read_file" },
          { index: 2, name: "search", findPattern: "parseConfig", resultStatus: "ok" },
          { index: 3, name: "edit_file", editMode: "replace", identicalToPrevious: true, verifierPassed: true },
        ],
      }),
    );
    expect(steps.map((step) => step.text)).toEqual([
      "#2 search · find parseConfig · ok",
      "#3 edit_file · replace · repeats prior call · verifier passed",
    ]);
  });
});

describe("compute resources", () => {
  it("writes one line per advertised GPU, or the named GPU, or none", () => {
    const cases: [unknown, string[]][] = [
      [
        { gpuDevices: [{ deviceIndex: 0, gpu: "RTX A6000", vramMb: 49152, freeVramMb: 30720 }, { gpu: "RTX 3060" }] },
        ["GPU 0 · RTX A6000 · 48.0 GB · 30.0 GB free", "RTX 3060"],
      ],
      [{ gpuName: "RTX 3090", gpuMemoryMb: 24576 }, ["RTX 3090 · 24.0 GB"]],
      [{ gpuName: "RTX 3090" }, ["RTX 3090"]],
      [{}, []],
      ["not a record", []],
    ];
    for (const [capabilities, lines] of cases) expect(gpuLines(readCapabilities(capabilities))).toEqual(lines);
  });

  it("shows remote workers before the configured nodes and leaves this machine out", () => {
    const cards = workerCards(
      [{ name: "me", endpoint: "local" }, { name: "box", endpoint: "http://10.0.0.2:7300", stale: true }, { name: "anon" }],
      [
        { id: "attic", host: "10.0.0.5", enabled: false },
        { id: "den", label: "Den", enabled: true },
      ],
    );
    expect(cards.map(({ id, label, stale, source, host }) => [id, label, stale, source, host])).toEqual([
      ["worker-box", "box", true, "runner report", "http://10.0.0.2:7300"],
      ["worker-anon", "anon", false, "runner report", "remote worker"],
      ["node-attic", "attic", true, "configured capability hints", "10.0.0.5"],
      ["node-den", "Den", false, "configured capability hints", ""],
    ]);
  });
});

describe("timeline entries", () => {
  const call = (name: string, text: string) => ({ kind: "call", name, text });
  const result = (name: string, text: string) => ({ kind: "result", name, text });

  it("keys each entry by what it is: repeats apart, the same entry the same key as the trace grows or loses its oldest", () => {
    const events = [
      call("read_file", '{"path":"a.ts"}'),
      result("read_file", "ok"),
      call("read_file", '{"path":"a.ts"}'),
      result("read_file", "ok"),
      call("tool#1", "x"),
      call("search", "y"),
    ];
    const keys = (trace: Pick<JobTrace, "events" | "modelText">) => timelineEntries(trace).map((entry) => entry.key);
    const first = keys({ events, modelText: ["Turn 1", "Turn 1"] });
    expect(new Set(first).size).toBe(first.length);

    // Copies, as a new reply brings them: keys come from the content, not from the objects.
    const grown = keys({ events: [...events.map((event) => ({ ...event })), result("search", "found")], modelText: ["Turn 1", "Turn 1"] });
    expect(grown.slice(0, events.length)).toEqual(first.slice(0, events.length));
    expect(grown.slice(-2)).toEqual(first.slice(-2));

    // The oldest call and result gone: the later repeat of the same pair now keys as the first did.
    const trimmed = keys({ events: events.slice(2), modelText: [] });
    expect(trimmed.slice(0, 2)).toEqual(first.slice(0, 2));
    expect(trimmed.slice(2)).toEqual(first.slice(4, 6));
  });

  it("numbers the calls and the model's turns", () => {
    const entries = timelineEntries({ events: [call("a", "1"), result("a", "2"), call("b", "3")], modelText: ["first", "second"] });
    expect(
      entries.map((entry) => (entry.kind === "call" ? "call " + entry.call : entry.kind === "model" ? "turn " + entry.turn : "result")),
    ).toEqual(["call 1", "result", "call 2", "turn 1", "turn 2"]);
  });
});
