import { describe, expect, it } from "vitest";
import { compositeDecoder } from "../../api/composites";
import { decodeReply, listOfRecords } from "../../api/decode";
import { verificationRunDecoder } from "../../api/verifications";
import { compositeSteps, routingBadge, secondsText, stepState, verdictLabel, verificationSummary } from "./tabRules";

describe("the runs tabs' rules", () => {
  it("names the routing strategy by its badge, least_busy for anything else", () => {
    const cases: [unknown, string][] = [
      ["seldane_assisted", "seldane"],
      ["capability_match", "capability"],
      ["least_busy", "least_busy"],
      ["round_robin", "least_busy"],
      [undefined, "least_busy"],
      [{ odd: 1 }, "least_busy"],
    ];
    for (const [strategy, badge] of cases) expect(routingBadge(strategy), String(strategy)).toBe(badge);
  });

  it("gives a step the first list of the snapshot that holds it, pending otherwise or without a snapshot", () => {
    const snapshot = {
      active: [{ taskId: "both" }, { taskId: "a" }],
      waiting: [{ taskId: "both" }, { taskId: "w" }, { taskId: "wq" }],
      queued: [{ taskId: "q" }, { taskId: "wq" }],
    };
    const cases: [string, string][] = [
      ["a", "active"],
      ["both", "active"],
      ["w", "waiting"],
      ["wq", "waiting"],
      ["q", "queued"],
      ["gone", "pending"],
    ];
    for (const [id, state] of cases) expect(stepState(id, snapshot), id).toBe(state);
    expect(stepState("a", null)).toBe("pending");
  });

  // The rules read records as the api module decodes them from the reply.
  const composite = (value: unknown) => decodeReply(value, compositeDecoder, "composite");
  const verificationRuns = (value: unknown) => decodeReply(value, listOfRecords(verificationRunDecoder), "verification runs");

  it("lists the subtasks, then the materialisation step, skipping ids that are no text", () => {
    expect(compositeSteps(composite({ subtaskIds: ["s1", "", null, "s2"], materializationStep: "m" }))).toEqual([
      { id: "s1", materialization: false },
      { id: "s2", materialization: false },
      { id: "m", materialization: true },
    ]);
    expect(compositeSteps(composite({ subtaskIds: "s1" }))).toEqual([]);
  });

  it("summarises verification runs with the hit count's plural and the time saved", () => {
    expect(
      verificationSummary(verificationRuns([{ cacheHit: true, savedMs: 1250 }, { cacheHit: false }, { cacheHit: "yes", savedMs: "9" }])),
    ).toBe("3 runs, 1 cache hit, 1.3 s saved");
    expect(
      verificationSummary([
        { cacheHit: true, savedMs: 400 },
        { cacheHit: true, savedMs: 600 },
      ]),
    ).toBe("2 runs, 2 cache hits, 1.0 s saved");
    expect(verificationSummary([{}])).toBe("1 runs, 0 cache hits, 0.0 s saved");
    expect([verdictLabel("passed"), verdictLabel("failed"), verdictLabel("flaky"), verdictLabel(undefined)]).toEqual([
      "Passed",
      "Failed",
      "Inconclusive",
      "Inconclusive",
    ]);
    expect(secondsText(61_449)).toBe("61.4 s");
  });
});
