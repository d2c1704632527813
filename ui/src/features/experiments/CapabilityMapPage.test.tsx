import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { expectWindowed, letBoxesScroll } from "../../test/windowing";
import { cellTexts, deferred, showAt } from "../../test/experiments";

const CELLS = [
  { model: "org/fast-7b", domain: "code", contextDepth: "short", vramTier: "24GB", passRate: 0.75, avgDurationMs: 100, n: 4 },
  { model: "org/big-70b", domain: "code", contextDepth: "short", vramTier: "24GB", passRate: 0.996, avgDurationMs: 400, n: 90 },
  { model: "tiny", domain: "code", contextDepth: "short", vramTier: "24GB", passRate: 0.5, avgDurationMs: 25, n: 9 },
  { model: "org/big-70b", domain: "reason", contextDepth: "long", vramTier: "24GB", passRate: 0, n: 3 },
  { model: "tiny", domain: "reason", contextDepth: "long", vramTier: "24GB", passRate: "bad", avgDurationMs: 0, n: 1 },
  { model: "tiny", domain: "reason", contextDepth: "long", vramTier: "12GB", passRate: 0.8, avgDurationMs: 900, n: 2 },
];
const MAP = { cells: CELLS, localTier: "24GB", runCount: 14 };

// A coverage family, with a row per model as [model, status, samples].
const coverageFamily = (domain: string, contextDepth: string, gaps: number, rows: [string, string, number?][]) => ({
  domain,
  contextDepth,
  gaps,
  rows: rows.map(([modelId, status, n]) => ({ modelId, status, n })),
});

const COVERAGE = {
  families: [
    coverageFamily("code", "short", 1, [
      ["a", "measured", 12],
      ["b", "under-sampled", 3],
    ]),
    coverageFamily("code", "long", 2, [
      ["c", "missing", 0],
      ["d", "under-sampled", 2],
    ]),
    coverageFamily("tools", "short", 2, [
      ["a", "missing"],
      ["d", "measured", 30],
    ]),
  ],
  openCells: 5,
  vramTier: "24GB",
  minSamples: 10,
  unmeasuredModels: [{ modelId: "granite:8b" }, { modelId: "cloud/x" }],
};
const PRUNE = {
  dominated: [
    {
      model: "b",
      dominatedBy: "a",
      evidenceCells: [{ domain: "code", contextDepth: "short", vramTier: "24GB", passRate: 0.625, byPassRate: 0.8449 }],
    },
  ],
};
const LEADERBOARD = {
  groups: [
    {
      domain: "code",
      contextDepth: "short",
      vramTier: "24GB",
      rows: [
        { rank: 1, model: "org/fast-7b", passRate: 0.9, avgDurationMs: 1000, n: 20, regressions: 0 },
        { rank: 2, model: "org/slow-70b", passRate: 0.004, avgDurationMs: 3500, n: 12, regressions: 2 },
        { rank: 3, model: "mid", passRate: 0.5, avgDurationMs: 2000, n: 8 },
        { rank: 4, model: "odd", passRate: "x", n: 1 },
      ],
    },
  ],
};

const routes = (extra = {}) => ({
  "GET /api/capability-map": { json: MAP },
  "GET /api/coverage": { json: COVERAGE },
  "GET /api/prune": { json: PRUNE },
  "GET /api/leaderboard": { json: LEADERBOARD },
  ...extra,
});

describe("the capability map", () => {
  it("shows the tiles, the heatmap with hover details, and the latency scatter per family", async () => {
    const map = deferred();
    const http = showAt("/capability-map", routes({ "GET /api/capability-map": map.answer }));
    expect(await screen.findByRole("link", { name: "Capability" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Capability Map");
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    map.resolve(new Response(JSON.stringify(MAP)));

    const tiles = await screen.findByText("Models measured");
    const tileText = tiles.closest(".experiments__tiles")!.textContent;
    expect(tileText).toContain("3Models measured");
    expect(tileText).toContain("3Task familieslocal tier 24GB");
    expect(tileText).toContain("6Measured cells3 clear the floor");
    expect(tileText).toContain("14Benchmark runs");

    const heatmap = screen.getByRole("table", { name: "Pass-rate heatmap" });
    const rows = within(heatmap).getAllByRole("row").slice(1);
    expect(rows.map((row) => within(row).getByRole("rowheader").textContent)).toEqual(["big-70b", "fast-7b", "tiny"]);
    expect(rows.map(cellTexts)).toEqual([
      ["100%n=90", "—", "0%n=3"],
      ["75.0%n=4", "—", "—"],
      ["50.0%n=9", "80.0%n=2", "0%n=1"],
    ]);
    await userEvent.hover(within(rows[1]!).getAllByRole("cell")[0]!);
    expect(screen.getByText("fast-7b · code · short · 75.0% · 100ms · n=4")).toBeInTheDocument();
    expect(screen.getByLabelText("Pass-rate scale")).toHaveTextContent("0%100%");

    const chips = screen.getByRole("group", { name: "Task family" });
    // Families that differ only in their tier are told apart by it.
    expect(
      within(chips)
        .getAllByRole("button")
        .map((chip) => [chip.textContent, chip.getAttribute("aria-pressed")]),
    ).toEqual([
      ["code·short", "true"],
      ["reason·long · 12GB", "false"],
      ["reason·long · 24GB", "false"],
    ]);
    const scatter = screen.getByRole("img", { name: "Latency against pass rate for code·short" });
    expect(scatter.querySelectorAll("circle")).toHaveLength(4);
    expect(scatter.querySelector("[data-crowned] text")).toHaveTextContent("fast-7b");
    expect(scatter).toHaveTextContent("floor 70%");
    await userEvent.click(within(chips).getByRole("button", { name: "reason·long · 24GB" }));
    expect(screen.getByText("No latency data for this family.")).toBeInTheDocument();
    await userEvent.click(within(chips).getByRole("button", { name: "reason·long · 12GB" }));
    expect(
      screen.getByRole("img", { name: "Latency against pass rate for reason·long · 12GB" }).querySelector("[data-crowned] text"),
    ).toHaveTextContent("tiny");
    // The collapsed sections ask for nothing.
    expect(http.of("GET", "/api/coverage")).toHaveLength(0);
    expect(http.of("GET", "/api/leaderboard")).toHaveLength(0);
  });

  it("shows the empty text without cells and a load failure in the red box", async () => {
    showAt(
      "/capability-map",
      routes({
        "GET /api/capability-map": [
          { json: { cells: [] } },
          { status: 500, json: { error: "map store locked" } },
          { json: { runCount: 3 } },
        ],
      }),
    );
    expect(await screen.findByText("No measured cells yet. Seed with corvane eval or corvane intake --run.")).toBeInTheDocument();
    for (const text of ["map store locked", "Failed to load the capability map"]) {
      await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
      await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(text));
      expect(screen.getByText("No measured cells yet. Seed with corvane eval or corvane intake --run.")).toBeInTheDocument();
    }
  });
});

describe("coverage and prune", () => {
  it("opens on /coverage with the ring, the grid, the unmeasured and the dominated models", async () => {
    showAt("/coverage", routes());
    expect(await screen.findByRole("link", { name: "Capability" })).toHaveAttribute("aria-current", "page");
    const toggle = screen.getByRole("button", { name: /^Coverage and sample quality/ });
    expect(toggle).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("button", { name: /^Ranked model results/ })).toHaveAttribute("aria-expanded", "false");

    expect(await screen.findByRole("img", { name: "58% measured, 7/12 cells" })).toHaveTextContent("58%");
    expect(screen.getByText("7/12 cells")).toBeInTheDocument();
    const tiles = screen.getByText("open cells").closest(".experiments__tiles")!;
    expect(tiles.textContent).toBe("7measured5open cells3familiestier 24GBmin 10 samples");

    const grid = screen.getByRole("table", { name: "Coverage grid" });
    expect(
      within(grid)
        .getAllByRole("columnheader")
        .slice(1)
        .map((head) => head.textContent),
    ).toEqual(["codeshort1 gap", "codelong2 gaps", "toolsshort2 gaps"]);
    const marks = within(grid)
      .getAllByRole("row")
      .slice(1)
      .map((row) => [within(row).getByRole("rowheader").textContent, ...cellTexts(row)]);
    expect(marks).toEqual([
      ["a", "✓n=12", "·", "·"],
      ["b", "~n=3", "·", "·"],
      ["c", "·", "·", "·"],
      ["d", "·", "~n=2", "✓n=30"],
    ]);

    expect(screen.getByRole("heading", { name: "Unmeasured models (2)" })).toBeInTheDocument();
    expect(screen.getByText("granite:8b")).toBeInTheDocument();
    // The prune reply arrives on its own, after the coverage or before it.
    const dominated = await screen.findByRole("region", { name: "Strictly dominated (1)" });
    expect(within(dominated).getByText("b").tagName).toBe("S");
    expect(dominated).toHaveTextContent("b dominated by a");
    expect(dominated).toHaveTextContent("code·short·24GB: 63% vs 84%");
    expect(dominated).toHaveTextContent("Advisory — these never win any measured cell.");
  });

  it("treats a refused prune reply as no dominated models and a refused coverage reply as a failure", async () => {
    showAt("/coverage", routes({ "GET /api/prune": { status: 500, json: { error: "prune failed" } } }));
    await screen.findByText("7/12 cells");
    expect(screen.queryByText(/Strictly dominated/)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    cleanup();

    const cases: [unknown, string][] = [
      [{ status: 503, json: {} }, "HTTP 503"],
      [{ json: { openCells: 2 } }, "Failed to load coverage"],
      [{ json: { families: [], openCells: 0 } }, "No coverage data yet. Seed the map with corvane eval."],
      [{ json: { families: [{ domain: "d", contextDepth: "c", gaps: 0, rows: [] }], openCells: 0 } }, "0/0 cells"],
    ];
    for (const [answer, text] of cases) {
      showAt("/coverage", routes({ "GET /api/coverage": answer }));
      expect(await screen.findByText(text, { exact: false })).toBeInTheDocument();
      cleanup();
    }
  });
});

describe("ranked results", () => {
  it("opens on /leaderboard with medals, bars, speed ratios and regressions", async () => {
    showAt("/leaderboard", routes());
    const group = await screen.findByRole("region", { name: "code · short · VRAM 24GB" });
    expect(group).toHaveTextContent("4 models");
    const rows = within(group).getAllByRole("row").map(cellTexts);
    expect(rows).toEqual([
      ["🥇", "fast-7b", "90.0%", "1.0s", "fastest", "n=20", ""],
      ["🥈", "slow-70b", "0.4%", "3.5s", "3.5×", "n=12", "⚠2"],
      ["🥉", "mid", "50.0%", "2.0s", "2.0×", "n=8", ""],
      ["4", "odd", "0%", "—", "fastest", "n=1", ""],
    ]);
    const ratio = within(group).getByText("3.5×");
    expect(ratio).toHaveClass("experiments__ratio--slow");
    const bars = group.querySelectorAll<HTMLElement>(".experiments__bar");
    expect([...bars].map((bar) => bar.style.width)).toEqual(["90%", "8%", "50%", "8%"]);
  });

  it("shows the empty text and a failure", async () => {
    showAt("/leaderboard", routes({ "GET /api/leaderboard": [{ json: { groups: [] } }, { status: 500, body: "" }] }));
    expect(await screen.findByText("No benchmark data yet. Seed with corvane eval {tasks} --models ….")).toBeInTheDocument();
    const section = screen.getByRole("region", { name: "Ranked model results" });
    await userEvent.click(within(section).getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("HTTP 500"));
  });
});

describe("a thousand models", () => {
  const models = Array.from({ length: 1000 }, (_, i) => "model-" + i);
  const cell = (model: string) => ({
    model,
    domain: "code",
    contextDepth: "short",
    vramTier: "24GB",
    passRate: 0.5,
    avgDurationMs: 10,
    n: 4,
  });
  const family = coverageFamily(
    "code",
    "short",
    0,
    models.map((modelId) => [modelId, "measured", 4]),
  );
  const many = routes({
    "GET /api/capability-map": { json: { cells: models.map(cell), localTier: "24GB", runCount: 1 } },
    "GET /api/coverage": {
      json: { ...COVERAGE, families: [family], unmeasuredModels: models.map((modelId) => ({ modelId: "idle-" + modelId })) },
    },
    "GET /api/prune": { json: { dominated: models.map((model) => ({ model, dominatedBy: "model-0", evidenceCells: [] })) } },
    "GET /api/leaderboard": {
      json: {
        groups: [
          {
            domain: "code",
            contextDepth: "short",
            vramTier: "24GB",
            rows: models.map((model, i) => ({ rank: i + 1, model, passRate: 0.5, n: 4 })),
          },
        ],
      },
    },
  });

  it.each([
    ["the heatmap", "/capability-map", "table", "Pass-rate heatmap", /^model-999/],
    ["the coverage grid", "/coverage", "table", "Coverage grid", /^model-999/],
    ["the unmeasured models", "/coverage", "list", "Unmeasured models", "idle-model-999"],
    ["the dominated models", "/coverage", "list", "Strictly dominated models", /^model-999 dominated by model-0/],
  ] as const)("keeps a window of %s; the last is there once scrolled to", async (_name, path, role, name, last) => {
    const undo = letBoxesScroll();
    try {
      showAt(path, many);
      expectWindowed(await screen.findByRole(role, { name }), 1000, last);
    } finally {
      undo();
    }
  });

  it("keeps a window of a leaderboard group", async () => {
    const undo = letBoxesScroll();
    try {
      showAt("/leaderboard", many);
      const group = await screen.findByRole("region", { name: "code · short · VRAM 24GB" });
      expectWindowed(within(group).getByRole("table"), 1000, /model-999/);
    } finally {
      undo();
    }
  });
});
