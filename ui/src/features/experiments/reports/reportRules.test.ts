import { describe, expect, it } from "vitest";
import { reportPayloadOf } from "../../../api/experimentEvidence";
import {
  barPercents,
  barsPath,
  caseList,
  chartsOf,
  contextLine,
  groupedLayout,
  pagerText,
  paretoIndexAt,
  paretoLayout,
  reconciliation,
  shareText,
  valueText,
} from "./reportRules";

describe("a report's reconciliation", () => {
  it.each([
    ["reconciled and qualified", { reconciled: true, qualifiedScore: true }, { kind: "qualified" }],
    [
      "reconciled, not qualified",
      { reconciled: true, qualifiedScore: "true", acceptanceStatus: "pending" },
      { kind: "notice", text: "Run and item records reconcile. Acceptance is pending; no qualified score is available." },
    ],
    [
      "reconciled without an acceptance status",
      { reconciled: true },
      { kind: "notice", text: "Run and item records reconcile. Acceptance is unknown; no qualified score is available." },
    ],
    [
      "only unexpected runs, run items reconciled",
      { reconciled: false, runItemReconciled: true, acceptanceStatus: "accepted", unexpectedRunIds: ["r9", "r10"] },
      {
        kind: "banner",
        lines: [
          "Incomplete or unreconciled · no qualified score.",
          "Run and item records reconcile; acceptance is accepted.",
          "Unexpected runs: r9, r10.",
        ],
      },
    ],
    [
      "a reconciled flag that is not literally true",
      { reconciled: "yes", runItemReconciled: 1 },
      {
        kind: "banner",
        lines: ["Incomplete or unreconciled · no qualified score.", "Run and item records do not satisfy the reconciliation checks."],
      },
    ],
    [
      "every kind of gap, in order",
      {
        missingCaseIds: ["c1", "c2"],
        missingRunIds: ["r1"],
        missingItems: [{ runId: "r2", caseIds: ["c3"] }, "junk"],
        unexpectedCaseIds: ["c9"],
        unexpectedRunIds: [],
        unexpectedItems: [{ runId: "r3", caseIds: ["c4", "c5"] }],
        incompatibleEvidenceRunIds: ["r4"],
      },
      {
        kind: "banner",
        lines: [
          "Incomplete or unreconciled · no qualified score.",
          "Missing items: c1, c2.",
          "Missing runs: r1.",
          "Missing items for r2: c3.",
          "Unexpected items: c9.",
          "Unexpected items for r3: c4, c5.",
          "Evidence-class conflicts: r4.",
        ],
      },
    ],
    [
      "no metrics at all",
      undefined,
      {
        kind: "banner",
        lines: ["Incomplete or unreconciled · no qualified score.", "Run and item records do not satisfy the reconciliation checks."],
      },
    ],
  ])("%s", (_what, metrics, expected) => {
    expect(reconciliation(reportPayloadOf({ metrics }))).toEqual(expected);
  });
});

describe("the context line under a chart", () => {
  const payload = {
    taxonomyVersion: "tax@3",
    metrics: { denominator: 120, excludedMissingItems: 4, evidenceClass: "sql" },
    analysisSummaries: {
      q1: { denominator: 80, exclusions: 2, evidenceClass: "mixed" },
      q2: { denominator: 5, exclusions: 0, taxonomyVersion: "tax@2", evidenceClass: "sql" },
    },
  };
  it.each([
    ["the payload's metrics", payload, undefined, "Denominator: 120 · Exclusions: 4 · Taxonomy: tax@3 · Evidence class: sql"],
    [
      "a query's summary, taxonomy from the payload",
      payload,
      "q1",
      "Denominator: 80 · Exclusions: 2 · Taxonomy: tax@3 · Evidence class: mixed",
    ],
    ["a query's summary with its own taxonomy", payload, "q2", "Denominator: 5 · Exclusions: 0 · Taxonomy: tax@2 · Evidence class: sql"],
    ["a query without a summary", payload, "q7", "Denominator: 120 · Exclusions: 4 · Taxonomy: tax@3 · Evidence class: sql"],
    ["nothing known", {}, undefined, "Denominator: 0 · Exclusions: 0 · Taxonomy: unknown · Evidence class: unknown"],
  ])("%s", (_what, report, queryId, expected) => {
    expect(contextLine(reportPayloadOf(report), queryId)).toBe(expected);
  });
});

describe("the charts a report draws", () => {
  const builtInData = {
    outcomes: [{ label: "compiled", count: 40 }],
    pareto: [{ label: "syntax", count: 9, cumulative_share: 0.6 }],
    latency: [],
    trends: [{ dataset_version: "v2", compilation_success_rate: 0.9, denotation_accuracy: 0.7 }],
  };
  it("draws the built-in charts that have rows, and only the definitions when there are any", () => {
    expect(chartsOf(reportPayloadOf({ charts: builtInData })).map((chart) => [chart.key, chart.kind])).toEqual([
      ["outcomes", "bar"],
      ["pareto", "pareto"],
      ["trends", "grouped-bars"],
    ]);
    const charts = chartsOf(
      reportPayloadOf({
        charts: { ...builtInData, mine: [{ name: "a", v: 3, w: "x" }, "junk", { v: Infinity }] },
        chartDefinitions: [
          { key: "mine", title: "Mine", kind: "paired-bars", labelField: "name", primaryField: "v", secondaryField: "w", queryId: "q1" },
          { key: "absent", title: "Absent", kind: "bar" },
          { key: "mine", title: "Pie", kind: "pie" },
        ],
      }),
    );
    expect(charts.map((chart) => [chart.title, chart.kind, chart.rows.length])).toEqual([
      ["Mine", "paired-bars", 2],
      ["Absent", "bar", 0],
      ["Pie", null, 2],
    ]);
    // Values that are no finite numbers count as 0 and a missing label reads "—".
    expect(charts[0]!.rows).toEqual([
      { label: "a", primary: 3, secondary: 0, primaryMissing: false, secondaryMissing: true, primaryAbsent: false },
      { label: "—", primary: 0, secondary: 0, primaryMissing: true, secondaryMissing: true, primaryAbsent: false },
    ]);
  });

  it.each([
    [3, { value: 3, missing: false }],
    [NaN, { value: 0, missing: true }],
    [-Infinity, { value: 0, missing: true }],
    ["7", { value: 0, missing: true }],
    [null, { value: 0, missing: true }],
  ])("reads the chart value %s", (input, expected) => {
    // The value as a report's row carries it, read as its chart reads it.
    const [outcomes] = chartsOf(reportPayloadOf({ charts: { outcomes: [{ label: "x", count: input }] } }));
    const row = outcomes!.rows[0]!;
    expect({ value: row.primary, missing: row.primaryMissing }).toEqual(expected);
  });

  it.each([
    [12, false, false, "12"],
    [0, true, false, "—"],
    [0, true, true, "0"],
  ])("writes the value %s (missing %s, absent reads 0: %s) as %s", (value, missing, absentAsZero, text) => {
    expect(valueText(value, missing, absentAsZero)).toBe(text);
  });

  it("writes shares with one decimal, and a missing one as —", () => {
    expect([shareText(0.625), shareText(1), shareText(0, true)]).toEqual(["62.5%", "100.0%", "—"]);
  });

  it("scales bars to the largest value, at least 1", () => {
    expect(barPercents([2, 4])).toEqual([50, 100]);
    expect(barPercents([0.5, 0.25])).toEqual([50, 25]);
    expect(barPercents([0, 10], 1)).toEqual([1, 100]);
    expect(barPercents([-3])).toEqual([0]);
  });

  it("lays out the pareto bars and share line, the share capped at 1", () => {
    const row = (label: string, primary: number, secondary: number) => ({
      label,
      primary,
      secondary,
      primaryMissing: false,
      secondaryMissing: false,
      primaryAbsent: false,
    });
    const [a, b] = paretoLayout([row("a-very-long-category", 10, 0.5), row("b", 5, 1.4)]);
    expect(a).toEqual({ x: 64, width: 282, height: 140, label: "a-very-long-", pointX: 205, pointY: 115 });
    expect(b).toEqual({ x: 354, width: 282, height: 70, label: "b", pointX: 495, pointY: 40 });
    // Many rows keep bars at least 8 wide.
    expect(paretoLayout(Array.from({ length: 100 }, (_, i) => row(String(i), 1, 0)))[0]!.width).toBe(8);
  });

  it("lays out grouped bars with rates clamped to 0..1", () => {
    const row = (primary: number, secondary: number) => ({
      label: "v",
      primary,
      secondary,
      primaryMissing: false,
      secondaryMissing: false,
      primaryAbsent: false,
    });
    expect(groupedLayout([row(1.5, -0.2), row(0.5, 0.2)])).toEqual({
      width: 640,
      bars: [
        { x: 50, primaryHeight: 135, secondaryHeight: 0, label: "v" },
        { x: 140, primaryHeight: 67.5, secondaryHeight: 27, label: "v" },
      ],
    });
    // Wide enough for the last pair: its green bar ends at 50 + 90 × 9 + 53.
    expect(groupedLayout(Array.from({ length: 10 }, () => row(0, 0))).width).toBe(950);
  });

  it("draws the bars as one path, leaving out empty ones, and dense bars as their outline", () => {
    expect(
      barsPath(
        [
          { x: 64, width: 8, height: 140 },
          { x: 70.333, width: 8, height: 0 },
          { x: 76.666, width: 8, height: 0.5 },
        ],
        180,
      ),
    ).toBe("M64 180h8v-140h-8zM76.67 180h8v-0.5h-8z");
    expect(barsPath([], 180)).toBe("");
    // 1000 bars on 507.5 units: one outline, stepping where a taller bar begins and where it ends.
    const dense = Array.from({ length: 1000 }, (_, i) => ({ x: 64 + i * 0.5, width: 8, height: i === 0 ? 0 : i === 500 ? 150 : 140 }));
    expect(barsPath(dense, 180)).toBe("M64.5 180H64.5V40H314V30H322V40H571.5V180z");
  });

  it("finds the pareto row under the pointer, and none beside the bars", () => {
    const cases: [number, number, number | null][] = [
      [59.9, 4, null],
      [60, 4, 0],
      [204.9, 4, 0],
      [205, 4, 1],
      [640, 4, 3],
      [640.1, 4, null],
      [350, 3000, 1500],
      [100, 0, null],
    ];
    for (const [x, rows, index] of cases) expect(paretoIndexAt(x, rows), `x ${x} of ${rows} rows`).toBe(index);
  });
});

describe("a report's cases and the pager", () => {
  it.each([
    [
      "case summaries, more than shown",
      {
        caseSummaries: [{ caseId: "c1", question: "How many users?" }, { caseId: "c2", hasStructuredInput: true }, { caseId: "c3" }],
        caseCount: 40,
      },
      {
        heading: "Cases · 40 total",
        items: ["c1: How many users?", "c2: Structured input available", "c3: No text summary"],
        note: "Showing the first 3 cases.",
      },
    ],
    [
      "case summaries without a count",
      { caseSummaries: [{ caseId: "c1", question: "Q" }] },
      { heading: "Cases · 1 total", items: ["c1: Q"], note: null },
    ],
    [
      "questions",
      { questions: [{ caseId: "q1", question: "Top sellers?" }], questionCount: 12 },
      { heading: "Questions · 12 total", items: ["q1: Top sellers?"], note: null },
    ],
    ["neither", {}, null],
  ])("%s", (_what, payload, expected) => {
    expect(caseList(reportPayloadOf(payload))).toEqual(expected);
  });

  it.each([
    [0, 50, "Reports 1–50"],
    [50, 7, "Reports 51–57"],
    [100, 0, "No reports on this page"],
  ])("offset %i with %i shown reads %s", (offset, shown, text) => {
    expect(pagerText(offset, shown)).toBe(text);
  });
});
