import { describe, expect, it } from "vitest";
import type { Run, TaskEvidence } from "../../api/runs";
import { formatCents } from "../../lib/format";
import { scaleLabel, scaleLabelPlacement } from "./TaskChart";
import {
  chartPoints,
  deriveStatus,
  deriveSummary,
  estimateCostCents,
  evidenceCounters,
  formatChartDuration,
  formatPassRate,
  isCloudModel,
  taskModel,
} from "./runRules";

const tasks = (...statuses: string[]): TaskEvidence[] => statuses.map((status, i) => ({ taskId: "t" + i, status }));

describe("a run's derived status and pass rate", () => {
  it("takes the run's own status and summary first, else counts its tasks", () => {
    const cases: [string, Run, string, string][] = [
      ["own status wins", { status: "paused", tasks: tasks("pass") }, "paused", "100%"],
      ["no tasks", {}, "unknown", "—"],
      ["empty summary", { summary: { total: 0 } }, "unknown", "—"],
      ["all pending", { tasks: tasks("pending", "pending") }, "queued", "—"],
      ["some finished", { tasks: tasks("pass", "pending") }, "running", "100%"],
      ["an unknown task status is unfinished", { tasks: tasks("pass", "blocked") }, "running", "100%"],
      ["one fail among finished", { tasks: tasks("pass", "fail", "pass") }, "failed", "67%"],
      ["only escalated or canceled", { tasks: tasks("escalate", "canceled") }, "completed", "—"],
      ["the summary is used over the tasks", { summary: { total: 4, passed: 3, failed: 1 }, tasks: tasks("pending") }, "failed", "75%"],
      ["summary with pending", { summary: { total: 4, pending: 4 } }, "queued", "—"],
    ];
    for (const [name, run, status, rate] of cases) {
      expect([deriveStatus(run), formatPassRate(deriveSummary(run))], name).toEqual([status, rate]);
    }
  });
});

describe("cost and the model marker", () => {
  it("prices known models per million tokens and marks cloud and local names", () => {
    expect(formatCents(estimateCostCents("claude-opus-5", 1_000_000, 1_000_000))).toBe("$90.00");
    expect(estimateCostCents("deepseek-v4-flash", 500_000, 0)).toBeCloseTo(7);
    expect(estimateCostCents("gpt-x", 1000, 1000)).toBeNull();
    expect(taskModel({ workerModel: "w", evidence: { selectedModel: "s" } })).toBe("s");
    expect(taskModel({ workerModel: "w", evidence: { selectedModel: "" } })).toBe("w");
    expect(taskModel({})).toBeNull();
    const markers: [string, boolean][] = [
      ["claude-opus-5", true],
      ["claude:latest", false],
      ["Qwen3-coder", false],
      ["deepseek-coder-v2", false],
      ["deepseek-v4-pro", true],
      ["", false],
    ];
    for (const [name, cloud] of markers) expect(isCloudModel(name), name).toBe(cloud);
  });
});

describe("the task chart's rules", () => {
  it("keeps finished pass/fail tasks with sound times, in start order, with the running pass rate", () => {
    const points = chartPoints([
      { taskId: "b", status: "fail", startedAt: "2026-01-01T00:00:10Z", completedAt: "2026-01-01T00:00:12Z" },
      { taskId: "a", status: "pass", startedAt: "2026-01-01T00:00:10Z", completedAt: "2026-01-01T00:00:10.400Z" },
      { taskId: "c", status: "pass", startedAt: "2026-01-01T00:00:01Z", completedAt: "2026-01-01T00:01:05Z" },
      { taskId: "backwards", status: "pass", startedAt: "2026-01-01T00:00:05Z", completedAt: "2026-01-01T00:00:04Z" },
      { taskId: "unparsed", status: "fail", startedAt: "soon", completedAt: "2026-01-01T00:00:04Z" },
      { taskId: "pending", status: "pending", startedAt: "2026-01-01T00:00:01Z", completedAt: "2026-01-01T00:00:02Z" },
    ]);
    expect(points.map((p) => [p.taskId, p.durationMs, Math.round(p.cumulativePassRate)])).toEqual([
      ["c", 64_000, 100],
      ["a", 400, 100],
      ["b", 2000, 67],
    ]);
  });

  it("writes durations and the scale as the chart shows them", () => {
    const cases: [string, string][] = [
      [formatChartDuration(-1), "—"],
      [formatChartDuration(Number.NaN), "—"],
      [formatChartDuration(399.6), "400 ms"],
      [formatChartDuration(1500), "1.5 s"],
      [formatChartDuration(59_999), "60.0 s"],
      [formatChartDuration(119_600), "2m 0s"],
      [scaleLabel(Math.max(1000, 400)), "1.0s"],
      [scaleLabel(9_940), "9.9s"],
      [scaleLabel(64_000), "64s"],
    ];
    for (const [given, expected] of cases) expect(given).toBe(expected);
  });

  it("keeps the scale label whole: beside the top guide when it fits the margin, else above the plot from the left edge", () => {
    const sevenEach = (text: string) => text.length * 7;
    const cases: [string, ReturnType<typeof scaleLabelPlacement>][] = [
      ["9.9s", { x: 42, y: 22, anchor: "end" }],
      ["22099s", { x: 42, y: 22, anchor: "end" }],
      // Over a day: right-aligned it would start left of the chart and lose its first digit.
      ["107059s", { x: 0, y: 13, anchor: "start" }],
    ];
    for (const [label, place] of cases) {
      const placed = scaleLabelPlacement(label, sevenEach);
      expect(placed, label).toEqual(place);
      const left = placed.anchor === "end" ? placed.x - sevenEach(label) : placed.x;
      expect(left, label).toBeGreaterThanOrEqual(0);
    }
  });
});

describe("the operator evidence counters", () => {
  it("reads each count under execution first, then at the top level", () => {
    const c = evidenceCounters({
      taskCountWithFingerprint: 9,
      taskCountWithEvidence: 10,
      execution: { taskCountWithFingerprint: 3, promotionDecisions: { frontier_only: 2 } },
      promotionDecisions: { frontier_only: 7, configuration_mismatch: 1 },
      failureDiagnosticCodes: { timeout: 2, "bad-json": "x" },
      failureDiagnosticCodesByModel: { m: { timeout: 1 } },
    });
    expect(c.withFingerprint).toBe(3);
    expect(c.withEvidence).toBe(10);
    expect(c.decisions).toEqual({ frontier_only: 2, promoted_lane_selected: 0, configuration_mismatch: 0 });
    expect(c.codes).toEqual([
      ["timeout", 2],
      ["bad-json", 0],
    ]);
    expect(c.codesByModel).toEqual([["m", [["timeout", 1]]]]);
  });
});
