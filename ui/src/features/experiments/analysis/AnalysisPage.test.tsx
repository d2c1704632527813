import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jsonResponse, type Answer } from "../../../test/http";
import { textWidth } from "../../../lib/chartLabels";
import { expectWindowed } from "../../../test/windowing";
import { deferred, showAt } from "../../../test/experiments";

const saved: { name: string; text: string; type: string }[] = [];
beforeEach(() => {
  saved.length = 0;
  URL.createObjectURL = vi.fn(() => "blob:csv");
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    const blob = (URL.createObjectURL as ReturnType<typeof vi.fn>).mock.calls.at(-1)![0] as Blob;
    saved.push({ name: this.download, text: "", type: blob.type });
    void blob.text().then((text) => (saved.at(-1)!.text = text));
  });
});
afterEach(() => {
  vi.restoreAllMocks();
});

const PATH = "/api/v1/experiments/analysis/";
const context = { version: 2, filters: { suiteId: "text-to-sql" }, denominator: 40, exclusions: 2, taxonomyVersion: "coding-ladder@v1" };
const answer = (queryId: string, rows: unknown[]): Answer => ({ json: { queryId, ...context, rows } });

const FULL: Record<string, Answer | Answer[]> = {
  ["GET " + PATH + "cohort_scorecard"]: answer("cohort_scorecard", [{ accuracy: 0.8, runs: 4, cost: null }]),
  ["GET " + PATH + "outcome_counts"]: answer("outcome_counts", [
    { label: "pass", count: 30, successes: 30 },
    { label: "wrong_result", count: 8, successes: 2 },
  ]),
  ["GET " + PATH + "failure_pareto"]: answer("failure_pareto", [
    { label: "wrong_result", count: 8, cumulative_share: 0.8 },
    { label: "syntax_error", count: 2, cumulative_share: 1 },
  ]),
  ["GET " + PATH + "latency_by_case"]: answer("latency_by_case", [
    {
      label: "case-7",
      arm_id: "control",
      dataset_hash: "h1",
      sample_count: 3,
      candidate_median_ms: 120,
      candidate_p95_ms: 180,
      reference_median_ms: 90,
    },
  ]),
  ["GET " + PATH + "version_trends"]: answer("version_trends", [
    {
      dataset_id: "spider",
      dataset_version: "v2",
      arm_id: "control",
      evaluator_id: "exec",
      evaluator_version: "1",
      denominator: 20,
      compilation_success_rate: 0.95,
      denotation_accuracy: 0.7,
    },
  ]),
  ["GET " + PATH + "quality_efficiency"]: answer("quality_efficiency", [{ arm_id: null, accuracy: 0.75, mean_cost_usd: 0.012 }]),
  ["GET " + PATH + "completeness_audit"]: answer("completeness_audit", [
    { run_id: "r-1", item_count: 20, expected_item_count: 20, acceptance_present: 1, incomplete: 0 },
    { run_id: "r-2", item_count: 12, acceptance_present: 0, incomplete: 1 },
  ]),
  ["GET " + PATH + "matched_arm_cases"]: answer("matched_arm_cases", [
    { pair_id: "p1", case_id: "case-7", control_outcome: "pass", result: "regressed" },
  ]),
};

const section = (name: string) => screen.getByRole("region", { name });

describe("the analysis screen", () => {
  it("loads every query, then shows each result with its context line and tables", async () => {
    const outcomes = deferred();
    const http = showAt("/experiments/analysis", { ...FULL, ["GET " + PATH + "outcome_counts"]: outcomes.answer });
    expect(await screen.findByText("Loading analysis…")).toBeInTheDocument();
    outcomes.resolve(
      jsonResponse(200, {
        queryId: "outcome_counts",
        ...context,
        filters: { evidenceClass: "diagnostic" },
        rows: [{ label: "pass", count: 0, successes: 0 }],
      }),
    );
    await screen.findByRole("heading", { name: "Pipeline outcomes" });
    expect(screen.queryByText("Loading analysis…")).toBeNull();
    // Seven queries without both arm ids, each with the starting suite filter.
    expect(http.requests.filter((r) => r.url.startsWith(PATH))).toHaveLength(7);
    expect(http.of("GET", PATH + "failure_pareto")[0]!.url).toBe(PATH + "failure_pareto?limit=200&suiteId=text-to-sql");

    expect(section("Pipeline outcomes")).toHaveTextContent(
      "Denominator: 40 · Exclusions: 2 · Taxonomy: coding-ladder@v1 · Evidence class: diagnostic · Query outcome_counts v2",
    );
    expect(section("Pipeline outcomes")).toHaveTextContent("0% match");
    expect(section("Failure Pareto")).toHaveTextContent("Evidence class: all classes");
    expect(within(section("Cohort scorecard")).getByText("cost").nextSibling).toHaveTextContent("0");
    const pareto = within(section("Failure Pareto")).getAllByRole("row");
    expect(pareto[1]).toHaveTextContent("wrong_result880.0%");
    expect(section("Candidate and reference query latency")).toHaveTextContent("120 / 180");
    expect(section("Candidate and reference query latency")).toHaveTextContent("90 / —");
    const version = within(section("Accuracy and compilation by compatible version")).getAllByRole("row")[1]!;
    expect(version).toHaveTextContent("exec v1");
    expect(version).toHaveTextContent("95.0%");
    expect(version).toHaveTextContent("70.0%");
    expect(section("Quality and resource use")).toHaveTextContent("unassigned75.0%0.012——");
    expect(section("Run completeness audit")).toHaveTextContent("Runs checked: 40 · Query completeness_audit v2");
    const audit = within(section("Run completeness audit")).getAllByRole("row");
    expect(audit[1]).toHaveTextContent("r-12020presentcomplete");
    expect(audit[2]).toHaveTextContent("r-212unknownmissingincomplete");
    expect(screen.queryByRole("heading", { name: "Matched arm results" })).toBeNull();
  });

  it("writes only the pareto counts and labels that fit, while every bar still drills and the table lists all", async () => {
    const failures = Array.from({ length: 200 }, (_, i) => ({ label: `failure_${i}`, count: 400 - i, cumulative_share: (i + 1) / 200 }));
    showAt("/experiments/analysis", { ...FULL, ["GET " + PATH + "failure_pareto"]: answer("failure_pareto", failures) });
    const chart = await screen.findByRole("img", { name: "Failure Pareto chart" });
    expect(within(chart).getAllByRole("button", { name: /^Failure bar: / })).toHaveLength(200);
    for (const y of ["202", null]) {
      // Counts stand at their bar's height, labels on one line; neither may run into the next.
      const texts = [...chart.querySelectorAll("text")].filter((text) =>
        y === null ? text.getAttribute("y") !== "202" : text.getAttribute("y") === y,
      );
      expect(texts.length).toBeGreaterThan(1);
      expect(texts.length).toBeLessThan(40);
      const boxes = texts.map((text) => ({ x: Number(text.getAttribute("x")), width: textWidth(text.textContent, 10) }));
      for (let i = 1; i < boxes.length; i += 1) expect(boxes[i]!.x).toBeGreaterThanOrEqual(boxes[i - 1]!.x + boxes[i - 1]!.width);
    }
    // The table holds all 200 rows (drawn as they come into view) under its header.
    expect(within(section("Failure Pareto")).getByRole("table")).toHaveAttribute("aria-rowcount", "201");
  });

  it("keeps windows of results at the 200-row cap and of a drill-down's 200 records; the last of each is there once scrolled to", async () => {
    const rows = (make: (i: number) => Record<string, unknown>) => Array.from({ length: 200 }, (_, i) => make(i));
    const records = rows((i) => ({ case_id: "case-" + i, run_id: "r-1", outcome: "pass", content_hash: "abcdef0123456789" }));
    showAt("/experiments/analysis", {
      ...FULL,
      ["GET " + PATH + "outcome_counts"]: answer(
        "outcome_counts",
        rows((i) => ({ label: "outcome_" + i, count: 1, successes: 1 })),
      ),
      ["GET " + PATH + "failure_pareto"]: answer(
        "failure_pareto",
        rows((i) => ({ label: "failure_" + i, count: 1, cumulative_share: (i + 1) / 200 })),
      ),
      ["GET " + PATH + "latency_by_case"]: answer(
        "latency_by_case",
        rows((i) => ({ label: "case-" + i, arm_id: "control", sample_count: 3, candidate_median_ms: 120, candidate_p95_ms: 180 })),
      ),
      ["GET " + PATH + "version_trends"]: answer(
        "version_trends",
        rows((i) => ({ dataset_version: "v" + i, arm_id: "control", denominator: 20 })),
      ),
      ["GET " + PATH + "matched_arm_cases"]: answer(
        "matched_arm_cases",
        rows((i) => ({ pair_id: "p1", case_id: "case-" + i, control_outcome: "pass", comparison_outcome: "fail", result: "regressed" })),
      ),
      ["GET " + PATH + "completeness_audit"]: answer(
        "completeness_audit",
        rows((i) => ({ run_id: "r-" + i, item_count: 20, expected_item_count: 20, acceptance_present: 1, incomplete: 0 })),
      ),
      ["GET " + PATH + "item_drilldown"]: { json: { rows: records } },
    });
    // Both arm ids bring the matched-arm query in.
    await userEvent.click(await screen.findByRole("button", { name: /Identity and date filters/ }));
    await userEvent.type(screen.getByRole("textbox", { name: "Control arm ID" }), "a");
    await userEvent.type(screen.getByRole("textbox", { name: "Comparison arm ID" }), "b");
    const table = (name: string) => within(section(name)).getByRole("table");
    for (const [list, last] of [
      [() => within(section("Pipeline outcomes")).getByRole("list", { name: "Outcomes" }), "outcome_1991100% match"],
      [() => table("Failure Pareto"), "failure_1991100.0%"],
      [() => table("Candidate and reference query latency"), "case-199control3120 / 180— / —"],
      [() => table("Accuracy and compilation by compatible version"), /^v199control/],
      [() => table("Matched arm results"), "p1case-199passfailregressed"],
      [() => table("Run completeness audit"), "r-1992020presentcomplete"],
    ] as [() => HTMLElement, string | RegExp][]) {
      await waitFor(() => expect(list()).toBeInTheDocument());
      expectWindowed(list(), 200, last);
    }
    await userEvent.click(within(section("Pipeline outcomes")).getByRole("button", { name: "outcome_199" }));
    expectWindowed(
      await within(screen.getByRole("region", { name: "Drill-down" })).findByRole("list", { name: "Records" }),
      200,
      "case-199 · run r-1 · pass · abcdef012345",
    );
  });

  it("shows the empty texts of results without rows", async () => {
    const routes = Object.fromEntries(Object.keys(FULL).map((key) => [key, answer(key.slice(("GET " + PATH).length), [])]));
    showAt("/experiments/analysis", routes);
    for (const text of [
      "No outcome records match these filters.",
      "No failures match these filters.",
      "No measured candidate/reference latency matches these filters.",
      "No compatible version groups match these filters.",
      "No resource summary matches these filters.",
      "No runs match these filters.",
    ])
      expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Cohort scorecard" })).toBeNull();
  });

  it("reruns on every filter edit; both arm ids add the matched-arm query without the arm filter", async () => {
    const http = showAt("/experiments/analysis", FULL);
    await screen.findByRole("heading", { name: "Pipeline outcomes" });
    await userEvent.click(screen.getByRole("button", { name: /Identity and date filters/ }));
    await userEvent.type(screen.getByRole("textbox", { name: "Arm ID" }), "a");
    await userEvent.type(screen.getByRole("textbox", { name: "Task class" }), " j");
    await userEvent.type(screen.getByRole("textbox", { name: "Control arm ID" }), "c");
    await screen.findByRole("heading", { name: "Pipeline outcomes" });
    expect(http.of("GET", PATH + "matched_arm_cases")).toHaveLength(0);
    await userEvent.type(screen.getByRole("textbox", { name: "Comparison arm ID" }), "d");
    await screen.findByRole("heading", { name: "Matched arm results" });
    expect(section("Matched arm results")).toHaveTextContent("p1case-7passmissingregressed");
    expect(http.of("GET", PATH + "matched_arm_cases")[0]!.url).toBe(
      PATH + "matched_arm_cases?limit=200&suiteId=text-to-sql&taskClass=+j&controlArmId=c&comparisonArmId=d",
    );
    expect(http.of("GET", PATH + "completeness_audit").at(-1)!.url).toBe(PATH + "completeness_audit?limit=200&suiteId=text-to-sql");
    expect(http.of("GET", PATH + "outcome_counts").at(-1)!.url).toBe(
      PATH + "outcome_counts?limit=200&suiteId=text-to-sql&armId=a&taskClass=+j",
    );
  });

  it("a failed query hides every result with its text until a run succeeds", async () => {
    showAt("/experiments/analysis", {
      ...FULL,
      ["GET " + PATH + "latency_by_case"]: [
        FULL["GET " + PATH + "latency_by_case"] as Answer,
        { status: 503, json: { error: "busy" } },
        FULL["GET " + PATH + "latency_by_case"] as Answer,
      ],
    });
    await screen.findByRole("heading", { name: "Pipeline outcomes" });
    await userEvent.click(screen.getByRole("button", { name: /Identity and date filters/ }));
    await userEvent.type(screen.getByRole("textbox", { name: "Run ID" }), "r");
    expect(await screen.findByRole("alert")).toHaveTextContent("Analysis query latency_by_case failed (503)");
    expect(screen.queryByRole("heading", { name: "Pipeline outcomes" })).toBeNull();
    await userEvent.type(screen.getByRole("textbox", { name: "Run ID" }), "2");
    await screen.findByRole("heading", { name: "Pipeline outcomes" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("drills down from a label, a bar and a keyed point; a failed drill-down keeps the records it had", async () => {
    const http = showAt("/experiments/analysis", {
      ...FULL,
      ["GET " + PATH + "item_drilldown"]: [
        { json: { rows: [{ record_id: 1, case_id: "case-7", run_id: "r-1", outcome: "wrong_result", content_hash: "abcdef0123456789" }] } },
        { status: 500, body: "" },
        { json: { rows: [] } },
      ],
    });
    await screen.findByRole("heading", { name: "Pipeline outcomes" });
    await userEvent.click(within(section("Pipeline outcomes")).getByRole("button", { name: "wrong_result" }));
    const drill = await screen.findByRole("region", { name: "Drill-down" });
    expect(drill).toHaveTextContent("Records: Outcome: wrong_result");
    expect(await within(drill).findByText("case-7 · run r-1 · wrong_result · abcdef012345")).toBeInTheDocument();
    expect(http.of("GET", PATH + "item_drilldown")[0]!.url).toBe(
      PATH + "item_drilldown?suiteId=text-to-sql&outcome=wrong_result&limit=200",
    );

    await userEvent.click(screen.getByRole("button", { name: "Failure bar: syntax_error" }));
    expect(await within(drill).findByRole("alert")).toHaveTextContent("Drill-down failed (500)");
    expect(drill).toHaveTextContent("Records: Failure: syntax_error");
    expect(within(drill).getByText("case-7 · run r-1 · wrong_result · abcdef012345")).toBeInTheDocument();

    screen.getByRole("button", { name: "Latency case: case-7" }).focus();
    await userEvent.keyboard("{Enter}");
    expect(await within(drill).findByText("No contributing item records.")).toBeInTheDocument();
    expect(within(drill).queryByRole("alert")).toBeNull();
    expect(http.of("GET", PATH + "item_drilldown")[2]!.url).toBe(
      PATH + "item_drilldown?suiteId=text-to-sql&caseId=case-7&armId=control&datasetHash=h1&limit=200",
    );

    await userEvent.click(within(drill).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Drill-down" })).toBeNull());
  });

  it("exports a result as CSV named by its query and version", async () => {
    showAt("/experiments/analysis", FULL);
    await screen.findByRole("heading", { name: "Failure Pareto" });
    await userEvent.click(screen.getByRole("button", { name: "Export CSV: Failure Pareto" }));
    await waitFor(() => expect(saved[0]?.text).not.toBe(""));
    expect(saved[0]!.name).toBe("failure_pareto-2.csv");
    expect(saved[0]!.type).toBe("text/csv");
    expect(saved[0]!.text.split("\n")[0]).toBe("query_id,query_version,filters_json,denominator,exclusions,label,count,cumulative_share");
    expect(saved[0]!.text.split("\n")[1]).toBe('failure_pareto,2,"{""suiteId"":""text-to-sql""}",40,2,wrong_result,8,0.8');
  });
});
