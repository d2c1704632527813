import { describe, expect, it } from "vitest";
import { decode, object, optionalNumber, string, type Decoder } from "../../api/decode";
import {
  capabilityCell,
  coverageReply,
  evalRun,
  evidenceCell,
  leaderboardRow,
  normaliseModels,
  type Coverage,
  type CoverageFamily,
} from "../../api/experiments";
import {
  barWidth,
  capabilityAxes,
  chooseSuite,
  coverageTotals,
  defaultModelSelection,
  evidenceChip,
  gapsText,
  isCloudModel,
  rankMark,
  readCells,
  scatterPoints,
  scoreView,
  suiteLabel,
  withSpeedRatios,
} from "./experimentRules";

/** A value as its reply decoder reads it; these rules see only decoded values. */
function decoded<T>(decoder: Decoder<T>, value: unknown): T {
  const result = decode(value, decoder);
  if (!result.ok) throw new Error(result.error);
  return result.value;
}

const decodedList = <T>(decoder: Decoder<T>, values: unknown[]): T[] => values.map((value) => decoded(decoder, value));

describe("the models list for benchmarking", () => {
  it("keeps texts and objects with a text id, drops the rest, and marks cloud models", () => {
    const models = normaliseModels({
      models: [
        "qwen3:32b",
        "",
        { id: "gpt-x", provider: "openai" },
        { id: "claude-y", provider: "anthropic", tags: "cloud" },
        { id: "my/local:7b", tags: ["cloud", 3, "fast"] },
        { id: "org/model:q4", provider: 12, tags: ["local"] },
        { id: "" },
        { id: 7 },
        { name: "no id" },
        null,
        42,
        ["nested"],
      ],
    });
    expect(models).toEqual([
      { id: "qwen3:32b" },
      { id: "gpt-x", provider: "openai" },
      { id: "claude-y", provider: "anthropic" },
      { id: "my/local:7b", tags: ["cloud", "fast"] },
      { id: "org/model:q4", tags: ["local"] },
    ]);
    expect(models.map(isCloudModel)).toEqual([false, true, true, true, false]);
    expect(defaultModelSelection(models)).toEqual(["qwen3:32b", "org/model:q4"]);
    for (const reply of [null, [], { models: "qwen" }, { models: null }, "qwen"])
      expect(normaliseModels(reply), JSON.stringify(reply)).toEqual([]);
  });

  it("keeps the chosen suite while the list holds it, else takes the first, else built-in", () => {
    const suites = [{ id: "core", taskCount: 40 }, { id: "long" }];
    const cases: [string | null, typeof suites, string][] = [
      [null, suites, "core"],
      ["long", suites, "long"],
      ["gone", suites, "core"],
      ["long", [], "built-in"],
      [null, [], "built-in"],
    ];
    for (const [current, list, chosen] of cases) expect(chooseSuite(current, list), String(current)).toBe(chosen);
    expect([
      suiteLabel({ id: "core", taskCount: 40 }),
      suiteLabel({ id: "long" }),
      suiteLabel(decoded(object({ id: string, taskCount: optionalNumber }), { id: "odd", taskCount: "40" })),
    ]).toEqual(["core · 40 tasks", "long", "odd"]);
  });
});

describe("scores", () => {
  it("colours and writes a run's score from 0 to 1, as its reply gave it", () => {
    const cases: [unknown, string, string][] = [
      [0.8, "green", "Score: 80.0%"],
      [0.7999, "amber", "Score: 80.0%"],
      [0.5, "amber", "Score: 50.0%"],
      [0.4999, "red", "Score: 50.0%"],
      [0, "red", "Score: 0.0%"],
      [undefined, "grey", "Score: —"],
      ["0.9", "grey", "Score: —"],
      [Number.NaN, "grey", "Score: —"],
    ];
    for (const [score, tone, text] of cases) expect(scoreView(decoded(evalRun, { score }).score), String(score)).toEqual({ tone, text });
  });
});

describe("the capability map's families and scatter", () => {
  // Raw reply cells, read as the capability map reply decodes them.
  const cells = readCells(
    decodedList(capabilityCell, [
      { model: "b/model", domain: "code", contextDepth: "short", vramTier: "24GB", passRate: 0.9, avgDurationMs: 400, n: 16 },
      { model: "a/model", domain: "code", contextDepth: "short", vramTier: "24GB", passRate: 0.75, avgDurationMs: 100, n: 4 },
      { model: "c/model", domain: "code", contextDepth: "short", vramTier: "24GB", passRate: 0.6, avgDurationMs: 25, n: 9 },
      { model: "a/model", domain: "code", contextDepth: "long", vramTier: "12GB", passRate: "high", avgDurationMs: 0, n: 2 },
      { model: "a/model", domain: "code", contextDepth: "long", vramTier: "24GB", passRate: 0.8, n: 2 },
      { model: "b/model", domain: "agent", contextDepth: "short", vramTier: "24GB", passRate: 1, avgDurationMs: -5, n: 1 },
    ]),
  );

  it("sorts families by domain, context depth and tier, and models by name", () => {
    const { families, models } = capabilityAxes(cells);
    expect(families.map((family) => [family.domain, family.contextDepth, family.vramTier])).toEqual([
      ["agent", "short", "24GB"],
      ["code", "long", "12GB"],
      ["code", "long", "24GB"],
      ["code", "short", "24GB"],
    ]);
    expect(models).toEqual(["a/model", "b/model", "c/model"]);
  });

  it("places cells on the √-latency axis and crowns the fastest one that clears the floor", () => {
    const family = cells.filter((cell) => cell.family.domain === "code" && cell.family.contextDepth === "short");
    const points = scatterPoints(family);
    expect(
      points.map((point) => [point.cell.model, Math.round(point.x * 10) / 10, Math.round(point.y * 10) / 10, point.r, point.crowned]),
    ).toEqual([
      // x = 44 + √d / √400 × 660, y = 16 + (1 − rate) × 284, r = 5 + √n
      ["b/model", 704, 44.4, 9, false],
      ["a/model", 374, 87, 7, true],
      ["c/model", 209, 129.6, 8, false],
    ]);
    // Cells without a (positive) average are not drawn; a family of only those has no scatter.
    expect(scatterPoints(cells.filter((cell) => cell.family.domain === "agent"))).toEqual([]);
    expect(scatterPoints(cells.filter((cell) => cell.family.contextDepth === "long"))).toEqual([]);
    // Nobody over the floor: no crown.
    expect(scatterPoints(family.filter((cell) => cell.model === "c/model")).map((point) => point.crowned)).toEqual([false]);
  });
});

describe("coverage totals", () => {
  const family = (models: string[]): CoverageFamily => ({
    domain: "d",
    contextDepth: "c",
    rows: models.map((modelId) => ({ modelId, status: "measured" })),
  });
  const coverage = (families: CoverageFamily[], openCells: unknown): Coverage =>
    decoded(coverageReply, { families, openCells, unmeasuredModels: [] });

  it("counts families × models, subtracts the open cells and rounds the share", () => {
    const cases: [string, Coverage, string, number][] = [
      ["3 families, 4 models, 5 open", coverage([family(["a", "b"]), family(["c"]), family(["d", "a"])], 5), "7/12 cells", 58],
      ["all measured", coverage([family(["a"])], 0), "1/1 cells", 100],
      ["families without models", coverage([family([]), family([])], 0), "0/0 cells", 0],
      ["no families", coverage([], 3), "0/0 cells", 0],
      ["more open cells than cells", coverage([family(["a", "b"])], 9), "0/2 cells", 0],
      ["open cells not a number", coverage([family(["a", "b"])], "2"), "2/2 cells", 100],
    ];
    for (const [name, reply, text, percent] of cases) {
      const totals = coverageTotals(reply);
      expect([totals.cellsText, totals.percent], name).toEqual([text, percent]);
    }
    expect([gapsText(0), gapsText(1), gapsText(2), gapsText(undefined)]).toEqual(["0 gap", "1 gap", "2 gaps", "0 gap"]);
  });

  it("writes dominance evidence in whole percentages", () => {
    expect(evidenceChip({ domain: "code", contextDepth: "long", vramTier: "24GB", passRate: 0.625, byPassRate: 0.8449 })).toBe(
      "code·long·24GB: 63% vs 84%",
    );
    expect(evidenceChip(decoded(evidenceCell, { domain: "code", passRate: null }))).toBe("code··: 0% vs 0%");
  });
});

describe("ranked results", () => {
  it("reads each average against the group's fastest", () => {
    const cases: [string, unknown[], string[]][] = [
      ["fastest first", [1000, 1005, 3500, 2000, 3100], ["fastest", "fastest", "3.5×", "2.0×", "3.1×"]],
      ["fastest later", [4000, 1000], ["4.0×", "fastest"]],
      ["rows without an average read as fastest", [undefined, 500, null, 1500], ["fastest", "fastest", "fastest", "3.0×"]],
      ["a non-positive fastest is no average", [0, -10, 200, 700], ["fastest", "fastest", "fastest", "3.5×"]],
      ["no averages at all", [0, Number.NaN], ["fastest", "fastest"]],
    ];
    for (const [name, averages, texts] of cases) {
      expect(
        withSpeedRatios(averages.map((avgDurationMs) => decoded(leaderboardRow, { avgDurationMs }))).map(({ ratio }) => ratio.text),
        name,
      ).toEqual(texts);
    }
    expect(
      withSpeedRatios([{ avgDurationMs: 100 }, { avgDurationMs: 300 }, { avgDurationMs: 301 }]).map(({ ratio }) => ratio.tone),
    ).toEqual(["fastest", "plain", "slow"]);
  });

  it("never draws a bar narrower than 8 % and marks the podium", () => {
    expect([barWidth(0.004), barWidth(0), barWidth(0.08), barWidth(0.5), barWidth(1), barWidth(Number.NaN)]).toEqual([8, 8, 8, 50, 100, 8]);
    expect([1, 2, 3, 4, "5", undefined].map(rankMark)).toEqual(["🥇", "🥈", "🥉", "4", "5", "—"]);
  });
});
