import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jsonResponse } from "../../../test/http";
import { expectWindowed } from "../../../test/windowing";
import { deferred, showAt } from "../../../test/experiments";

let saved: { name: string; blob: Blob }[] = [];
beforeEach(() => {
  saved = [];
  const blobs = new Map<string, Blob>();
  URL.createObjectURL = (blob: Blob) => {
    const url = "blob:test/" + blobs.size;
    blobs.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = () => {};
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    saved.push({ name: this.download, blob: blobs.get(this.href)! });
  });
});
afterEach(() => {
  vi.restoreAllMocks();
});

const REPORT = {
  id: "rep-7",
  repository: "warehouse-sql",
  generatedAt: "2026-12-14T09:30:00Z",
  evidenceFingerprint: "sha256:ab12",
  payload: {
    summary: "Qwen 14B vs DeepSeek on warehouse questions",
    charts: {
      outcomes: [
        { label: "compiled", count: 30 },
        { label: "failed", count: 6 },
      ],
      latency: [{ label: "median", candidate_median_ms: 950, reference_median_ms: null }],
      pareto: [{ label: "syntax", count: 4, cumulative_share: 0.67 }],
    },
    metrics: {
      reconciled: false,
      runItemReconciled: true,
      acceptanceStatus: "pending",
      unexpectedRunIds: ["run-9"],
      denominator: 36,
      nested: { a: 1 },
    },
    taxonomyVersion: "failures@2",
    caseSummaries: [{ caseId: "c1", question: "Revenue by month?" }],
    caseCount: 36,
    configuration: { model: "qwen2.5-14b", temperature: 0, seed: null },
    evidence: {
      records: [{ recordId: "r-1", caseId: "c1", outcome: "fail", failureClass: "syntax", contentHash: "h1" }],
      omittedRecords: 35,
      acceptanceRecord: { recordId: "acc-1", contentHash: "h9" },
    },
  },
};

const QUALIFIED = {
  id: "rep-8",
  repository: "warehouse-sql",
  payload: {
    metrics: { reconciled: true, qualifiedScore: true },
    charts: {
      outcomes: [{ label: "compiled", count: 1 }],
      scores: [{ arm: "arm-1", a: 0.8, b: 0.6 }],
      fails: [
        { cat: "join", n: 5, share: 0.625 },
        { cat: "other", n: "many" },
      ],
    },
    chartDefinitions: [
      { key: "fails", title: "Failures by category", kind: "pareto", labelField: "cat", primaryField: "n", secondaryField: "share" },
      { key: "scores", title: "Scores by arm", kind: "grouped-bars", labelField: "arm", primaryField: "a", secondaryField: "b" },
      { key: "none", title: "Empty chart", kind: "bar" },
      { key: "scores", title: "Round chart", kind: "donut" },
    ],
    questions: [{ caseId: "q1", question: "Top customers?" }],
    questionCount: 3,
  },
};

const many = (from: number, n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `rep-${from + i}`,
    repository: "r",
    payload: { summary: `Report ${from + i}`, metrics: { reconciled: true, qualifiedScore: true } },
  }));
const report = (title: string) => screen.getByRole("article", { name: title });

describe("the reports screen", () => {
  it("loads a page and shows each report with its state, charts, cases, configuration, evidence and metrics", async () => {
    const page = deferred();
    const http = showAt("/experiments/reports", { "GET /api/v1/experiments/reports": page.answer });
    expect(await screen.findByText("Loading experiment reports…")).toBeInTheDocument();
    page.resolve(jsonResponse(200, { reports: [REPORT, QUALIFIED], hasMore: false }));
    const first = await screen.findByRole("article", { name: "Qwen 14B vs DeepSeek on warehouse questions" });
    expect(http.of("GET", "/api/v1/experiments/reports")[0]!.url).toBe("/api/v1/experiments/reports?limit=50&offset=0");
    expect(first).toHaveTextContent("warehouse-sql · " + new Date("2026-12-14T09:30:00Z").toLocaleString());
    expect(within(first).getByRole("alert")).toHaveTextContent(
      "Incomplete or unreconciled · no qualified score.Run and item records reconcile; acceptance is pending.Unexpected runs: run-9.",
    );
    // Built-in charts with rows, each with its context line.
    const outcomes = within(first).getByRole("region", { name: "Pipeline outcomes" });
    expect(within(outcomes).getByLabelText("compiled: 30; failed: 6")).toBeInTheDocument();
    expect(outcomes).toHaveTextContent("Denominator: 36 · Exclusions: 0 · Taxonomy: failures@2 · Evidence class: unknown");
    const pareto = within(first).getByRole("region", { name: "Failure Pareto · 80% guide is descriptive only" });
    expect(pareto).toHaveTextContent("Count bars · cumulative share line");
    expect(within(pareto).queryByRole("table")).toBeNull();
    expect(within(first).getByRole("region", { name: "Candidate and reference median latency (ms)" })).toHaveTextContent("median950 / —");
    expect(first).toHaveTextContent("Cases · 36 total");
    expect(first).toHaveTextContent("c1: Revenue by month?");
    expect(first).toHaveTextContent("Showing the first 1 cases.");

    await userEvent.click(within(first).getByRole("button", { name: "Frozen configuration and runtime identity" }));
    expect(within(first).getByText("temperature").nextSibling).toHaveTextContent("0");
    expect(within(first).getByText("seed").nextSibling).toHaveTextContent("—");
    await userEvent.click(within(first).getByRole("button", { name: "Item evidence · 1 record(s)" }));
    expect(first).toHaveTextContent("c1: fail (syntax) · record r-1 · h1");
    expect(first).toHaveTextContent("35 additional records are included in SQL provenance.");
    expect(first).toHaveTextContent("Acceptance SQL record: acc-1 · h9");
    const metrics = within(first).getByLabelText("Metrics");
    expect(within(metrics).getByText("nested").nextSibling).toHaveTextContent('{"a":1}');
    expect(first).toHaveTextContent("Evidence: sha256:ab12");

    // A qualified report has neither banner nor notice; its definitions replace the built-in charts.
    const second = report("rep-8");
    expect(within(second).queryByRole("alert")).toBeNull();
    expect(second).not.toHaveTextContent("no qualified score");
    expect(within(second).queryByRole("region", { name: "Pipeline outcomes" })).toBeNull();
    expect(within(second).getByRole("region", { name: "Scores by arm" })).not.toHaveTextContent("No rows for this chart.");
    expect(within(second).getByRole("img", { name: "arm-1: 0.8 / 0.6" })).toBeInTheDocument();
    const fails = within(second).getByRole("region", { name: "Failures by category" });
    expect(
      within(fails)
        .getAllByRole("row")
        .map((row) => row.textContent),
    ).toEqual(["Failure categoryCountCumulative share", "join562.5%", "other——"]);
    expect(within(second).getByRole("region", { name: "Empty chart" })).toHaveTextContent("No rows for this chart.");
    expect(within(second).getByRole("region", { name: "Round chart" })).toHaveTextContent("No rows for this chart.");
    expect(second).toHaveTextContent("Questions · 3 total");
    expect(second).toHaveTextContent("q1: Top customers?");
    // Two pagers while there are reports.
    expect(screen.getAllByRole("navigation", { name: "Report pages" })).toHaveLength(2);
  });

  it("keeps windows of a report's thousand cases and thousand item records; the last of each is there once scrolled to", async () => {
    const caseSummaries = Array.from({ length: 1000 }, (_, i) => ({ caseId: "c" + i, question: "Question " + i + "?" }));
    const records = Array.from({ length: 1000 }, (_, i) => ({
      recordId: "r-" + i,
      caseId: "c" + i,
      outcome: "pass",
      contentHash: "h" + i,
    }));
    const long = {
      id: "rep-long",
      payload: { summary: "Long report", metrics: { reconciled: true, qualifiedScore: true }, caseSummaries, evidence: { records } },
    };
    showAt("/experiments/reports", { "GET /api/v1/experiments/reports": { json: { reports: [long], hasMore: false } } });
    const shown = await screen.findByRole("article", { name: "Long report" });
    const cases = within(shown).getByRole("list", { name: "Cases · 1000 total" });
    expectWindowed(cases, 1000, "c999: Question 999?");
    expect(cases.querySelector("li[aria-posinset='1000']")).toHaveAttribute("value", "1000");
    await userEvent.click(within(shown).getByRole("button", { name: "Item evidence · 1000 record(s)" }));
    expectWindowed(within(shown).getByRole("list", { name: "Item evidence" }), 1000, "c999: pass · record r-999 · h999");
  });

  it("pages with hasMore, and an empty later page shows one pager", async () => {
    const http = showAt("/experiments/reports", {
      "GET /api/v1/experiments/reports": [
        { json: { reports: many(1, 50), hasMore: true } },
        { json: { reports: [], hasMore: false } },
        { json: { reports: many(1, 50), hasMore: true } },
      ],
    });
    await screen.findByRole("article", { name: "Report 1" });
    // Drawn a few at a time, every report of the page in the end.
    await screen.findByRole("article", { name: "Report 50" });
    expect(screen.getAllByRole("article")).toHaveLength(50);
    const [top] = screen.getAllByRole("navigation", { name: "Report pages" });
    expect(top).toHaveTextContent("Reports 1–50");
    expect(within(top!).getByRole("button", { name: "Previous" })).toBeDisabled();
    await userEvent.click(within(top!).getByRole("button", { name: "Next" }));
    expect(await screen.findByText("No reports on this page.")).toBeInTheDocument();
    expect(screen.getAllByRole("navigation", { name: "Report pages" })).toHaveLength(1);
    const pager = screen.getByRole("navigation", { name: "Report pages" });
    expect(pager).toHaveTextContent("No reports on this page");
    expect(within(pager).getByRole("button", { name: "Next" })).toBeDisabled();
    await userEvent.click(within(pager).getByRole("button", { name: "Previous" }));
    await screen.findByRole("article", { name: "Report 1" });
    expect(http.of("GET", "/api/v1/experiments/reports").map((r) => new URL(r.url, "http://x").searchParams.get("offset"))).toEqual([
      "0",
      "50",
      "0",
    ]);
  });

  it("shows an empty first page, and a failed page in place of the reports", async () => {
    showAt("/experiments/reports", { "GET /api/v1/experiments/reports": { json: { reports: [], hasMore: false } } });
    expect(await screen.findByText("No SQL-backed experiment reports yet.")).toBeInTheDocument();
    cleanup();
    const cases: [{ status: number; json?: unknown; body?: string }, string][] = [
      [{ status: 503, json: { error: "warehouse locked" } }, "Could not load reports (503)"],
      [{ status: 200, json: { items: [] } }, "Could not load reports (200)"],
    ];
    for (const [answer, text] of cases) {
      showAt("/experiments/reports", { "GET /api/v1/experiments/reports": answer });
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(screen.getByRole("heading", { level: 1, name: "Experiment reports" })).toBeInTheDocument();
      expect(screen.queryByRole("navigation", { name: "Report pages" })).toBeNull();
      cleanup();
    }
  });

  it("downloads a report's PDF through the API fetch and saves it as {id}.pdf; a refused one shows HTTP {status}", async () => {
    const pdf = "%PDF-1.4\n%%EOF\n";
    const http = showAt("/experiments/reports", {
      "GET /api/v1/experiments/reports": { json: { reports: [{ ...QUALIFIED, id: "rep/8" }, REPORT], hasMore: false } },
      "GET /api/v1/experiments/reports/rep%2F8.pdf": () =>
        new Response(pdf, { status: 200, headers: { "content-type": "application/pdf" } }),
      "GET /api/v1/experiments/reports/rep-7.pdf": { status: 401, json: { error: "unauthorized" } },
    });
    const second = await screen.findByRole("article", { name: "Qwen 14B vs DeepSeek on warehouse questions" });
    await userEvent.click(within(report("rep/8")).getByRole("button", { name: "Download PDF" }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0]!.name).toBe("rep/8.pdf");
    expect(await saved[0]!.blob.text()).toBe(pdf);
    expect(http.of("GET", "/api/v1/experiments/reports/rep%2F8.pdf")[0]!.init?.cache).toBe("no-store");

    await userEvent.click(within(second).getByRole("button", { name: "Download PDF" }));
    expect(await within(second).findByText("HTTP 401")).toBeInTheDocument();
    expect(saved).toHaveLength(1);
  });
});
