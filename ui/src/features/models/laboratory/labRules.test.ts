import { describe, expect, it } from "vitest";
import { decodeReply } from "../../../api/decode";
import { evidenceCellOf, labJob, labReply } from "../../../api/modelLaboratory";
import {
  cellAge,
  cellTone,
  deltaText,
  elapsedText,
  jobSummary,
  planCampaign,
  promptGains,
  type CampaignChoice,
  type Promotion,
  type Suite,
} from "./labRules";

const promotion = (modelId: string, provider: string, state: string): Promotion => ({
  modelId,
  model: modelId,
  provider,
  state,
  roles: [],
  reasons: [],
});
// The rules read replies as the lab module decodes them.
const jobOf = (raw: unknown) => decodeReply(raw, labJob, "test job");
const labOf = (raw: unknown) => decodeReply(raw, labReply, "test lab");
const suite = (suiteId: string, taskCount: number, skill = "code-edit", tags: string[] = []): Suite => ({
  suiteId,
  taskCount,
  skill,
  tags,
});
const choice = (patch: Partial<CampaignChoice>): CampaignChoice => ({
  preset: "custom",
  modelScope: "all",
  provider: "lm-studio",
  suiteScope: "all",
  suiteId: "",
  promptProfileId: "baseline",
  mode: "triage",
  maxJobs: "20",
  includeCloud: false,
  ...patch,
});

const PROMOTIONS = [
  promotion("ollama/a", "ollama", "unmeasured"),
  promotion("lm-studio/b", "lm-studio", "candidate"),
  promotion("llama-server/c", "llama-server", "promoted"),
  promotion("ollama/x", "ollama", "excluded"),
  promotion("deepseek/d", "deepseek", "unmeasured"),
  promotion("openai/e", "openai", "candidate"),
];
const SUITES = [
  suite("ts-lib-file", 16),
  suite("bugfix", 12, "bugfix"),
  suite("agentic-loop", 8, "agentic-coding-loop"),
  suite("chat", 6, "chat"),
  suite("draft", 0),
];

describe("campaign planning", () => {
  it.each([
    [
      "3 models × 4 suites × 5 prompt profiles, capped at 20",
      choice({ preset: "prompt-ab" }),
      5,
      { models: 3, suites: 4, planned: 60, submitted: 20 },
    ],
    ["unmeasured local models only", choice({ modelScope: "unmeasured" }), 3, { models: 1, suites: 4, planned: 4, submitted: 4 }],
    [
      "paid models join when included and matching the scope",
      choice({ modelScope: "unmeasured", includeCloud: true }),
      3,
      { models: 2, suites: 4, planned: 8, submitted: 8 },
    ],
    [
      "candidates with paid models",
      choice({ modelScope: "candidates", includeCloud: true }),
      3,
      { models: 2, suites: 4, planned: 8, submitted: 8 },
    ],
    [
      "the provider scope never takes a paid model",
      choice({ modelScope: "provider", provider: "lm-studio", includeCloud: true }),
      3,
      { models: 1, suites: 4, planned: 4, submitted: 4 },
    ],
    ["a selected suite", choice({ suiteScope: "selected", suiteId: "bugfix" }), 3, { models: 3, suites: 1, planned: 3, submitted: 3 }],
    [
      "a selected suite without tasks plans nothing",
      choice({ suiteScope: "selected", suiteId: "draft" }),
      3,
      { models: 3, suites: 0, planned: 0, submitted: 0 },
    ],
    [
      "the agentic preset keeps agentic suites",
      choice({ preset: "agentic-qualification" }),
      3,
      { models: 3, suites: 1, planned: 3, submitted: 3 },
    ],
    [
      "the oversight preset keeps oversight suites",
      choice({ preset: "frontier-overseer" }),
      3,
      { models: 3, suites: 3, planned: 9, submitted: 9 },
    ],
    [
      "prompt A/B without profiles multiplies by one",
      choice({ preset: "prompt-ab" }),
      0,
      { models: 3, suites: 4, planned: 12, submitted: 12 },
    ],
    ["a max jobs that is not whole submits nothing", choice({ maxJobs: "2.5" }), 3, { models: 3, suites: 4, planned: 12, submitted: 0 }],
    ["a max jobs above 100 submits nothing", choice({ maxJobs: "101" }), 3, { models: 3, suites: 4, planned: 12, submitted: 0 }],
  ])("%s", (_name, picked, profiles, expected) => {
    const plan = planCampaign(PROMOTIONS, SUITES, profiles, picked);
    expect({ models: plan.models.length, suites: plan.suites.length, planned: plan.planned, submitted: plan.submitted }).toEqual(expected);
  });
});

describe("evidence", () => {
  it.each([
    [undefined, "muted"],
    [{ passRate: 1, total: 0 }, "muted"],
    [{ passRate: 0.95, total: 8 }, "cyan"],
    [{ passRate: 0.9, total: 10 }, "green"],
    [{ passRate: 0.7, total: 3 }, "cyan"],
    [{ passRate: 0.5, total: 3 }, "amber"],
    [{ passRate: 0.49, total: 3 }, "red"],
  ])("a cell %j is %s", (cell, tone) => {
    expect(cellTone(cell === undefined ? undefined : evidenceCellOf(cell))).toBe(tone);
  });

  const now = Date.parse("2026-06-10T12:00:00Z");
  it.each([
    [undefined, "never"],
    ["garbage", "unknown"],
    ["2026-06-10T13:00:00Z", "unknown"],
    ["2026-06-10T11:30:00Z", "<1h"],
    ["2026-06-09T12:00:00Z", "24h"],
    ["2026-06-08T10:00:00Z", "2d"],
  ])("a cell last run at %j is %s old", (at, age) => {
    expect(cellAge(evidenceCellOf({ latestRunAt: at }), now)).toBe(age);
  });
});

describe("job lines", () => {
  it.each([
    [{ state: "queued" }, "queued"],
    [{ state: "error", error: "provider timeout" }, "provider timeout"],
    [{ state: "error", detail: "3/16 tasks", error: "x" }, "3/16 tasks"],
    [{ state: "error", detail: 5, error: { code: 1 } }, "error"],
    [{ state: "done", quarantined: true, quarantineReasons: ["timeout", "drift"] }, "quarantined · timeout, drift"],
    [{ results: [{ passed: 0, total: 0 }] }, "1 suite result"],
    [
      {
        quarantined: true,
        quarantineReasons: ["drift"],
        results: [
          {
            passed: 15,
            total: 16,
            runs: 2,
            targetContextDepth: "32k",
            taskSubset: "hardest",
            taskSubsetSize: 8,
            taskOriginalSize: 16,
            durationDriftRatio: 0.12,
          },
          { passed: 3, total: 4, runs: 1, durationDriftRatio: 0.3 },
        ],
      },
      "quarantined · drift · 2 suite results · 90.0% overall · n=2 · 32k context · hardest 8/16 · 30.0% drift",
    ],
  ])("%j reads %j", (job, text) => {
    expect(jobSummary(jobOf(job))).toBe(text);
  });

  it("shows elapsed time only for valid, ordered times", () => {
    const now = Date.parse("2026-06-10T12:00:00Z");
    expect(elapsedText({ startedAt: "2026-06-10T11:58:30Z" }, now)).toBe("1m30s");
    expect(elapsedText({ startedAt: "2026-06-10T11:00:00Z", completedAt: "2026-06-10T11:00:02.500Z" }, now)).toBe("2.5s");
    expect(elapsedText({ startedAt: "2026-06-10T11:00:00Z", completedAt: "2026-06-10T10:00:00Z" }, now)).toBeNull();
    expect(elapsedText({ startedAt: "soon" }, now)).toBeNull();
  });
});

describe("comparisons", () => {
  it("lists prompt gains other than baseline by delta, then best rate, then model", () => {
    const entry = (modelId: string, profile: string, delta: number | undefined, passRate: number) => ({
      modelId,
      suiteId: "s",
      best: { promptProfileId: profile, passRate },
      delta,
    });
    const gains = promptGains(
      labOf({
        promptComparisons: [
          entry("m/b", "test-first", 0.1, 0.8),
          entry("m/a", "baseline", 0.5, 0.9),
          entry("m/c", "judge", 0.1, 0.8),
          entry("m/d", "judge", 0.1, 0.9),
          entry("m/e", "x", 0.3, 0.5),
          entry("m/f", "x", undefined, 1),
        ],
      }).promptComparisons,
    );
    expect(gains.map((gain) => gain.modelId)).toEqual(["m/e", "m/d", "m/b", "m/c", "m/f"]);
  });

  it.each([
    [undefined, "n/a"],
    [0, "+0%"],
    [0.125, "+12.5%"],
    [-0.05, "-5.0%"],
  ])("a delta of %j reads %s", (delta, text) => {
    expect(deltaText(delta)).toBe(text);
  });
});
