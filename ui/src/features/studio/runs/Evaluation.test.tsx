import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { serveOnWindow } from "../../../test/http";
import { withQueryClient } from "../../../test/render";
import { expectWindowed } from "../../../test/windowing";
import { node } from "../../../test/studioGraphs";
import { StudioRunsPanel } from "./StudioRunsPanel";

function renderPanel() {
  render(<StudioRunsPanel workflowId="wf-1" workflow={{ version: 2, graph: { nodes: [node("in", "task-input")], edges: [] } }} />, {
    wrapper: withQueryClient(),
  });
}

const field = (name: string) => screen.getByRole("textbox", { name });

async function openSection(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(screen.getByText(name, { selector: "summary" }));
}

describe("evaluation batches", () => {
  it("saves a batch from the tasks text, and refuses text that is not JSON without a request", async () => {
    const http = serveOnWindow({
      "POST /api/workflow-batches": [
        { status: 422, json: { error: "Task ids must be unique." } },
        { json: { batch: { id: "batch-7", name: "Smoke", tasks: [{ taskId: "task-1" }] } } },
      ],
      "POST /api/workflow-batches/starters/coding": {
        json: {
          batch: { id: "b-s", name: "Coding starter", tasks: [{}, {}, {}] },
          practiceFixture: { resetScript: "scripts/reset-practice.sh" },
        },
      },
    });
    const user = userEvent.setup();
    renderPanel();
    await openSection(user, "Evaluation batches");
    const save = screen.getByRole("button", { name: "Save batch" });
    expect(save).toBeDisabled();
    expect(JSON.parse((field("Tasks (JSON)") as HTMLTextAreaElement).value)).toEqual([
      { taskId: "task-1", initialInputs: { in: { task: "Describe the task" } } },
    ]);
    await user.type(field("Batch name"), "Smoke");

    const tasks = field("Tasks (JSON)");
    const original = (tasks as HTMLTextAreaElement).value;
    await user.clear(tasks);
    await user.click(tasks);
    await user.paste("[{");
    await user.click(save);
    expect(screen.getByRole("alert").textContent).not.toBe("");
    expect(http.of("POST", "/api/workflow-batches")).toHaveLength(0);

    await user.clear(tasks);
    await user.click(tasks);
    await user.paste(original);
    await user.click(save);
    expect(await screen.findByRole("alert")).toHaveTextContent("Task ids must be unique.");
    await user.click(save);
    expect(await screen.findByText("Created batch Smoke with 1 task.")).toBeInTheDocument();
    expect(screen.getByText("Smoke · 1 task(s)")).toBeInTheDocument();
    expect(http.of("POST", "/api/workflow-batches")[1]!.body).toEqual({
      name: "Smoke",
      tasks: [{ taskId: "task-1", initialInputs: { in: { task: "Describe the task" } } }],
    });

    await user.click(screen.getByRole("button", { name: "Use coding starter" }));
    expect(
      await screen.findByText("Created the coding starter batch. Its reset script remains an explicit operator action."),
    ).toBeInTheDocument();
    expect(screen.getByText("Coding starter · 3 task(s) · reset: scripts/reset-practice.sh")).toBeInTheDocument();
  });

  it("runs a comparison, shows its report, and opens a result's run in the run panel", async () => {
    const report = {
      sampleSize: 2,
      revisions: [
        {
          revisionId: "rev-a",
          passed: 1,
          total: 2,
          pending: 1,
          results: [
            {
              taskId: "t1",
              status: "passed",
              durationMs: 1530,
              waitingDurationMs: 200,
              providerTiming: { queueWaitMs: 12, executionMs: 1100 },
              runId: "run-a1",
            },
            { taskId: "t2", status: "running", executionPhase: "awaiting_review" },
          ],
        },
      ],
      regressions: [],
    };
    const http = serveOnWindow({
      "POST /api/workflow-comparisons": [{ status: 500, json: {} }, { json: { report } }],
      "GET /api/workflow-comparisons/cmp-9": { status: 404, json: { error: "No such comparison." } },
      "GET /api/workflow-runs/run-a1": { json: { run: { id: "run-a1", workflowId: "wf-1", status: "passed" }, steps: [] } },
    });
    const user = userEvent.setup();
    renderPanel();
    await openSection(user, "Evaluation batches");

    await user.type(screen.getByRole("textbox", { name: "Comparison report ID" }), "cmp-9");
    await user.click(screen.getByRole("button", { name: "Load report" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("No such comparison.");

    await user.type(field("Batch ID"), "batch-7");
    await user.type(field("Revision IDs (comma-separated)"), " rev-a, ,rev-b ,");
    const run = screen.getByRole("button", { name: "Run comparison" });
    await user.click(run);
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    await user.click(run);
    expect(await screen.findByText("Comparison finished. Review the persisted report below.")).toBeInTheDocument();
    expect(http.of("POST", "/api/workflow-comparisons")[1]!.body).toEqual({ batchId: "batch-7", revisionIds: ["rev-a", "rev-b"] });

    expect(screen.getByText("2 task(s) · rev-a: 1/2 (1 pending) · no regressions")).toBeInTheDocument();
    const rows = within(screen.getByRole("table")).getAllByRole("row").slice(1);
    expect(
      rows.map((row) =>
        within(row)
          .getAllByRole("cell")
          .map((cell) => cell.textContent),
      ),
    ).toEqual([
      ["rev-a", "t1", "passed", "1.53 s wallreview/debug wait 200 ms · provider queue 12 ms · provider execution 1.10 s", "Review run"],
      ["rev-a", "t2", "awaiting review", "Not reported wallNo phase timing reported", ""],
    ]);
    await user.click(within(rows[0]!).getByRole("button", { name: "Review run" }));
    expect(await screen.findByText("run run-a1")).toBeInTheDocument();
  });
  it("keeps a window of a comparison's results over a long batch; the last is there once scrolled to", async () => {
    const results = Array.from({ length: 500 }, (_, i) => ({ taskId: "t" + i, status: "passed", durationMs: 10 }));
    const report = {
      sampleSize: 500,
      revisions: [
        { revisionId: "rev-a", passed: 500, total: 500, results },
        { revisionId: "rev-b", passed: 500, total: 500, results },
      ],
      regressions: [],
    };
    serveOnWindow({ "GET /api/workflow-comparisons/cmp-1": { json: { report } } });
    const user = userEvent.setup();
    renderPanel();
    await openSection(user, "Evaluation batches");
    await user.type(screen.getByRole("textbox", { name: "Comparison report ID" }), "cmp-1");
    await user.click(screen.getByRole("button", { name: "Load report" }));
    await screen.findByText(/^500 task\(s\)/);
    expectWindowed(screen.getByRole("table"), 1000, "rev-bt499passed10 ms wallNo phase timing reported");
  });
});

describe("bounded improvement", () => {
  const RUNNING = {
    session: { id: "imp-1", goal: "faster", status: "running", maxAttempts: 4 },
    attempts: [],
  };
  const ATTEMPTED = { ...RUNNING, attempts: [{ attemptNumber: 1, revisionId: "rev-c1" }] };
  const FINISHED = {
    session: { ...RUNNING.session, status: "completed" },
    attempts: ATTEMPTED.attempts,
    outcome: {
      outcome: "promoted",
      sampleSize: 5,
      goal: "faster",
      baselineExecutionMs: 2400,
      candidateExecutionMs: 800,
      regressions: [{ taskId: "t4", passedOn: "rev-base", failedOn: "rev-c1" }],
    },
  };

  it("starts a session with whole numbers only and the duration in milliseconds", async () => {
    const http = serveOnWindow({
      "POST /api/workflows/wf-1/revisions": [{ status: 500, json: {} }, { json: { revision: { id: "rev-base" } } }],
      "POST /api/workflow-improvements": [() => Promise.reject(new TypeError("Failed to fetch")), { json: RUNNING }],
    });
    const user = userEvent.setup();
    renderPanel();
    await openSection(user, "Bounded improvement");
    expect(field("Workflow ID")).toHaveValue("wf-1");
    expect(screen.getByRole("combobox", { name: "Improvement goal" })).toHaveValue("correctness");
    expect(screen.getByRole("spinbutton", { name: "Attempts" })).toHaveValue(3);
    expect(screen.getByRole("spinbutton", { name: "Minutes" })).toHaveValue(30);

    await user.click(screen.getByRole("button", { name: "Use draft" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    await user.click(screen.getByRole("button", { name: "Use draft" }));
    expect(await screen.findByText("Saved immutable baseline revision rev-base.")).toBeInTheDocument();
    expect(field("Baseline revision ID")).toHaveValue("rev-base");

    const start = screen.getByRole("button", { name: "Start bounded session" });
    expect(start).toBeDisabled();
    await user.type(field("Development batch ID"), "batch-dev");
    await user.type(field("Held-out batch ID"), "batch-hold");
    expect(start).toBeEnabled();
    const attempts = screen.getByRole("spinbutton", { name: "Attempts" });
    for (const bad of ["0", "2.5"]) {
      await user.clear(attempts);
      await user.type(attempts, bad);
      expect(start).toBeDisabled();
    }
    await user.clear(attempts);
    await user.type(attempts, "4");
    await user.clear(screen.getByRole("spinbutton", { name: "Minutes" }));
    await user.type(screen.getByRole("spinbutton", { name: "Minutes" }), "45");
    await user.selectOptions(screen.getByRole("combobox", { name: "Improvement goal" }), "Faster (preserve pass rate)");

    await user.click(start);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not start improvement session");
    await user.click(start);
    expect(
      await screen.findByText("Bounded improvement session started. Development attempts will not read the held-out batch."),
    ).toBeInTheDocument();
    expect(http.of("POST", "/api/workflow-improvements")[1]!.body).toEqual({
      workflowId: "wf-1",
      baselineRevisionId: "rev-base",
      devBatchId: "batch-dev",
      holdoutBatchId: "batch-hold",
      maxAttempts: 4,
      maxDurationMs: 2_700_000,
      goal: "faster",
    });
    expect(screen.getByRole("textbox", { name: "Session ID" })).toHaveValue("imp-1");
    expect(screen.getByRole("group", { name: "Improvement session" })).toHaveTextContent("0/4 attempts");
  });

  it("follows every session action with a fresh read, and names the action that failed", async () => {
    const http = serveOnWindow({
      "GET /api/workflow-improvements/imp-1": [{ json: RUNNING }, { json: ATTEMPTED }, { json: ATTEMPTED }, { json: FINISHED }],
      "POST /api/workflow-improvements/imp-1/attempts": { json: {} },
      "POST /api/workflow-improvements/imp-1/finalize": [() => Promise.reject(new TypeError("Failed to fetch")), { json: {} }],
      "POST /api/workflows/wf-1/revisions": { json: { revision: { id: "rev-c1" } } },
    });
    const user = userEvent.setup();
    renderPanel();
    await openSection(user, "Bounded improvement");
    await user.type(screen.getByRole("textbox", { name: "Session ID" }), "imp-1");
    await user.click(screen.getByRole("button", { name: "Load session" }));
    const view = await screen.findByRole("group", { name: "Improvement session" });
    expect(view).toHaveTextContent("imp-1fasterrunning0/4 attempts");

    const evaluate = within(view).getByRole("button", { name: "Evaluate on dev" });
    expect(evaluate).toBeDisabled();
    await user.click(within(view).getByRole("button", { name: "Snapshot current draft" }));
    expect(await screen.findByText("Saved immutable candidate revision rev-c1.")).toBeInTheDocument();
    await user.click(evaluate);
    expect(await within(view).findByText("Development attempts: #1 rev-c1")).toBeInTheDocument();
    expect(http.of("POST", "/api/workflow-improvements/imp-1/attempts")[0]!.body).toEqual({ candidateRevisionId: "rev-c1" });

    await user.click(within(view).getByRole("button", { name: "Finalize on held-out" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not finalize improvement session");
    expect(http.of("GET", "/api/workflow-improvements/imp-1")).toHaveLength(3);
    await user.click(within(view).getByRole("button", { name: "Finalize on held-out" }));
    expect(await within(view).findByText("promoted · 5 held-out tasks · 2.40 s → 800 ms")).toHaveClass("studio-runs__outcome--promoted");
    expect(view).toHaveTextContent("Regressions: t4 (rev-base → rev-c1)");
    // A finished session offers no more actions.
    await waitFor(() => expect(within(view).queryByRole("button", { name: "Stop" })).not.toBeInTheDocument());
    expect(http.of("GET", "/api/workflow-improvements/imp-1")).toHaveLength(4);
  });
});
