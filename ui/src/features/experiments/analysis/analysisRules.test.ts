import { describe, expect, it } from "vitest";
import { analysisResultOf, drilldownParameters, queriesFor, queryParameters, type AnalysisQueryId } from "../../../api/experimentAnalysis";
import { matchShare, resultCsv, versionDrill } from "./analysisRules";

// A result as it arrives: the reply of one query, decoded.
const result = (over: { rows: Record<string, unknown>[] }) =>
  analysisResultOf("outcome_counts", {
    queryId: "outcome_counts",
    version: 3,
    filters: { suiteId: "text-to-sql", evidenceClass: "diagnostic" },
    denominator: 12,
    exclusions: 1,
    taxonomyVersion: "coding-ladder@v1",
    ...over,
  });

describe("a query's reply as its result", () => {
  it.each<[string, unknown, object]>([
    ["not an object: an empty result under the asked id", "<html>", { queryId: "failure_pareto", filters: {}, rows: [] }],
    ["an empty id: the asked one", { queryId: "", rows: "none" }, { queryId: "failure_pareto", filters: {}, rows: [] }],
    [
      "numbers drawn stay numbers, numeric text stays text, other values show as text",
      {
        queryId: "pareto_v2",
        version: 2,
        filters: { evidenceClass: 4 },
        rows: [{ label: { a: 1 }, count: "7", cumulative_share: 0.5 }, "junk"],
      },
      {
        queryId: "pareto_v2",
        version: "2",
        filters: { evidenceClass: 4 },
        evidenceClass: "4",
        rows: [{ label: '{"a":1}', count: "7", cumulative_share: 0.5, cells: { label: '{"a":1}', count: "7", cumulative_share: "0.5" } }],
      },
    ],
  ])("%s", (_what, reply, expected) => {
    expect(analysisResultOf("failure_pareto", reply)).toEqual(expected);
  });
});

describe("CSV cells", () => {
  it.each<[unknown, string]>([
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["carriage\rreturn", '"carriage\rreturn"'],
    [undefined, ""],
    [null, ""],
    [0, "0"],
    [false, "false"],
    [{ a: 1, b: "x" }, '"{""a"":1,""b"":""x""}"'],
    ["=SUM(A1:A2)", "=SUM(A1:A2)"],
  ])("%j is written as %s", (value, cell) => {
    const csv = resultCsv(result({ rows: [{ value }] }));
    expect(csv.slice(csv.indexOf("\n") + 1)).toBe(
      'outcome_counts,3,"{""suiteId"":""text-to-sql"",""evidenceClass"":""diagnostic""}",12,1,' + cell,
    );
  });
});

describe("the CSV of a result", () => {
  it("heads with the fixed columns and every row key in order of first appearance, a missing value empty", () => {
    const csv = resultCsv(
      result({
        rows: [
          { label: "pass", count: 9 },
          { label: "fail, hard", successes: 0, count: 3 },
        ],
      }),
    );
    expect(csv.split("\n")).toEqual([
      "query_id,query_version,filters_json,denominator,exclusions,label,count,successes",
      'outcome_counts,3,"{""suiteId"":""text-to-sql"",""evidenceClass"":""diagnostic""}",12,1,pass,9,',
      'outcome_counts,3,"{""suiteId"":""text-to-sql"",""evidenceClass"":""diagnostic""}",12,1,"fail, hard",3,0',
    ]);
  });

  it("without rows is one header line ending in a comma", () => {
    expect(resultCsv(result({ rows: [] }))).toBe("query_id,query_version,filters_json,denominator,exclusions,");
  });
});

describe("query parameters", () => {
  const base = {
    suiteId: "text-to-sql",
    armId: "control",
    taskClass: " join ",
    cohortId: "   ",
    runId: "r-1",
    controlArmId: "control",
    comparisonArmId: "",
  };

  it("runs the matched-arm query only when both arm ids are filled", () => {
    expect(queriesFor(base)).not.toContain("matched_arm_cases");
    expect(queriesFor(base)).toHaveLength(7);
    expect(queriesFor({ ...base, comparisonArmId: "candidate" })).toContain("matched_arm_cases");
    expect(queriesFor({ ...base, comparisonArmId: "  " })).toHaveLength(7);
  });

  it.each<[AnalysisQueryId, Record<string, string>, string]>([
    ["outcome_counts", base, "limit=200&suiteId=text-to-sql&armId=control&taskClass=+join+&runId=r-1"],
    ["completeness_audit", base, "limit=200&suiteId=text-to-sql&runId=r-1"],
    [
      "matched_arm_cases",
      { ...base, comparisonArmId: "cand&x=1" },
      "limit=200&suiteId=text-to-sql&taskClass=+join+&runId=r-1&controlArmId=control&comparisonArmId=cand%26x%3D1",
    ],
    ["failure_pareto", { ...base, comparisonArmId: "candidate" }, "limit=200&suiteId=text-to-sql&armId=control&taskClass=+join+&runId=r-1"],
  ])("%s sends the filled filters it takes, as typed", (queryId, filters, expected) => {
    expect(queryParameters(queryId, filters).toString()).toBe(expected);
  });

  it("a drill-down sends every filter key present, also empty ones, then its keys and the limit", () => {
    const parameters = drilldownParameters({ suiteId: "text-to-sql", cohortId: "" }, { outcome: "pass" });
    expect(parameters.toString()).toBe("suiteId=text-to-sql&cohortId=&outcome=pass&limit=200");
  });
});

describe("drill keys and shares", () => {
  it("a version group drills by its text values; missing parts read unknown and unassigned", () => {
    const versionRow = (row: Record<string, unknown>) => analysisResultOf("version_trends", { rows: [row] }).rows[0]!;
    expect(
      versionDrill(versionRow({ dataset_id: "spider", dataset_version: "v2", arm_id: "control", denominator: 40, verifier_hash: null })),
    ).toEqual({
      label: "Version: v2 · Arm: control",
      keys: { datasetId: "spider", datasetVersion: "v2", armId: "control" },
    });
    expect(versionDrill(versionRow({ evaluator_version: 3 })).label).toBe("Version: unknown · Arm: unassigned");
  });

  it.each<[number | string, number, string]>([
    [3, 4, "75% match"],
    [0, 0, "0% match"],
    ["x", 5, "0% match"],
    [2, 3, "67% match"],
  ])("%j of %j is %s", (successes, count, text) => {
    expect(matchShare(successes, count)).toBe(text);
  });
});
