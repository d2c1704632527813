import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { AppRoutes } from "../../test/appRoutes";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { expectWindowed } from "../../test/windowing";
import RunsWorkspace from "./RunsWorkspace";
import { deferredAnswer } from "../../test/deferred";
import { renderAt } from "../../test/render";

const RUNS = [
  { runId: "run-queued", projectId: "alpha", tasks: [{ status: "pending" }, { status: "pending" }] },
  {
    runId: "run-running",
    projectId: "beta",
    agentType: "coder",
    model: "claude-opus-5",
    phase: "build",
    inputTokens: 1234,
    tasks: [{ status: "pass" }, { status: "pending" }],
  },
  { runId: "run-failed", projectId: "alpha", summary: { total: 3, passed: 2, failed: 1 }, failureCategory: "tests" },
  { runId: "run-done", status: "completed", projectId: "gamma", summary: { total: 1, passed: 1 } },
  { runId: "run-empty", projectId: { odd: true } },
];

const EVIDENCE = {
  taskCountWithFingerprint: 4,
  taskCountWithEvidence: 6,
  execution: { promotionDecisions: { frontier_only: 5, promoted_lane_selected: 2, configuration_mismatch: 1 } },
  diagnosticAttemptCount: 3,
  diagnosticTaskCount: 2,
  failureDiagnosticCodes: { timeout: 2, "bad-patch": 1 },
  failureDiagnosticCodesByModel: { "claude-opus-5": { timeout: 2, "bad-patch": 1 } },
};

const LOOPS = [
  {
    id: "loop-1",
    title: "Fix flaky suite",
    status: "running",
    runId: "run/1",
    subtaskIds: ["a", "b", "c"],
    stopReason: "budget",
    reconnaissancePlans: [
      { provider: "claude", status: "ready", reviewRequired: true },
      { provider: "local", status: "draft" },
    ],
  },
  { id: "loop-2", title: "Unscheduled", status: "idle" },
];

const RUN_DETAIL = {
  runId: "run-running",
  inputTokens: 1_500_000,
  outputTokens: 20_000,
  tasks: [
    {
      taskId: "t/1",
      title: "Write parser",
      status: "pass",
      startedAt: "2026-01-01T00:00:00Z",
      completedAt: "2026-01-01T00:00:02.500Z",
      workerModel: "qwen3:32b",
      routingReason: "cheap first",
      autonomousPromotionDecision: "promoted_lane_selected",
      autonomousCloseout: { decision: "accepted", reasons: [], checkedAt: "2026-01-01T00:00:03Z" },
      usage: { totalInputTokens: 1_000_000, freshInputTokens: 600, cacheCreatedTokens: 300, cacheReadTokens: 100, outputTokens: 1_000_000 },
      evidence: {
        selectedModel: "claude-opus-5",
        evidenceFingerprint: "abcdef0123456789",
        verification: {
          passed: true,
          commands: [
            { command: "npm test", status: "pass" },
            { command: "lint", status: "fail" },
          ],
        },
        routing: {
          ladderEvents: [
            { event: "escalate", modelId: "claude-opus-5", reason: "retry" },
            { event: "settle", modelId: "m2", reason: "ok" },
          ],
        },
      },
    },
    { taskId: "t2", title: "Review", status: "fail", startedAt: "2026-01-01T00:00:03Z", completedAt: "2026-01-01T00:00:03.400Z" },
  ],
};

function start(routes: Record<string, Answer | Answer[]>, path = "/runs") {
  const http = createFetchDouble({
    "GET /api/summary": { json: { evidence: EVIDENCE } },
    "GET /api/loops": { json: { loops: LOOPS } },
    "GET /api/runs/run%2F1/status": {
      json: {
        completedTasks: [
          { taskId: "x1", status: "running", title: "Parse" },
          { taskId: "x2", status: "failed" },
          { taskId: "x3", status: "pass" },
        ],
      },
    },
    ...routes,
  });
  window.fetch = http.fetch;
  renderAt(path, <RunsWorkspace />);
  return http;
}

const cards = () => within(screen.getByRole("list", { name: "Runs" })).getAllByRole("button");

describe("the run history", () => {
  it("loads, then shows every run's derived status, the operator evidence and the loops", async () => {
    const list = deferredAnswer();
    const http = start({ "GET /api/runs": list.answer });
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    expect(screen.getByRole("link", { name: "Run history" })).toHaveAttribute("aria-current", "page");
    list.resolve(jsonResponse(200, RUNS));
    await screen.findByRole("list", { name: "Runs" });
    expect(http.of("GET", "/api/runs")[0]!.url).toBe("/api/runs?limit=50");
    expect(http.of("GET", "/api/runs")[0]!.init?.cache).toBe("no-store");
    expect(cards().map((card) => card.querySelector(".run-card__status")!.textContent)).toEqual([
      "Queued",
      "Running",
      "Failed",
      "Completed",
      "Unknown",
    ]);
    const running = cards()[1]!;
    for (const text of [
      "Project: beta",
      "Agent: coder",
      "Model: claude-opus-5",
      "Phase: build",
      `Tokens: ${(1234).toLocaleString()} in / — out`,
      "Tasks: 2",
      "Pass rate: 100% (1/1)",
    ]) {
      expect(running).toHaveTextContent(text);
    }
    expect(cards()[2]).toHaveTextContent("Pass rate: 67% (2/3)");
    expect(cards()[2]).toHaveTextContent("Failure: tests");
    expect(cards()[4]).toHaveTextContent('Project: {"odd":true}');

    const evidence = await screen.findByRole("region", { name: "Operator Evidence" });
    expect(evidence).toHaveTextContent("Fingerprints: 4/6");
    expect(within(evidence).getByText("Frontier only").nextSibling).toHaveTextContent("5");
    expect(within(evidence).getByText("Promoted lane").nextSibling).toHaveTextContent("2");
    expect(within(evidence).getByText("Config mismatch").nextSibling).toHaveTextContent("1");
    expect(evidence).toHaveTextContent("Diagnostics: 3 attempts / 2 tasks timeout: 2 · bad-patch: 1");
    expect(evidence).toHaveTextContent("Model diagnostics: claude-opus-5: timeout: 2, bad-patch: 1");

    const loops = await screen.findByRole("region", { name: "Agentic Loops" });
    await within(loops).findByText("Current task: Parse");
    expect(loops).toHaveTextContent("Tasks: 3 · Run: run/1 · Stop: budget");
    expect(loops).toHaveTextContent("Blocked task: x2");
    expect(loops).not.toHaveTextContent("x3");
    expect(loops).toHaveTextContent("Recon plans: 2 · claude (ready, review required), local (draft)");
    // The loop without a run asks for no status.
    expect(http.requests.filter((r) => r.url.includes("/status")).map((r) => r.url)).toEqual(["/api/runs/run%2F1/status"]);
  });

  it("filters by search text and derived status, and reloads with the chosen page size", async () => {
    const http = start({ "GET /api/runs": { json: { runs: RUNS } } });
    await screen.findByRole("list", { name: "Runs" });
    await userEvent.type(screen.getByPlaceholderText("Search by run ID or project…"), "ALPHA");
    expect(cards()).toHaveLength(2);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Status filter" }), "failed");
    expect(cards().map((card) => card.querySelector(".run-card__id")!.textContent)).toEqual(["run-failed"]);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Status filter" }), "completed");
    expect(screen.getByText("No runs match your filter.")).toBeInTheDocument();

    expect(
      within(screen.getByRole("combobox", { name: "Page size" }))
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["20 runs", "50 runs", "100 runs", "200 runs"]);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Page size" }), "200");
    await waitFor(() => expect(http.of("GET", "/api/runs").map((r) => r.url)).toContain("/api/runs?limit=200"));
  });

  it("never lets a slow reply for an older page size replace the newer one", async () => {
    const slow = deferredAnswer();
    let calls = 0;
    start({
      "GET /api/runs": () => {
        calls += 1;
        if (calls === 1) return jsonResponse(200, [{ runId: "first" }]);
        if (calls === 2) return slow.answer();
        return jsonResponse(200, [{ runId: "wanted" }]);
      },
    });
    await screen.findByText("first");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Page size" }), "100");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Page size" }), "20");
    await screen.findByText("wanted");
    slow.resolve(jsonResponse(200, [{ runId: "stale" }]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText("stale")).toBeNull();
    expect(screen.getByText("wanted")).toBeInTheDocument();
  });

  it("shows the failure of a first load that found nothing to keep", async () => {
    start({ "GET /api/runs": () => Promise.reject(new TypeError("Load failed")) });
    expect(await screen.findByRole("alert")).toHaveTextContent("Load failed");
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(screen.queryByRole("heading", { name: "No runs yet" })).toBeNull();
  });

  it("shows the empty state when there are no runs and no loops", async () => {
    start({ "GET /api/runs": { json: [] }, "GET /api/loops": { json: [] } });
    expect(await screen.findByRole("heading", { name: "No runs yet" })).toBeInTheDocument();
    expect(screen.getByText("Runs will appear here once the corvane starts executing tasks")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Agentic Loops" })).toBeNull();
  });

  it.each([
    ["a non-2xx reply", { status: 503, body: "" }, "HTTP 503"],
    ["the reply's error", { status: 500, json: { error: "database locked" } }, "database locked"],
    ["a 2xx reply without runs", { json: { items: [] } }, "Failed to load runs"],
  ] as [string, Answer, string][])("keeps the list and shows %s on a failed refresh", async (_name, failing, text) => {
    start({
      "GET /api/runs": [{ json: [{ runId: "kept" }] }, failing],
      "GET /api/summary": [{ json: { evidence: EVIDENCE } }, { status: 500 }],
    });
    await screen.findByText("kept");
    await screen.findByRole("region", { name: "Operator Evidence" });
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.getByText("kept")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Operator Evidence" })).toBeInTheDocument();
  });
});

describe("a run's evidence", () => {
  it("opens a run with its tiles, task lines and chart; a task's details load once and show its timeline", async () => {
    const detail = deferredAnswer();
    const http = start({
      "GET /api/runs": { json: RUNS },
      "GET /api/runs/run-running": detail.answer,
      "GET /api/admin/observability/lifecycle": {
        json: {
          events: [{ eventId: "e1", phase: "execute", status: "started", occurredAt: "2026-01-01T00:00:00Z", attempt: 2, reason: "retry" }],
        },
      },
      "GET /api/admin/observability/traces": {
        json: {
          spans: [
            {
              spanId: "s1",
              operation: "model.complete",
              status: "ok",
              durationMs: 812,
              attributes: { provider: "anthropic", model: "claude-opus-5", purpose: "plan" },
            },
          ],
        },
      },
    });
    await screen.findByRole("list", { name: "Runs" });
    cards()[1]!.focus();
    await userEvent.keyboard("{Enter}");
    const panel = await screen.findByRole("region", { name: "Run Evidence: run-running" });
    expect(within(panel).getByRole("status")).toHaveTextContent("Loading task evidence…");
    detail.resolve(jsonResponse(200, RUN_DETAIL));
    await within(panel).findByText("Task pass rate");
    expect(panel).toHaveTextContent("50%1 passed / 2 pass-fail outcomes");
    expect(panel).toHaveTextContent("2 tasks1 failed · 0 escalated · 0 canceled · 0 pending");
    expect(panel).toHaveTextContent("Input tokens" + (1_500_000).toLocaleString());

    const [first, second] = within(within(panel).getByRole("list", { name: "Task evidence" }))
      .getAllByRole("listitem")
      .filter((li) => li.classList.contains("run-task"));
    for (const line of [
      "Promotion: promoted_lane_selected",
      "Fingerprint: abcdef012345",
      "Verification: passed",
      `Tokens: ${(1_000_000).toLocaleString()} in / ${(1_000_000).toLocaleString()} out`,
      "Est. cost: $90.00",
      "Usage: fresh 600 · cache-write 300 · cache-read 100 · output " + (1_000_000).toLocaleString(),
      "Route: cheap first",
      "Escalation: escalate claude-opus-5 (retry) → settle m2 (ok)",
      "Checks: npm test (pass), lint (fail)",
      "Closeout: accepted all required checks passed · checked 2026-01-01T00:00:03Z",
    ]) {
      expect(first).toHaveTextContent(line);
    }
    expect(first!.querySelector(".model-marker--cloud")).toHaveTextContent("claude-opus-5");
    expect(second).toHaveTextContent("Promotion: not recorded");
    expect(second).toHaveTextContent("Fingerprint: not recorded");
    expect(second).toHaveTextContent("Verification: not passed");
    expect(second).toHaveTextContent("unknown");
    expect(second).not.toHaveTextContent("Est. cost");

    expect(within(panel).getByRole("heading", { name: "Task time and pass rate" })).toBeInTheDocument();
    expect(panel).toHaveTextContent("Tasks in start-time order (2)");
    const titles = [...panel.querySelectorAll("svg title")].map((t) => t.textContent);
    expect(titles).toContain("t/1: pass, 2.5 s, cumulative pass rate 100%");
    expect(titles).toContain("t2: cumulative pass rate 50%");

    await userEvent.click(within(first!).getByRole("button", { name: "Show execution details" }));
    await within(first!).findByText("Execution timeline");
    expect(first).toHaveTextContent("execute started 2026-01-01T00:00:00Z attempt 2 retry");
    expect(first).toHaveTextContent("Model completion ok 812 ms Provider: anthropic Model: claude-opus-5 Purpose: plan");
    const lifecycle = http.of("GET", "/api/admin/observability/lifecycle");
    expect(lifecycle.map((r) => r.url)).toEqual(["/api/admin/observability/lifecycle?runId=run-running&taskId=t%2F1&limit=200"]);
    expect(http.of("GET", "/api/admin/observability/traces").map((r) => r.url)).toEqual([
      "/api/admin/observability/traces?runId=run-running&taskId=t%2F1&limit=100",
    ]);

    await userEvent.click(within(first!).getByRole("button", { name: "Hide execution details" }));
    expect(first).not.toHaveTextContent("Execution timeline");
    await userEvent.click(within(first!).getByRole("button", { name: "Show execution details" }));
    expect(within(first!).getByText("Execution timeline")).toBeInTheDocument();
    expect(http.of("GET", "/api/admin/observability/lifecycle")).toHaveLength(1);

    await userEvent.click(within(panel).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("region", { name: /Run Evidence/ })).toBeNull();
  });

  it.each([
    ["the lifecycle's status first", { status: 502 }, { status: 503 }, "Observability unavailable: HTTP 502"],
    ["the traces' status", { json: { events: [] } }, { status: 503 }, "Observability unavailable: HTTP 503"],
    ["empty lists", { json: { events: [] } }, { json: { spans: [] } }, "No observability records."],
  ] as [string, Answer, Answer, string][])("shows a task's observability from %s", async (_name, lifecycle, traces, text) => {
    start({
      "GET /api/runs": { json: RUNS },
      "GET /api/runs/run-running": { json: RUN_DETAIL },
      "GET /api/admin/observability/lifecycle": lifecycle,
      "GET /api/admin/observability/traces": traces,
    });
    await screen.findByRole("list", { name: "Runs" });
    await userEvent.click(cards()[1]!);
    const panel = await screen.findByRole("region", { name: "Run Evidence: run-running" });
    await userEvent.click((await within(panel).findAllByRole("button", { name: "Show execution details" }))[1]!);
    expect(await within(panel).findByText(text)).toBeInTheDocument();
  });

  it("keeps windows of a thousand tasks, a thousand loops and a task's 200 timeline events; the last of each is there once scrolled to", async () => {
    const tasks = Array.from({ length: 1000 }, (_, i) => ({ taskId: "t" + i, title: "Task " + i, status: "pending" }));
    const loops = Array.from({ length: 1000 }, (_, i) => ({ id: "loop-" + i, title: "Loop " + i, status: "idle" }));
    const events = Array.from({ length: 200 }, (_, i) => ({ eventId: "e" + i, phase: "step" + i, status: "done" }));
    start({
      "GET /api/loops": { json: loops },
      "GET /api/runs": { json: RUNS },
      "GET /api/runs/run-running": { json: { runId: "run-running", tasks } },
      "GET /api/admin/observability/lifecycle": { json: { events } },
      "GET /api/admin/observability/traces": { json: { spans: [] } },
    });
    expectWindowed(
      within(await screen.findByRole("region", { name: "Agentic Loops" })).getByRole("list", { name: "Agentic Loops" }),
      1000,
      "Loop 999 idleTasks: 0 · Run: —",
    );
    await userEvent.click(cards()[1]!);
    const panel = await screen.findByRole("region", { name: "Run Evidence: run-running" });
    const list = await within(panel).findByRole("list", { name: "Task evidence" });
    await userEvent.click(within(list).getAllByRole("button", { name: "Show execution details" })[0]!);
    expectWindowed(await within(list).findByRole("list", { name: "Execution timeline" }), 200, "step199 done");
    expectWindowed(list, 1000, /^Task 999 pending/);
  });

  it("keeps the shown panel after a failed open, and drops a reply for an older open", async () => {
    const slowQueued = deferredAnswer();
    const http = start({
      "GET /api/runs": { json: [...RUNS, { runId: ".." }] },
      "GET /api/runs/run-running": { json: RUN_DETAIL },
      "GET /api/runs/run-failed": { status: 500, json: { error: "gone" } },
      "GET /api/runs/run-queued": slowQueued.answer,
      "GET /api/runs/%2E%2E": { json: { runId: "..", tasks: [] } },
    });
    await screen.findByRole("list", { name: "Runs" });
    await userEvent.click(cards()[1]!);
    await screen.findByText("Write parser");

    await userEvent.click(cards()[2]!);
    await waitFor(() => expect(http.of("GET", "/api/runs/run-failed")).toHaveLength(1));
    const panel = await screen.findByRole("region", { name: "Run Evidence: run-running" });
    expect(within(panel).getByText("Write parser")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();

    await userEvent.click(cards()[0]!);
    await userEvent.click(cards()[5]!);
    const dots = await screen.findByRole("region", { name: "Run Evidence: .." });
    await within(dots).findByText("No task evidence recorded.");
    slowQueued.resolve(jsonResponse(200, { runId: "run-queued", tasks: [{ taskId: "late", title: "Late task", status: "pass" }] }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText("Late task")).toBeNull();
    expect(screen.getByRole("region", { name: "Run Evidence: .." })).toBeInTheDocument();
  });
});

describe("the runs workspace", () => {
  it.each([
    ["/runs", "Run history", "Runs"],
    ["/live", "Live", "Live activity"],
    ["/approvals", "Approvals", "Approvals"],
    ["/composites", "Workflows", "Composites"],
    ["/composites/c%2F1", "Workflows", "Composite"],
  ])("the route %s shows its page under the tab %s", async (path, tab, heading) => {
    window.fetch = createFetchDouble({
      "GET /api/runs": { json: [] },
      "GET /api/composites/c%2F1": { json: { composite: { id: "c/1", title: "Composite" } } },
    }).fetch;
    renderAt(path, <AppRoutes />);
    expect(await screen.findByRole("navigation", { name: "Runs workspace" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: tab })).toHaveAttribute("aria-current", "page");
    expect(screen.getAllByRole("link").filter((link) => link.hasAttribute("aria-current"))).toHaveLength(1);
    expect(await screen.findByRole("heading", { level: 1, name: heading })).toBeInTheDocument();
  });
});
