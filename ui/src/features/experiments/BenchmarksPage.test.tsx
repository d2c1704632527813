import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { expectWindowed } from "../../test/windowing";
import { deferred, showAt } from "../../test/experiments";

const MODELS = {
  models: [
    "qwen3:32b",
    { id: "org/coder:q4", provider: "ollama" },
    { id: "claude-x", provider: "anthropic" },
    { id: "fast-one", provider: "router", tags: ["cloud"] },
    { id: 5 },
  ],
};
const SUITES = { suites: [{ id: "core", taskCount: 42 }, { id: "long" }, { taskCount: 3 }] };
const HISTORY = [
  {
    id: "b-1",
    name: "core · 2 models",
    status: "completed",
    suiteId: "core",
    suiteVersion: "2026.12",
    score: 0.84,
    taskCount: 48,
    createdAt: "2026-12-09T08:12:00Z",
  },
  { id: "b-2", status: "running", suiteId: "built-in" },
];

const runCards = () => within(screen.getByRole("list", { name: "Benchmark runs" })).getAllByRole("listitem");

describe("the benchmarks screen", () => {
  it("keeps a window of a thousand models in the picker, the last one there once scrolled to", async () => {
    const models = Array.from({ length: 1000 }, (_, i) => ({ id: "claude-" + i, provider: "anthropic" }));
    showAt("/benchmark", {
      "GET /api/admin/benchmark/history": { json: [] },
      "GET /api/admin/models": { json: { models } },
      "GET /api/admin/benchmark/suites": { json: SUITES },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Models (0 selected)" }));
    expectWindowed(screen.getByRole("list", { name: "Cloud (Paid — opt-in)" }), 1000, "claude-999 (anthropic)");
  });

  it("shows the history, picks the local models and the first suite, and starts a run that reloads the history", async () => {
    const started = deferred();
    const http = showAt("/benchmark", {
      "GET /api/admin/benchmark/history": [
        { json: HISTORY },
        { json: { runs: [{ id: "b-3", name: "new run", status: "running" }, ...HISTORY] } },
      ],
      "GET /api/admin/models": { json: MODELS },
      "GET /api/admin/benchmark/suites": { json: SUITES },
      "POST /api/admin/benchmark/run": started.answer,
    });
    await screen.findByRole("list", { name: "Benchmark runs" });
    const [first, second] = runCards();
    for (const text of ["core · 2 models", "completed", "Suite: core@2026.12", "Score: 84.0%", "Tasks: 48"])
      expect(first).toHaveTextContent(text);
    expect(second).toHaveTextContent("b-2");
    expect(second).toHaveTextContent("Suite: built-in");
    expect(second).toHaveTextContent("Score: —");

    const suite = screen.getByRole("combobox", { name: "Benchmark suite" });
    await waitFor(() => expect(suite).toHaveValue("core"));
    expect(
      within(suite)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["core · 42 tasks", "long"]);

    const models = await screen.findByRole("button", { name: "Models (2 selected)" });
    expect(models).toHaveAttribute("aria-expanded", "false");
    await userEvent.click(models);
    const local = screen.getByRole("group", { name: "Local (Free)" });
    const cloud = screen.getByRole("group", { name: "Cloud (Paid — opt-in)" });
    expect(
      within(local)
        .getAllByRole("checkbox")
        .map((box) => [box.parentElement!.textContent, (box as HTMLInputElement).checked]),
    ).toEqual([
      ["qwen3:32b", true],
      ["org/coder:q4", true],
    ]);
    expect(
      within(cloud)
        .getAllByRole("checkbox")
        .map((box) => [box.parentElement!.textContent, (box as HTMLInputElement).checked]),
    ).toEqual([
      ["claude-x (anthropic)", false],
      ["fast-one (router)", false],
    ]);

    await userEvent.click(within(cloud).getByRole("checkbox", { name: /claude-x/ }));
    await userEvent.click(within(local).getByRole("checkbox", { name: "qwen3:32b" }));
    await userEvent.selectOptions(suite, "long");
    expect(screen.getByRole("button", { name: "Models (2 selected)" })).toBeInTheDocument();

    const [runButton] = screen.getAllByRole("button", { name: "Run Benchmark" });
    await userEvent.click(runButton!);
    expect(screen.getByRole("button", { name: "Starting…" })).toBeDisabled();
    expect(http.of("POST", "/api/admin/benchmark/run")[0]!.body).toEqual({ suiteId: "long", models: ["org/coder:q4", "claude-x"] });
    started.resolve(new Response(JSON.stringify({ runId: "b-3" }), { status: 202 }));
    await waitFor(() => expect(runCards()).toHaveLength(3));
    expect(runCards()[0]).toHaveTextContent("new run");
    expect(screen.getByRole("button", { name: "Run Benchmark" })).toBeEnabled();
  });

  it("runs with no model selected by leaving models out, and falls back to built-in without suites", async () => {
    const http = showAt("/benchmark", {
      "GET /api/admin/benchmark/history": { json: { runs: [] } },
      "GET /api/admin/models": { status: 500, json: { error: "models offline" } },
      "GET /api/admin/benchmark/suites": { status: 503, json: {} },
      "POST /api/admin/benchmark/run": [
        { status: 409, json: { error: "a benchmark is already running" } },
        { status: 500, body: "" },
        { status: 202, json: {} },
      ],
    });
    // The empty state offers the run too.
    expect(await screen.findByText("No benchmark runs yet")).toBeInTheDocument();
    expect(screen.getByText("Click Run Benchmark to start a new benchmark run")).toBeInTheDocument();
    // Failed model and suite lists are silent.
    expect(screen.queryByRole("alert")).toBeNull();
    const suite = screen.getByRole("combobox", { name: "Benchmark suite" });
    expect(
      within(suite)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["built-in"]);
    expect(screen.getByRole("button", { name: "Models (0 selected)" })).toBeInTheDocument();

    const failures = ["a benchmark is already running", "HTTP 500"];
    for (const text of failures) {
      await userEvent.click(screen.getAllByRole("button", { name: "Run Benchmark" })[1]!);
      await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(text));
    }
    await userEvent.click(screen.getAllByRole("button", { name: "Run Benchmark" })[0]!);
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    for (const request of http.of("POST", "/api/admin/benchmark/run")) expect(request.body).toEqual({ suiteId: "built-in" });
    expect(http.of("GET", "/api/admin/models")).toHaveLength(1);
    await waitFor(() => expect(http.of("GET", "/api/admin/benchmark/history")).toHaveLength(2));
  });

  it("shows a history failure and keeps the runs it had", async () => {
    showAt("/benchmark", {
      "GET /api/admin/benchmark/history": [{ json: HISTORY }, { status: 502, json: { error: "" } }, { json: { runs: null } }],
      "GET /api/admin/models": { json: { models: [] } },
      "GET /api/admin/benchmark/suites": { json: SUITES },
    });
    await screen.findByRole("list", { name: "Benchmark runs" });
    for (const text of ["HTTP 502", "Failed to load benchmark history"]) {
      await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
      await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(text));
      expect(runCards()).toHaveLength(2);
    }
  });
});
