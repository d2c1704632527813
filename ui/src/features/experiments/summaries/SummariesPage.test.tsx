import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jsonResponse } from "../../../test/http";
import { expectWindowed } from "../../../test/windowing";
import { deferred, showAt } from "../../../test/experiments";

let saved: string[] = [];
beforeEach(() => {
  saved = [];
  URL.createObjectURL = () => "blob:test/1";
  URL.revokeObjectURL = () => {};
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    saved.push(this.download);
  });
});
afterEach(() => {
  vi.restoreAllMocks();
});

const INDEX = {
  days: ["2026-12-15", "2026-12-14"],
  comparisons: [{ id: "cmp 1", label: "Qwen vs DeepSeek" }, { label: "no id" }],
  experiments: [
    { cohortId: "cohort-a", accepted: 9, items: 10, isBaseline: true, contaminated: 2 },
    { cohortId: "cohort-b", accepted: 3, items: 10, isBaseline: false, contaminated: 0 },
  ],
};

const DAILY = {
  report: {
    title: "Daily summary · 2026-12-15",
    facts: [["Runs", 14], ["Accepted", "11"], "junk", [{ odd: 1 }, true]],
    needsOwner: ["Review cohort-b contamination"],
    tables: [
      {
        title: "Arms",
        columns: ["Arm", "Pass rate"],
        rows: [
          ["arm-1", 0.82],
          ["arm-2", null],
        ],
      },
    ],
  },
};

describe("the summaries screen", () => {
  it("loads the index, opens the first day, and shows its facts, owner items and tables", async () => {
    const index = deferred();
    const http = showAt("/experiments/summaries", {
      "GET /api/v1/schedule/reports": index.answer,
      "GET /api/v1/schedule/reports/daily/2026-12-15": { json: DAILY },
    });
    expect(await screen.findByText("Loading summaries…")).toBeInTheDocument();
    index.resolve(jsonResponse(200, INDEX));
    const report = await screen.findByRole("article", { name: "Daily summary · 2026-12-15" });
    expect(screen.getByRole("button", { name: "2026-12-15" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "2026-12-14" })).toHaveAttribute("aria-pressed", "false");
    expect(
      within(screen.getByRole("group", { name: "Comparisons" }))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Qwen vs DeepSeek"]);
    expect([...report.querySelectorAll("dt")].map((dt) => dt.textContent + "=" + dt.nextSibling?.textContent)).toEqual([
      "Runs=14",
      "Accepted=11",
      '{"odd":1}=true',
    ]);
    expect(within(report).getByRole("note", { name: "Needs you" })).toHaveTextContent("Review cohort-b contamination");
    const table = within(report).getByRole("table", { name: "Arms" });
    expect(
      within(table)
        .getAllByRole("row")
        .map((row) => row.textContent),
    ).toEqual(["ArmPass rate", "arm-10.82", "arm-2"]);
    expect(http.of("GET", "/api/v1/schedule/reports/daily/2026-12-15")[0]!.init?.cache).toBe("no-store");

    await userEvent.click(screen.getByRole("button", { name: "Experiments (2)" }));
    expect(screen.getByRole("button", { name: "cohort-a (9/10, baseline, 2 flagged)" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "cohort-b (3/10)" })).toBeInTheDocument();
  });

  it("keeps a window of a summary table's thousand rows under its caption; the last is there once scrolled to", async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ["item-" + i, i % 2 === 0 ? "pass" : "fail"]);
    showAt("/experiments/summaries", {
      "GET /api/v1/schedule/reports": { json: INDEX },
      "GET /api/v1/schedule/reports/daily/2026-12-15": {
        json: { report: { title: "Daily", facts: [], needsOwner: [], tables: [{ title: "Items", columns: ["Item", "Outcome"], rows }] } },
      },
    });
    const report = await screen.findByRole("article", { name: "Daily" });
    expectWindowed(within(report).getByRole("table", { name: "Items" }), 1000, "item-999fail");
  });

  it("shows a failed report in the report area only, and the next selection clears it", async () => {
    const comparison = deferred();
    const http = showAt("/experiments/summaries", {
      "GET /api/v1/schedule/reports": { json: INDEX },
      "GET /api/v1/schedule/reports/daily/2026-12-15": { status: 500, json: { error: "summary store busy" } },
      "GET /api/v1/schedule/reports/daily/2026-12-14": { status: 404, json: {} },
      "GET /api/v1/schedule/reports/comparison/cmp%201": comparison.answer,
      "GET /api/v1/schedule/reports/experiment/cohort-a": { json: { title: "no report key" } },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("summary store busy");
    expect(screen.getByRole("group", { name: "Days" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "2026-12-14" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load report (404)");

    await userEvent.click(screen.getByRole("button", { name: "Qwen vs DeepSeek" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Loading report…")).toBeInTheDocument();
    comparison.resolve(jsonResponse(200, { report: { title: "Qwen vs DeepSeek", facts: [], needsOwner: [], tables: [] } }));
    const report = await screen.findByRole("article", { name: "Qwen vs DeepSeek" });
    expect(within(report).queryByRole("note")).toBeNull();
    expect(screen.getByRole("button", { name: "Qwen vs DeepSeek" })).toHaveAttribute("aria-pressed", "true");

    await userEvent.click(screen.getByRole("button", { name: "Experiments (2)" }));
    await userEvent.click(screen.getByRole("button", { name: "cohort-a (9/10, baseline, 2 flagged)" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load report (200)");
    expect(http.of("GET", "/api/v1/schedule/reports")).toHaveLength(1);
  });

  it("replaces the page with a failed index; an index without days opens nothing", async () => {
    showAt("/experiments/summaries", { "GET /api/v1/schedule/reports": { status: 502, json: { error: "gateway" } } });
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load summaries (502)");
    expect(screen.queryByRole("group", { name: "Days" })).toBeNull();
    cleanup();

    const http = showAt("/experiments/summaries", { "GET /api/v1/schedule/reports": { json: { comparisons: [], experiments: [] } } });
    expect(await screen.findByRole("button", { name: "Experiments (0)" })).toBeInTheDocument();
    expect(screen.queryByRole("article")).toBeNull();
    expect(http.requests).toHaveLength(1);
  });

  it("downloads the shown summary's PDF as {id}.pdf; a refused download shows HTTP {status}", async () => {
    const http = showAt("/experiments/summaries", {
      "GET /api/v1/schedule/reports": { json: INDEX },
      "GET /api/v1/schedule/reports/daily/2026-12-15": { json: DAILY },
      "GET /api/v1/schedule/reports/daily/2026-12-15.pdf": [() => new Response("%PDF-1.4\n", { status: 200 }), { status: 503, json: {} }],
    });
    const report = await screen.findByRole("article", { name: "Daily summary · 2026-12-15" });
    await userEvent.click(within(report).getByRole("button", { name: "Download PDF" }));
    await waitFor(() => expect(saved).toEqual(["2026-12-15.pdf"]));
    await userEvent.click(within(report).getByRole("button", { name: "Download PDF" }));
    expect(await within(report).findByRole("alert")).toHaveTextContent("HTTP 503");
    expect(saved).toHaveLength(1);
    expect(http.of("GET", "/api/v1/schedule/reports/daily/2026-12-15.pdf")).toHaveLength(2);
  });
});
