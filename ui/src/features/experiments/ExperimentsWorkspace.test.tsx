import { cleanup, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { EXPERIMENTS_TABS } from "./ExperimentsWorkspace";
import { showAt } from "../../test/experiments";

const QUIET = {
  "GET /api/evals": { json: [] },
  "GET /api/admin/benchmark/history": { json: [] },
  "GET /api/admin/models": { json: { models: [] } },
  "GET /api/admin/benchmark/suites": { json: { suites: [] } },
  "GET /api/capability-map": { json: { cells: [] } },
  "GET /api/coverage": { json: { families: [] } },
  "GET /api/prune": { json: { dominated: [] } },
  "GET /api/leaderboard": { json: { groups: [] } },
  "GET /api/board/leaderboard": { json: { configured: false } },
  "GET /api/board/accounts": { json: { accounts: [] } },
};

const current = () => screen.getByRole("navigation", { name: "Experiments workspace" }).querySelector('[aria-current="page"]')?.textContent;

describe("the experiments workspace", () => {
  it("lists its tabs in order and shows each path's page inside the frame", async () => {
    const cases: [string, string, string][] = [
      ["/eval", "Evaluations", "Evals"],
      ["/benchmark", "Benchmarks", "Benchmark"],
      ["/capability-map", "Capability", "Capability Map"],
      ["/coverage", "Capability", "Capability Map"],
      ["/leaderboard", "Capability", "Capability Map"],
      ["/evidence", "Evidence", "Evidence"],
      ["/experiments/analysis", "Analysis", "SQL analysis"],
      ["/experiments/cohorts", "Author cohorts", "Create an experiment cohort"],
      ["/experiments/schedule", "Schedule", "Schedule"],
      ["/experiments/summaries", "Summaries", "Summaries"],
      ["/experiments/reports", "Reports", "Experiment reports"],
      ["/board", "Community", "Community Board"],
      // Any other path of the workspace shows the evaluations.
      ["/experiments/unknown", "", "Evals"],
    ];
    for (const [path, tab, heading] of cases) {
      showAt(path, QUIET);
      expect(await screen.findByRole("heading", { level: 1, name: heading }), path).toBeInTheDocument();
      const strip = screen.getByRole("navigation", { name: "Experiments workspace" });
      expect(
        within(strip)
          .getAllByRole("link")
          .map((link) => link.textContent),
        path,
      ).toEqual([
        "Evaluations",
        "Benchmarks",
        "Capability",
        "Evidence",
        "Analysis",
        "Author cohorts",
        "Schedule",
        "Summaries",
        "Reports",
        "Community",
      ]);
      expect(current() ?? "", path).toBe(tab);
      cleanup();
    }
    expect(EXPERIMENTS_TABS.map((tab) => tab.to)).toEqual([
      "/eval",
      "/benchmark",
      "/capability-map",
      "/evidence",
      "/experiments/analysis",
      "/experiments/cohorts",
      "/experiments/schedule",
      "/experiments/summaries",
      "/experiments/reports",
      "/board",
    ]);
  });
});

describe("the experiments landing page", () => {
  it("shows its title, description and groups, each link leading to its screen", async () => {
    showAt("/experiments", QUIET);
    expect(await screen.findByRole("heading", { level: 1, name: "Experiments" })).toBeInTheDocument();
    expect(
      screen.getByText("Evaluate workflows and models, inspect evidence, and compare results from one workspace."),
    ).toBeInTheDocument();
    // The landing page sits outside the workspace frame.
    expect(screen.queryByRole("navigation", { name: "Experiments workspace" })).toBeNull();
    const links = (group: string) =>
      within(screen.getByRole("navigation", { name: group }))
        .getAllByRole("link")
        .map((link) => [link.textContent, link.getAttribute("href")]);
    expect(links("Evaluate")).toEqual([
      ["Evaluations", "/eval"],
      ["SQL analysis", "/experiments/analysis"],
      ["Author cohorts", "/experiments/cohorts"],
      ["Schedule experiments", "/experiments/schedule"],
      ["Daily and experiment summaries", "/experiments/summaries"],
      ["Experiment reports", "/experiments/reports"],
      ["Benchmarks", "/benchmark"],
      ["Coverage", "/coverage"],
      ["Capability map", "/capability-map"],
    ]);
    expect(links("Review results")).toEqual([
      ["Evidence", "/evidence"],
      ["Leaderboard", "/leaderboard"],
      ["Community board", "/board"],
    ]);
    expect(screen.getByText("Trace results to their supporting evidence and compare measured outcomes.")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("link", { name: "Coverage" }));
    expect(await screen.findByRole("heading", { name: "Coverage" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /^Coverage and sample quality/ })).toHaveAttribute("aria-expanded", "true");
  });
});
