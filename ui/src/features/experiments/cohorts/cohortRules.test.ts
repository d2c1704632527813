import { describe, expect, it } from "vitest";
import { fetchAllCases, splitVersionKey } from "../../../api/experimentCohorts";
import { jsonResponse } from "../../../test/http";
import { cohortPayload, nextArmId, shownTaxonomyCases, type CohortForm } from "./cohortRules";

/** A dataset of `total` cases served in pages, recording the offsets asked for. */
function serveCases(total: number) {
  const offsets: number[] = [];
  window.fetch = async (input: RequestInfo | URL) => {
    const url = new URL(String(input), "http://x");
    const offset = Number(url.searchParams.get("offset"));
    const limit = Number(url.searchParams.get("limit"));
    offsets.push(offset);
    const count = Math.max(0, Math.min(limit, total - offset));
    return jsonResponse(
      200,
      Array.from({ length: count }, (_, i) => ({ caseId: `c${offset + i}`, taskClass: "join" })),
    );
  };
  return offsets;
}

describe("loading a dataset's cases", () => {
  it.each([
    [0, 1],
    [999, 1],
    [1000, 2],
    [99_999, 100],
  ])("%i cases take %i requests", async (total, requests) => {
    const offsets = serveCases(total);
    const cases = await fetchAllCases("spider/dev", "v2", undefined);
    expect(cases).toHaveLength(total);
    expect(offsets).toHaveLength(requests);
    expect(offsets.at(-1)).toBe((requests - 1) * 1000);
  });

  it("refuses a dataset past the authoring limit", async () => {
    serveCases(100_000);
    await expect(fetchAllCases("big", "v1")).rejects.toThrow("Dataset exceeds the UI authoring limit of 100000 cases");
  });
});

describe("arms and keys", () => {
  it.each<[string[], string]>([
    [["control", "candidate"], "arm-3"],
    [["control", "arm-3"], "arm-4"],
    [["arm-3", "arm-4", "x"], "arm-5"],
  ])("after %j a new arm is %s", (ids, next) => {
    expect(nextArmId(ids.map((armId) => ({ armId, templateKey: "" })))).toBe(next);
  });

  it.each<[string, [string, string]]>([
    ["coding-ladder@v1", ["coding-ladder", "v1"]],
    ["team@lab@v2", ["team@lab", "v2"]],
    ["plain", ["plain", ""]],
  ])("%s splits into %j", (key, parts) => {
    expect(splitVersionKey(key)).toEqual(parts);
  });
});

describe("taxonomy cases shown", () => {
  const cases = [
    { caseId: "a", taskFamily: "join", codingLevel: "C2" },
    { caseId: "b", taskFamily: "join" },
    { caseId: "c", taskFamily: "nested", codingLevel: "C1" },
  ];
  it.each<[string[], string[], string[]]>([
    [[], [], ["a", "b", "c"]],
    [["join"], [], ["a", "b"]],
    [[], ["C2"], ["a"]],
    [["nested"], ["C2"], []],
  ])("families %j and levels %j show %j", (families, levels, shown) => {
    expect(shownTaxonomyCases(cases, new Set(families), new Set(levels)).map((entry) => entry.caseId)).toEqual(shown);
  });
});

describe("the registered cohort", () => {
  const form: CohortForm = {
    cohortId: "c1",
    runIdPrefix: "r",
    evidenceClass: "diagnostic",
    pairId: "",
    factorId: " f ",
    calibrationId: "",
    arms: [
      { armId: "control", templateKey: "sql-base@3" },
      { armId: "candidate", templateKey: "sql-cot@1.2" },
    ],
    mode: "all",
    caseIds: ["x"],
    taskClasses: ["join"],
    taxonomyKey: "lab@ladder@v1",
    families: [],
    levels: ["C2"],
    taxonomyCaseIds: [],
  };
  const templates = [
    { templateId: "sql-base", version: 3 },
    { templateId: "sql-cot", version: "1.2" },
  ];
  const arms = [
    { armId: "control", templateId: "sql-base", templateVersion: 3 },
    { armId: "candidate", templateId: "sql-cot", templateVersion: "1.2" },
  ];
  it.each<[CohortForm["mode"], Record<string, unknown>]>([
    ["all", {}],
    ["caseIds", { caseIds: ["x"] }],
    ["taskClasses", { taskClasses: ["join"] }],
    ["taxonomy", { taxonomyId: "lab@ladder", taxonomyVersion: "v1", codingLevels: ["C2"] }],
  ])("selecting by %s sends the filled optional fields and the mode's keys", (mode, extra) => {
    expect(cohortPayload({ ...form, mode }, templates)).toEqual({
      cohortId: "c1",
      runIdPrefix: "r",
      evidenceClass: "diagnostic",
      arms,
      factorId: " f ",
      ...extra,
    });
  });
});
