import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { expectWindowed } from "../../../test/windowing";
import { deferredAnswer } from "../../../test/deferred";
import { jsonResponse, serveOnWindow } from "../../../test/http";
import { withQueryClient } from "../../../test/render";
import { node } from "../../../test/studioGraphs";
import type { WorkflowDraft } from "../model/types";
import { StudioRunsPanel } from "./StudioRunsPanel";
import { lastRunStore } from "./runSession";

afterEach(() => {
  vi.useRealTimers();
});

const DRAFT: WorkflowDraft = {
  version: 4,
  graph: {
    nodes: [node("task", "task-input"), node("agent", "agent"), node("review", "review"), node("result", "output")],
    edges: [],
  },
};

const step = (nodeId: string, componentType: string, status: string, extra: Record<string, unknown> = {}) => ({
  seq: 0,
  nodeId,
  componentType,
  status,
  startedAt: "2026-03-01T10:00:00.000Z",
  completedAt: "2026-03-01T10:00:00.250Z",
  input: {},
  output: {},
  ...extra,
});

function runDetail(id: string, status: string, steps: unknown[], extra: Record<string, unknown> = {}) {
  return { run: { id, workflowId: "wf-1", status, durationMs: 250, ...extra }, steps, pendingReview: null };
}

const AWAITING = {
  ...runDetail("run-1", "running", [
    step("task", "task-input", "passed"),
    step("agent", "agent", "passed", { output: { result: "done", diff: true } }),
  ]),
  pendingReview: { nodeId: "review" },
};
const PASSED = runDetail("run-1", "passed", [
  step("task", "task-input", "passed"),
  step("agent", "agent", "passed", { output: { result: "done", diff: true } }),
  step("review", "review", "passed"),
  step("result", "output", "passed"),
]);

function renderPanel(props: Partial<Parameters<typeof StudioRunsPanel>[0]> = {}) {
  const onStepStatuses = vi.fn();
  const onWorkflowChanged = vi.fn();
  const view = render(
    <StudioRunsPanel workflowId="wf-1" workflow={DRAFT} onStepStatuses={onStepStatuses} onWorkflowChanged={onWorkflowChanged} {...props} />,
    { wrapper: withQueryClient() },
  );
  const panel = () => screen.getByRole("region", { name: "Run panel" });
  return { ...view, onStepStatuses, onWorkflowChanged, panel };
}

const lastStatuses = (spy: ReturnType<typeof vi.fn>) => Object.fromEntries(spy.mock.calls.at(-1)![0] as Map<string, string>);

describe("the run panel", () => {
  it("refuses bad additional inputs with their text and sends nothing", async () => {
    const http = serveOnWindow({});
    const user = userEvent.setup();
    renderPanel();
    expect(screen.getByText("No run yet. Press “Run this workflow” to execute the current revision.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Additional inputs" }));
    const editor = screen.getByRole("textbox", { name: "Inputs by node ID" });
    for (const [json, text] of [
      ["{", /^Inputs must be valid JSON: /],
      ["[]", /^Inputs must map node IDs to input objects\.$/],
      ['{"ghost": {}}', /^Unknown node ID "ghost"\.$/],
      ['{"agent": 3}', /^Inputs for "agent" must be an object\.$/],
    ] as const) {
      await user.clear(editor);
      await user.click(editor);
      await user.paste(json);
      await user.click(screen.getByRole("button", { name: "Run this workflow" }));
      expect(screen.getByRole("alert")).toHaveTextContent(text);
    }
    expect(http.requests.filter((r) => r.method === "POST")).toEqual([]);
    // Escape closes the editor and keeps what was typed.
    await user.type(editor, "{Escape}");
    expect(screen.queryByRole("textbox", { name: "Inputs by node ID" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Additional inputs" })).toHaveFocus();
    await user.click(screen.getByRole("button", { name: "Additional inputs" }));
    expect(screen.getByRole("textbox", { name: "Inputs by node ID" })).toHaveValue('{"agent": 3}');
  });

  it("starts a run, waits for a person, and continues with the note once approved", async () => {
    const start = deferredAnswer();
    const http = serveOnWindow({
      "POST /api/workflows/wf-1/runs": start.answer,
      "POST /api/workflow-runs/run-1/reviews": { json: PASSED },
    });
    const user = userEvent.setup();
    const { onStepStatuses, panel } = renderPanel();
    await user.type(screen.getByRole("textbox", { name: "What should this workflow do?" }), "Fix the flaky test");
    await user.click(screen.getByRole("checkbox", { name: "Step through components" }));
    await user.click(screen.getByRole("button", { name: "Run this workflow" }));

    expect(screen.getByRole("button", { name: "Running…" })).toBeDisabled();
    expect(screen.getByText("Execution is in progress; this panel will update when the run returns.")).toBeInTheDocument();
    expect(http.of("POST", "/api/workflows/wf-1/runs")[0]!.body).toEqual({
      initialInputs: { task: { task: "Fix the flaky test" } },
      stepMode: true,
    });
    start.resolve(jsonResponse(200, AWAITING));

    const review = await screen.findByRole("group", { name: "Pending review" });
    expect(review).toHaveTextContent("Waiting for a person: review — nothing after it has run.");
    expect(screen.getByText("Runs the saved revision; editing the draft afterwards does not change it.")).toBeInTheDocument();
    const header = within(panel()).getByRole("banner", { name: "Open run" });
    expect(header).toHaveTextContent("run run-1");
    expect(within(header).getByRole("button", { name: "Cancel run" })).toBeInTheDocument();
    expect(lastRunStore.get("wf-1")).toBe("run-1");
    expect(lastStatuses(onStepStatuses)).toEqual({ task: "passed", agent: "passed" });

    await user.type(within(review).getByRole("textbox", { name: "Optional note" }), "  Looks right  ");
    await user.click(within(review).getByRole("button", { name: "Approve and continue" }));
    await waitFor(() => expect(screen.queryByRole("group", { name: "Pending review" })).not.toBeInTheDocument());
    expect(http.of("POST", "/api/workflow-runs/run-1/reviews")[0]!.body).toEqual({
      nodeId: "review",
      decision: "approved",
      note: "Looks right",
    });
    expect(header).toHaveTextContent("passed");
    expect(header).toHaveTextContent("phase completed");
    expect(within(header).queryByRole("button", { name: "Cancel run" })).not.toBeInTheDocument();
    const steps = within(panel()).getAllByRole("listitem");
    expect(steps.map((item) => item.getAttribute("data-step-node-id"))).toEqual(["task", "agent", "review", "result"]);
    expect(steps[1]).toHaveTextContent("250 ms");
    expect(steps[1]).toHaveTextContent('out {"result":"done","diff":true}');
    expect(lastStatuses(onStepStatuses)).toEqual({ task: "passed", agent: "passed", review: "passed", result: "passed" });
  });

  it("shows a failed run's analysis and asks for a deeper explanation", async () => {
    const failed = runDetail("run-2", "failed", [
      step("task", "task-input", "passed"),
      step("agent", "agent", "failed", { error: "local-model endpoint unreachable" }),
    ]);
    const http = serveOnWindow({
      "GET /api/workflow-runs/run-2": { json: failed },
      "POST /api/workflow-runs/run-2/pellwick/explain": [
        () => Promise.reject(new TypeError("Failed to fetch")),
        { json: { analysis: { category: "Runtime offline", summary: "The llama server is stopped.", nextStep: "Start it in Settings." } } },
      ],
    });
    const user = userEvent.setup();
    renderPanel();
    await user.type(screen.getByRole("textbox", { name: "Run ID" }), "run-2{Enter}");
    const analysis = await screen.findByRole("group", { name: "Failure analysis" });
    expect(analysis).toHaveTextContent("Failure analysis: Execution service unavailable");
    expect(analysis).toHaveTextContent("Coding agent could not reach its configured execution service.");
    expect(analysis).toHaveTextContent("Next step: Check the local provider/runtime, then rerun this workflow once it is ready.");
    expect(screen.getByText("local-model endpoint unreachable")).toBeInTheDocument();

    await user.click(within(analysis).getByRole("button", { name: "Ask Pellwick for a deeper explanation" }));
    expect(await within(analysis).findByRole("alert")).toHaveTextContent("Pellwick could not explain this failure");
    await user.click(within(analysis).getByRole("button", { name: "Ask Pellwick for a deeper explanation" }));
    expect(await within(analysis).findByText("Pellwick: Runtime offline")).toBeInTheDocument();
    expect(analysis).toHaveTextContent("Next step: Start it in Settings.");
    expect(http.of("POST", "/api/workflow-runs/run-2/pellwick/explain")[1]!.body).toMatchObject({
      run: { id: "run-2" },
      steps: [{ nodeId: "task" }, { nodeId: "agent" }],
    });
    // The steps go back as the run reply brought them, with nothing of the panel's own added.
    expect(http.of("POST", "/api/workflow-runs/run-2/pellwick/explain")[1]!.body).toHaveProperty("steps", failed.steps);
  });

  it("refuses a run of another workflow, and reports one that cannot be loaded", async () => {
    serveOnWindow({
      "GET /api/workflow-runs/elsewhere": {
        json: { ...runDetail("elsewhere", "passed", []), run: { id: "elsewhere", workflowId: "wf-9", status: "passed" } },
      },
      "GET /api/workflow-runs/broken": { json: { run: {} } },
    });
    const user = userEvent.setup();
    renderPanel();
    const field = screen.getByRole("textbox", { name: "Run ID" });
    await user.type(field, "elsewhere");
    await user.click(screen.getByRole("button", { name: "Load run" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "That run belongs to a different workflow. Open its workflow before loading it.",
    );
    expect(lastRunStore.get("wf-1")).toBeNull();
    await user.clear(field);
    await user.type(field, "broken{Enter}");
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("That persisted run could not be loaded"));
    expect(screen.getByText(/^No run yet\./)).toBeInTheDocument();
  });

  it("keeps a window of a long run's 500 steps, each named by its node; the last is there once scrolled to", async () => {
    const steps = Array.from({ length: 500 }, (_, i) => step("node-" + i, "agent", "passed", { seq: i }));
    serveOnWindow({ "GET /api/workflow-runs/long": { json: runDetail("long", "passed", steps) } });
    const user = userEvent.setup();
    const { panel } = renderPanel();
    await user.type(screen.getByRole("textbox", { name: "Run ID" }), "long{Enter}");
    const list = await within(panel()).findByRole("list", { name: "Steps" });
    expectWindowed(list, 500, /^passednode-499agent250 ms/);
    expect(list.querySelector("li[aria-posinset='500']")).toHaveAttribute("data-step-node-id", "node-499");
  });

  it("reviews a diff and applies it with the digest it was produced from", async () => {
    lastRunStore.set("wf-1", "run-1");
    const diff = {
      nodeId: "agent",
      sourceStateDigest: "0123456789abcdef0123",
      diffText: "--- a/x.js\n+++ b/x.js\n@@\n-old\n+new\n",
      applied: false,
    };
    const loading = deferredAnswer();
    const http = serveOnWindow({
      "GET /api/workflow-runs/run-1": { json: PASSED },
      "GET /api/workflow-runs/run-1/diffs/agent": loading.answer,
      "POST /api/workflow-runs/run-1/diffs/agent/apply": [
        { status: 409, json: { error: "The project changed since this diff was produced." } },
        { json: { diff: { ...diff, applied: true } } },
      ],
    });
    const user = userEvent.setup();
    const { onWorkflowChanged } = renderPanel();
    expect(await screen.findByText("Reconnected to the last workflow run.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Review the diff from agent" }));
    expect(screen.getByText("Loading the diff…")).toBeInTheDocument();
    loading.resolve(jsonResponse(200, { diff }));

    const view = await screen.findByRole("group", { name: "Diff from agent" });
    expect(view).toHaveTextContent("source 0123456789ab");
    expect(view.querySelector("pre")!.textContent).toBe(diff.diffText);
    await user.click(within(view).getByRole("button", { name: "Apply to the project" }));
    expect(await within(view).findByRole("alert")).toHaveTextContent("The project changed since this diff was produced.");
    expect(onWorkflowChanged).not.toHaveBeenCalled();
    await user.click(within(view).getByRole("button", { name: "Apply to the project" }));
    expect(await within(view).findByText("Diff accepted. Patch your project with the text shown above.")).toBeInTheDocument();
    expect(within(view).getByRole("button", { name: "Applied" })).toBeDisabled();
    expect(http.of("POST", "/api/workflow-runs/run-1/diffs/agent/apply").map((r) => r.body)).toEqual([
      { currentSourceStateDigest: diff.sourceStateDigest },
      { currentSourceStateDigest: diff.sourceStateDigest },
    ]);
    expect(onWorkflowChanged).toHaveBeenCalledTimes(1);
  });

  it("reconnects to a run waiting for review and hands the page its status", async () => {
    lastRunStore.set("wf-1", "run-1");
    const http = serveOnWindow({ "GET /api/workflow-runs/run-1": { json: AWAITING } });
    const onStatus = vi.fn();
    renderPanel({ onStatus });
    expect(await screen.findByRole("group", { name: "Pending review" })).toBeInTheDocument();
    expect(onStatus).toHaveBeenCalledWith("Reconnected to a run waiting for review.");
    expect(screen.queryByText("Reconnected to a run waiting for review.")).not.toBeInTheDocument();
    expect(http.requests).toHaveLength(1);
  });

  it("drops a poll answered after the workflow was switched, and polls no more", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    lastRunStore.set("wf-1", "run-1");
    const poll = deferredAnswer();
    const running = runDetail("run-1", "running", [step("task", "task-input", "running")]);
    const http = serveOnWindow({ "GET /api/workflow-runs/run-1": [{ json: running }, poll.answer] });
    const { onStepStatuses, rerender } = renderPanel();
    expect(await screen.findByText("Reconnected to the last workflow run.")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(http.of("GET", "/api/workflow-runs/run-1")).toHaveLength(2);

    rerender(<StudioRunsPanel workflowId="wf-2" workflow={DRAFT} onStepStatuses={onStepStatuses} />);
    poll.resolve(jsonResponse(200, runDetail("run-1", "failed", [step("task", "task-input", "failed")])));
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(screen.queryByText(/run run-1/)).not.toBeInTheDocument();
    expect(screen.getByText(/^No run yet\./)).toBeInTheDocument();
    expect(lastStatuses(onStepStatuses)).toEqual({});
    expect(http.of("GET", "/api/workflow-runs/run-1")).toHaveLength(2);
  });

  it("cancels a running run and shows what the service made of it", async () => {
    lastRunStore.set("wf-1", "run-3");
    const http = serveOnWindow({
      "GET /api/workflow-runs/run-3": [
        { json: runDetail("run-3", "running", []) },
        { json: runDetail("run-3", "failed", [], { cancelled: true }) },
      ],
      "POST /api/workflow-runs/run-3/cancel": [{ status: 500, json: {} }, { json: { run: { id: "run-3" } } }],
    });
    const user = userEvent.setup();
    renderPanel();
    const cancel = await screen.findByRole("button", { name: "Cancel run" });
    await user.click(cancel);
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    await user.click(screen.getByRole("button", { name: "Cancel run" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Cancel run" })).not.toBeInTheDocument());
    expect(screen.getByRole("banner", { name: "Open run" })).toHaveTextContent("cancelled");
    expect(http.of("POST", "/api/workflow-runs/run-3/cancel")).toHaveLength(2);
  });
});
