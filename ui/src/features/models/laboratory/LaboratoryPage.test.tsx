import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { expectWindowed, rowsOf } from "../../../test/windowing";
import { LaboratoryPage } from "./LaboratoryPage";
import laboratoryStyles from "./laboratory.css?raw";
import { deferredAnswer } from "../../../test/deferred";
import { renderAt } from "../../../test/render";

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// The lab's times are relative to this moment; the test that reads ages and elapsed times stops the clock there.
const NOW = Date.parse("2026-06-10T12:00:00Z");
const minutesAgo = (m: number) => new Date(NOW - m * 60_000).toISOString();

const LAB = {
  inventory: [
    { provider: "ollama", name: "qwen2.5-coder:7b", sizeBytes: 4_683_073_952, parameterSize: "7.6B", quantization: "Q4_K_M" },
    { name: "mystery.gguf" },
  ],
  promotions: [
    {
      modelId: "ollama/qwen2.5-coder:7b",
      model: "qwen2.5-coder:7b",
      provider: "ollama",
      state: "promoted",
      passRate: 0.93,
      measuredTasks: 64,
      repeated: true,
      reasons: ["held over repeats"],
      roles: ["worker"],
    },
    {
      modelId: "lm-studio/coder-14b",
      model: "org/coder-14b",
      provider: "lm-studio",
      state: "candidate",
      passRate: 0.88,
      measuredTasks: 32,
      repeated: false,
      reasons: [],
      roles: ["reasoning"],
    },
    { modelId: "ollama/gemma3:12b", model: "gemma3:12b", provider: "ollama", state: "unmeasured", roles: [] },
    { modelId: "deepseek/chat", model: "deepseek-chat", provider: "deepseek", state: "candidate", roles: ["reasoning"] },
  ],
  benchmarkSuites: [
    { suiteId: "ts-lib-file", taskCount: 16, skill: "code-edit" },
    { suiteId: "agentic-loop", taskCount: 8, skill: "agentic-coding-loop" },
    { suiteId: "empty", taskCount: 0 },
  ],
  promptProfiles: [
    { id: "baseline", label: "baseline" },
    { id: "test-first", label: "test-first" },
  ],
  scheduler: {
    enabled: true,
    hourlyScanIntervalMinutes: 60,
    nightlyDeepHourLocal: 2,
    activeJob: { id: "lab-triage-7", kind: "triage", state: "running", detail: "gemma3 × ts-lib-file", startedAt: minutesAgo(1.5) },
    queue: [{ id: "lab-torture-8", kind: "torture", state: "queued" }],
    history: [
      {
        id: "lab-6",
        kind: "torture",
        state: "done",
        results: [{ model: "ollama/qwen2.5-coder:7b", suiteId: "ts-lib-file", passRate: 0.94, passed: 15, total: 16, runs: 2 }],
      },
    ],
    console: [
      { id: "c1", at: minutesAgo(3), level: "warn", message: "task 07 exceeded 60 s" },
      { id: "c2", at: minutesAgo(1), level: "success", message: "9 of 16 tasks finished" },
    ],
    campaigns: [
      {
        id: "campaign-14",
        state: "running",
        request: { modelScope: "unmeasured", suiteScope: "selected", suiteIds: ["ts-lib-file"] },
        queuedJobs: 8,
        doneJobs: 5,
        errorJobs: 1,
        requestedJobs: 12,
        skipped: ["llama excluded", "empty has no tasks"],
      },
    ],
    sources: [],
  },
  matrixProgress: {
    localCompletionRate: 0.5,
    localMeasuredCells: 3,
    localTotalCells: 6,
    localOpenCells: 3,
    measuredCells: 4,
    totalCells: 8,
  },
  roleRecommendations: [
    { role: "worker", modelId: "ollama/qwen2.5-coder:7b", passRate: 0.93, promptProfileId: "test-first", required: true },
  ],
  routingProfilePreview: { ready: true, profileName: "local-agentic", warnings: [], selectedRoles: [], profile: { roles: {} } },
  evidenceMatrix: {
    suites: ["ts-lib-file", "agentic-loop"],
    rows: [
      {
        modelId: "ollama/qwen2.5-coder:7b",
        model: "qwen2.5-coder:7b",
        provider: "ollama",
        cells: [
          { suiteId: "ts-lib-file", passRate: 0.95, passed: 8, total: 8, runs: 1, avgDurationMs: 8100, latestRunAt: minutesAgo(50 * 60) },
        ],
      },
    ],
  },
  roleEligibility: [
    {
      modelId: "ollama/qwen2.5-coder:7b",
      roles: [
        { role: "worker", eligible: true },
        { role: "reasoning", eligible: false, reasons: ["no evidence"] },
      ],
    },
  ],
};

const RUNS = [
  {
    runId: "la-7",
    phase: "verify",
    status: "pass",
    model: "ollama/qwen2.5-coder:7b",
    toolCalls: 23,
    recoveryCount: 0,
    runtimeControls: { tier: "standard", exclusiveResidency: false },
    evidence: { available: true },
  },
];

function start(routes: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow({
    "GET /api/model-lab": { json: LAB },
    "GET /api/admin/local-agent/runs": { json: { runs: RUNS } },
    ...routes,
  });
  renderAt("/model-laboratory", <LaboratoryPage />);
  return http;
}

const section = (name: string) => screen.getByRole("region", { name });

describe("the model laboratory", () => {
  it("keeps a window of the console's last 200 of 300 events; the newest is there once scrolled to", async () => {
    const events = Array.from({ length: 300 }, (_, i) => ({ id: "e" + i, level: "info", message: "event " + i }));
    start({ "GET /api/model-lab": { json: { ...LAB, scheduler: { ...LAB.scheduler, console: events } } } });
    const log = await screen.findByRole("log", { name: "Live console" });
    const list = within(log).getByRole("list", { name: "Console events" });
    expect(rowsOf(list)[0]).toHaveTextContent(/^info event 100$/);
    expectWindowed(list, 200, /^info event 299$/);
  });

  it("loads, then shows its figures, evidence, activity, console and campaigns", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: NOW });
    const first = deferredAnswer();
    const http = start({ "GET /api/model-lab": first.answer });
    expect(screen.getByRole("status")).toHaveTextContent("Loading...");
    first.resolve(jsonResponse(200, LAB));
    await screen.findByRole("region", { name: "Evidence Matrix" });
    expect(http.requests[0]!.init?.cache).toBe("no-store");
    const stats = within(screen.getByLabelText("Lab figures"));
    expect(stats.getAllByRole("definition").map((d) => d.textContent)).toEqual(["2", "1", "2", "50.0%"]);

    const cell = within(section("Evidence Matrix")).getAllByRole("cell");
    expect(cell[0]).toHaveClass("lab-cell--cyan");
    expect(cell[0]).toHaveTextContent("95.0% n=8 8/8 · 1 run 8.1s · 2d");
    expect(cell[0]).toHaveAttribute("title", "qwen2.5-coder:7b / ts-lib-file: 95.0% (8/8)");
    expect(cell[1]).toHaveTextContent("unmeasured");

    const activity = within(section("Benchmark Activity"));
    expect(activity.getByText("1m30s")).toBeInTheDocument();
    expect(activity.getByText("1 suite result · 93.8% overall · n=2")).toBeInTheDocument();
    expect(
      within(section("Local-Agent Activity")).getByText(
        "qwen2.5-coder:7b · 23 tools · 0 recoveries · tier standard · shared residency · card linked",
      ),
    ).toBeInTheDocument();
    const consoleLog = within(screen.getByRole("log", { name: "Live console" }));
    expect(consoleLog.getByText("9 of 16 tasks finished")).toBeInTheDocument();
    expect(within(section("Live Console")).getByText("triage running · 1 queued")).toBeInTheDocument();
    const campaign = within(section("Campaigns"));
    expect(campaign.getByText("unmeasured · selected:ts-lib-file · triage")).toBeInTheDocument();
    expect(campaign.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "75");
    expect(campaign.getByText("llama excluded")).toHaveAttribute("title", "llama excluded\nempty has no tasks");
    expect(within(section("Agentic Roadmap")).getByText(/ollama\/qwen2.5-coder:7b · 93.0% · test-first/)).toBeInTheDocument();
    expect(within(section("Inventory")).getByText(/4.7 GB/)).toBeInTheDocument();
    expect(within(section("Inventory")).getByText(/unknown/)).toBeInTheDocument();
  });

  it("numbers its walkthrough once: the steps carry their numbers and the list draws none", async () => {
    const style = document.createElement("style");
    // jsdom draws nothing, but it applies a style sheet to what it renders.
    style.textContent = laboratoryStyles;
    document.head.appendChild(style);
    try {
      start({});
      const steps = within(await screen.findByRole("region", { name: "Walkthrough" })).getByRole("list");
      expect(getComputedStyle(steps).listStyleType).toBe("none");
      expect(
        within(steps)
          .getAllByRole("listitem")
          .map((step) => step.querySelector("strong")?.textContent),
      ).toEqual(["1. Add source", "2. Scan", "3. Triage", "4. Torture", "5. Promote"]);
    } finally {
      style.remove();
    }
  });

  it("shows the empty texts for a lab with no data", async () => {
    start({ "GET /api/model-lab": { json: { scheduler: {} } }, "GET /api/admin/local-agent/runs": { json: { runs: [] } } });
    for (const text of [
      "No role winners yet.",
      "No benchmark is running.",
      "No queued benchmark jobs.",
      "No completed lab jobs yet.",
      "No local-agent runs recorded yet.",
      "No console events yet.",
      "No campaign batches have been queued yet.",
      "Run a Prompt A/B campaign to compare tuned prompts against baseline.",
    ]) {
      expect(await screen.findByText(text)).toBeInTheDocument();
    }
    expect(screen.getByRole("button", { name: "Queue Agentic Gate" })).toHaveAttribute("title", "agentic-loop suite is not configured");
    expect(screen.getByRole("button", { name: "Queue Frontier Check" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Queue Campaign" })).toBeDisabled();
    expect(
      screen.getByText("Automation scans model sources every - minutes and queues nightly triage plus torture gates at local hour ."),
    ).toBeInTheDocument();
  });

  it("shows a failed load, and keeps the last reply when a refresh fails", async () => {
    start({
      "GET /api/model-lab": [{ status: 503, json: {} }, { json: LAB }, { status: 500, json: { error: "ignored" } }],
      "GET /api/admin/local-agent/runs": [{ json: { runs: RUNS } }, { status: 500, json: {} }],
    });
    const user = userEvent.setup();
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 503");
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("region", { name: "Evidence Matrix" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    expect(screen.getByRole("region", { name: "Evidence Matrix" })).toBeInTheDocument();
    expect(within(section("Local-Agent Activity")).getByText("la-7")).toBeInTheDocument();
  });

  it("fails the load of a lab reply that is no object, naming what was wrong, and still offers the sources", async () => {
    start({ "GET /api/model-lab": { json: ["not", "a", "lab"] } });
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load Model Laboratory (the reply is not an object)");
    expect(screen.getByRole("region", { name: "Model Sources" })).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Evidence Matrix" })).toBeNull();
  });

  it("runs one action at a time with the Working indicator, reloads on success and shows a failure", async () => {
    const scan = deferredAnswer();
    const http = start({ "POST /api/model-lab/run": [scan.answer, { status: 409, json: { error: "a scan is already queued" } }] });
    const user = userEvent.setup();
    await screen.findByRole("region", { name: "Evidence Matrix" });
    const loads = http.of("GET", "/api/model-lab").length;
    await user.click(screen.getByRole("button", { name: "Scan" }));
    expect(screen.getByText("Working")).toBeInTheDocument();
    for (const name of ["Triage", "Torture", "Pause Automation", "Run Benchmark", "Queue Campaign", "Add Source"])
      expect(screen.getByRole("button", { name })).toBeDisabled();
    scan.resolve(jsonResponse(200, { ok: true }));
    await waitFor(() => expect(screen.queryByText("Working")).toBeNull());
    await waitFor(() => expect(http.of("GET", "/api/model-lab").length).toBeGreaterThan(loads));
    expect(http.of("POST", "/api/model-lab/run")[0]!.body).toEqual({ kind: "scan" });
    await user.click(screen.getByRole("button", { name: "Triage" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("a scan is already queued");
  });

  it("does not refill an edited schedule field on refresh, and saves the schedule", async () => {
    const later = { ...LAB, scheduler: { ...LAB.scheduler, hourlyScanIntervalMinutes: 90, nightlyDeepHourLocal: 4 } };
    const http = start({ "GET /api/model-lab": [{ json: LAB }, { json: later }], "POST /api/model-lab/scheduler": { json: { ok: true } } });
    const user = userEvent.setup();
    const interval = await screen.findByLabelText("Scan Interval");
    await user.clear(interval);
    await user.type(interval, "4");
    expect(screen.getByRole("button", { name: "Save Schedule" })).toBeDisabled();
    await user.type(interval, "5");
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(screen.getByLabelText("Nightly Torture Hour")).toHaveValue("4"));
    expect(interval).toHaveValue("45");
    await user.click(screen.getByRole("button", { name: "Save Schedule" }));
    await waitFor(() => expect(http.of("POST", "/api/model-lab/scheduler")).toHaveLength(1));
    expect(http.of("POST", "/api/model-lab/scheduler")[0]!.body).toEqual({
      enabled: true,
      hourlyScanIntervalMinutes: 45,
      nightlyDeepHourLocal: 4,
    });
    await waitFor(() => expect(interval).toHaveValue("90"));
    await user.click(within(section("Automation Schedule")).getByRole("button", { name: "Pause" }));
    await waitFor(() => expect(http.of("POST", "/api/model-lab/scheduler")).toHaveLength(2));
    expect(http.of("POST", "/api/model-lab/scheduler")[1]!.body).toEqual({
      enabled: false,
      hourlyScanIntervalMinutes: 90,
      nightlyDeepHourLocal: 4,
    });
  });

  it("plans and queues a campaign, and queues the agentic and frontier gates", async () => {
    const http = start({
      "POST /api/model-lab/campaign": [
        { json: { campaign: { queuedJobs: ["j1", "j2", "j3", "j4"], requestedJobs: 4 } } },
        { json: { campaign: { queuedJobs: ["j1"], requestedJobs: 1 } } },
        { status: 500, json: {} },
      ],
    });
    const user = userEvent.setup();
    const planner = within(await screen.findByRole("region", { name: "Campaign Planner" }));
    await user.selectOptions(planner.getByLabelText("Preset"), "prompt-ab");
    await user.selectOptions(planner.getByLabelText("Models"), "all");
    expect(
      planner.getByText(
        "This prompt A/B campaign plans 12 local benchmark job(s) across 3 model(s) and 2 suite(s) with 2 prompt profiles. The queue cap will submit 12.",
      ),
    ).toBeInTheDocument();
    expect(planner.getByLabelText("Prompt")).toBeDisabled();
    await user.clear(planner.getByLabelText("Max Jobs"));
    await user.type(planner.getByLabelText("Max Jobs"), "4");
    await user.click(planner.getByRole("button", { name: "Queue Campaign" }));
    expect(await screen.findByText("Campaign queued 4 of 4 planned benchmark jobs.")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-lab/campaign")[0]!.body).toEqual({
      modelScope: "all",
      preset: "prompt-ab",
      suiteScope: "all",
      promptProfileIds: ["baseline", "test-first"],
      mode: "triage",
      maxJobs: 4,
      includeCloud: false,
    });

    await user.click(screen.getByRole("button", { name: "Queue Agentic Gate" }));
    expect(await screen.findByText("Agentic qualification queued 1 local benchmark job.")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-lab/campaign")[1]!.body).toMatchObject({
      preset: "agentic-qualification",
      suiteIds: ["agentic-loop"],
      maxJobs: 3,
      includeCloud: false,
    });
    await user.click(screen.getByRole("button", { name: "Queue Frontier Check" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
  });

  it("previews and promotes the routing profile, reports gate clicks and runs the loop smoke", async () => {
    const http = start({
      "POST /api/model-lab/routing-profile": [
        { json: { promotion: { applied: false, profileName: "local-agentic", diff: "+ roles.worker" } } },
        { json: { promotion: { applied: true } } },
      ],
      "POST /api/model-lab/loop-smoke": {
        json: { readyForLoopPromotion: false, judge: { accuracy: 0.58, passed: 14, total: 25, avgDurationMs: 4200 }, reasons: [] },
      },
    });
    const user = userEvent.setup();
    await screen.findByRole("region", { name: "Agentic Roadmap" });
    await user.click(screen.getByRole("button", { name: "Diff" }));
    expect(await screen.findByText("Previewed local-agentic profile.")).toBeInTheDocument();
    expect(screen.getByLabelText("Routing profile diff")).toHaveTextContent("+ roles.worker");
    expect(screen.getByRole("button", { name: "Promote" })).toHaveAttribute("title", "Write local-agentic profile");
    await user.click(screen.getByRole("button", { name: "Promote" }));
    expect(await screen.findByText("Promoted routing profile.")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-lab/routing-profile").map((r) => r.body)).toEqual([{ apply: false }, { apply: true }]);

    const gates = within(section("Promotion Gates"));
    expect(gates.getByRole("button", { name: "reasoning" })).toBeDisabled();
    await user.click(gates.getByRole("button", { name: "Promote worker" }));
    expect(
      screen.getByText("ollama/qwen2.5-coder:7b is eligible for worker; routing writes are not enabled in this step."),
    ).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Run Loop Smoke" }));
    expect(await screen.findByText("Loop smoke gate finished; review the judge evidence before promotion.")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-lab/loop-smoke")[0]!.body).toEqual({
      workerId: "ollama/qwen2.5-coder:7b",
      judgeId: "lm-studio/coder-14b",
    });
    expect(screen.getByLabelText("Loop smoke result")).toHaveTextContent(
      "not ready for promotion · judge accuracy 58.0% · 14/25 cases · 4.2s · No loop note returned.",
    );
  });

  it("queues a single benchmark with the default model and suite", async () => {
    const http = start({ "POST /api/model-lab/run": { json: { ok: true } } });
    const user = userEvent.setup();
    const launcher = within(await screen.findByRole("region", { name: "Benchmark Launcher" }));
    expect(launcher.getByText(/This queues one measured run for coder-14b against ts-lib-file \(16 task\(s\)\)\./)).toBeInTheDocument();
    await user.selectOptions(launcher.getByLabelText("Mode"), "repeat");
    await user.click(launcher.getByRole("button", { name: "Run Benchmark" }));
    await waitFor(() => expect(http.of("POST", "/api/model-lab/run")).toHaveLength(1));
    expect(http.of("POST", "/api/model-lab/run")[0]!.body).toEqual({
      kind: "triage",
      mode: "repeat",
      modelId: "lm-studio/coder-14b",
      suiteId: "ts-lib-file",
    });
  });
});
