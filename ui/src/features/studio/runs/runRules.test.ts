import { describe, expect, it } from "vitest";
import { parseRunDetail, type RunDetail, type RunStep, type WorkflowRun } from "../../../api/studioRuns";
import { node } from "../../../test/studioGraphs";
import { buildInitialInputs } from "./runInputs";
import {
  analyseFailure,
  clippedJson,
  expertInspection,
  phaseTiming,
  reportSummary,
  reportTime,
  resultOutcome,
  runHeaderFields,
  stepDuration,
  stepStatuses,
  wholeNumberAtLeastOne,
} from "./runRules";

const run = (fields: Partial<WorkflowRun>): WorkflowRun => ({
  id: "r",
  status: "running",
  cancelled: false,
  debugStepMode: false,
  ...fields,
});

describe("the open run's header", () => {
  it.each<[string, Partial<WorkflowRun>, string[]]>([
    ["a bare running run", {}, ["phase executing", "queue not queued", "caller unidentified"]],
    ["a passed run without a phase", { status: "passed" }, ["phase completed", "queue not queued", "caller unidentified"]],
    ["a failed run without a phase", { status: "failed" }, ["phase failed", "queue not queued", "caller unidentified"]],
    [
      "every reported fact",
      {
        executionPhase: "awaiting_provider_slot",
        durationMs: 900,
        waitingDurationMs: 1200,
        providerTiming: { queueWaitMs: 5, loadingMs: 0, executionMs: 700 },
        queueState: "queued_behind_gpu",
        invocation: { callerId: "lumvale-notes", mode: "published_version" },
        debugStepMode: true,
        revisionId: "rev-0123456789abcdef",
      },
      [
        "phase awaiting provider slot",
        "900 ms",
        // Waiting longer than the whole run leaves no negative execution time.
        "waiting 1200 ms · executing 0 ms",
        "provider queue 5 ms",
        "provider load 0 ms",
        "provider execution 700 ms",
        "queue queued behind gpu",
        "caller lumvale-notes · published version",
        "step mode",
        "revision 456789abcdef",
      ],
    ],
  ])("%s", (_, fields, expected) => {
    expect(runHeaderFields(run(fields))).toEqual(expected);
  });
});

// A step as the run reply brings it, so what the panel reads of its output is decoded as in the app.
const step = (fields: Record<string, unknown>): RunStep =>
  parseRunDetail({ run: { id: "r" }, steps: [{ nodeId: "agent", componentType: "agent", status: "passed", ...fields }] })!.steps[0]!;

describe("steps", () => {
  it.each<[unknown, unknown, string]>([
    ["2026-01-01T00:00:00.000Z", "2026-01-01T00:00:01.250Z", "1250 ms"],
    [1000, 1000, "0 ms"],
    [2000, 1000, "—"],
    ["2026-01-01T00:00:00Z", undefined, "—"],
    ["yesterday", "today", "—"],
  ])("duration from %j to %j is %s", (startedAt, completedAt, expected) => {
    expect(stepDuration(step({ startedAt, completedAt }))).toBe(expected);
  });

  it("cuts JSON longer than 160 characters to 157 and an ellipsis, and keeps 160 whole", () => {
    const exactly160 = "x".repeat(158); // with its quotes: 160 characters
    expect(clippedJson(exactly160)).toBe(JSON.stringify(exactly160));
    const clipped = clippedJson("x".repeat(159));
    expect(clipped).toHaveLength(158);
    expect(clipped.endsWith("x…")).toBe(true);
    expect(clippedJson(undefined)).toBe("null");
  });

  it("reads only the expert inspection entries of the right type", () => {
    const inspected = expertInspection(
      step({
        output: {
          expertInspection: {
            toolCalls: 1,
            stopReason: "checkpoint",
            checkpoints: [
              { observedAt: "t", phase: "editing", toolCalls: 4, workspaceChanged: true, reason: "paused after edit" },
              { status: "idle", workspaceChanged: false },
              { toolCalls: "3", workspaceChanged: "yes" },
              "not a checkpoint",
            ],
          },
        },
      }),
    );
    expect(inspected).toEqual({
      heading: "Expert inspection · 1 tool call",
      lines: [
        "stop reason: checkpoint",
        "checkpoints: 3",
        "editing · tools 4 · workspace changed · paused after edit",
        "idle · workspace unchanged",
        "checkpoint",
      ],
    });
    expect(expertInspection(step({ output: { expertInspection: { toolCalls: 2 } } }))?.heading).toBe("Expert inspection · 2 tool calls");
    expect(expertInspection(step({ output: { expertInspection: { toolCalls: "2", checkpoints: {} } } }))).toBeNull();
    expect(expertInspection(step({ output: "text" }))).toBeNull();
  });

  it("gives the canvas each node's latest status", () => {
    const detail: RunDetail = {
      run: run({}),
      steps: [step({ nodeId: "loop" }), step({ nodeId: "agent", status: "failed" }), step({ nodeId: "loop", status: "running" })],
      pendingReview: null,
    };
    expect([...stepStatuses(detail)]).toEqual([
      ["loop", "running"],
      ["agent", "failed"],
    ]);
    expect(stepStatuses(null).size).toBe(0);
  });
});

describe("failure analysis", () => {
  const failedWith = (error: string | undefined, extra: Partial<WorkflowRun> = {}): RunDetail => ({
    run: run({ status: "failed", ...extra }),
    steps: [
      step({ nodeId: "task", componentType: "task-input", status: "passed" }),
      step({ nodeId: "agent", componentType: "agent", status: "failed", ...(error === undefined ? {} : { error }) }),
      step({ nodeId: "check", componentType: "evaluator", status: "failed", error: "provider down" }),
    ],
    pendingReview: null,
  });

  it.each<[string | undefined, string, string]>([
    [
      "Local-Model endpoint refused the connection",
      "Execution service unavailable",
      "Coding agent could not reach its configured execution service.",
    ],
    ["REZ executor missing", "Execution service unavailable", "Coding agent could not reach its configured execution service."],
    ["task is required", "Input contract failed", "Coding agent did not receive an input required by its contract."],
    ["bad INPUT shape", "Input contract failed", "Coding agent did not receive an input required by its contract."],
    ["tests failed", "Component failed", "Coding agent (agent) failed before later work could complete."],
    [undefined, "Component failed", "Coding agent (agent) failed before later work could complete."],
  ])("%j gives %s from the first failed step", (error, category, summary) => {
    expect(analyseFailure(failedWith(error))).toMatchObject({ category, summary });
  });

  it("says nothing for a cancelled run or one without a failed step", () => {
    expect(analyseFailure(failedWith("provider down", { cancelled: true }))).toBeNull();
    expect(analyseFailure({ run: run({ status: "passed" }), steps: [], pendingReview: null })).toBeNull();
  });
});

describe("the comparison report", () => {
  it.each<[unknown, string]>([
    [undefined, "Not reported"],
    [Number.NaN, "Not reported"],
    [Number.POSITIVE_INFINITY, "Not reported"],
    [-1, "Not reported"],
    [0, "0 ms"],
    [999.4, "999 ms"],
    [1000, "1.00 s"],
    [61_234, "61.23 s"],
  ])("time %j is %j", (ms, expected) => {
    expect(reportTime(ms)).toBe(expected);
  });

  it("joins the reported phase timings, or says there are none", () => {
    expect(phaseTiming(1500, { queueWaitMs: 20, executionMs: 4000 })).toBe(
      "review/debug wait 1.50 s · provider queue 20 ms · provider execution 4.00 s",
    );
    expect(phaseTiming(undefined, { loadingMs: 300 })).toBe("provider load 300 ms");
    expect(phaseTiming(undefined, {})).toBe("No phase timing reported");
  });

  it("summarises tasks, revisions and regressions with literal plural marks", () => {
    expect(
      reportSummary({
        sampleSize: 1,
        revisions: [
          { revisionId: "rev-a", passed: 1, total: 1, pending: 0 },
          { revisionId: "rev-b", passed: 0, total: 1, pending: 1 },
        ],
        regressions: [{ taskId: "t1" }],
      }),
    ).toBe("1 task(s) · rev-a: 1/1 · rev-b: 0/1 (1 pending) · 1 regression(s)");
    expect(reportSummary({ sampleSize: 3, revisions: [], regressions: [] })).toBe("3 task(s) · no regressions");
  });

  it.each([
    [{ status: "running", executionPhase: "waiting_for_review" }, "waiting for review"],
    [{ status: "running" }, "running"],
    [{ status: "passed", executionPhase: "completed_ok" }, "passed"],
  ])("outcome of %j is %s", (result, expected) => {
    expect(resultOutcome(result)).toBe(expected);
  });
});

describe("attempts and minutes", () => {
  it.each<[string, number | null]>([
    ["1", 1],
    [" 30 ", 30],
    ["0", null],
    ["-2", null],
    ["2.5", null],
    ["1e3", null],
    ["", null],
    ["three", null],
  ])("%j is %j", (text, expected) => {
    expect(wholeNumberAtLeastOne(text)).toBe(expected);
  });
});

describe("run inputs", () => {
  const nodes = [node("task", "task-input"), node("items", "dataset-input"), node("agent", "agent"), node("gate", "branch")];

  it.each<[string, string]>([
    ["{", "Inputs must be valid JSON: "],
    ["[]", "Inputs must map node IDs to input objects."],
    ["null", "Inputs must map node IDs to input objects."],
    ['{"ghost": {}}', 'Unknown node ID "ghost".'],
    ['{"gate": true}', 'Inputs for "gate" must be an object.'],
    ['{"gate": [1]}', 'Inputs for "gate" must be an object.'],
  ])("additional inputs %j are refused with %j", (json, text) => {
    const built = buildInitialInputs(nodes, "", json);
    expect("error" in built && built.error.startsWith(text)).toBe(true);
  });

  it("gives the task to every input node and merges additional inputs over it", () => {
    expect(buildInitialInputs(nodes, "Fix the parser", '{"task": {"priority": 2}, "gate": {"condition": true}}')).toEqual({
      inputs: {
        task: { task: "Fix the parser", priority: 2 },
        items: { dataset: { text: "Fix the parser" } },
        gate: { condition: true },
      },
    });
    expect(buildInitialInputs(nodes, "   ", "  ")).toEqual({ inputs: {} });
  });
});

describe("reading a run detail", () => {
  it("takes what has the right type and refuses a detail without a run id", () => {
    const parsed = parseRunDetail({
      run: {
        id: "r1",
        workflowId: "wf",
        status: "failed",
        cancelled: "yes",
        durationMs: "5",
        providerTiming: { queueWaitMs: 3, loadingMs: "x" },
      },
      steps: [{ nodeId: "a", status: "failed", error: "boom" }, { status: "passed" }, null],
      pendingReview: { nodeId: 4 },
    });
    expect(parsed).toEqual({
      run: { id: "r1", workflowId: "wf", status: "failed", cancelled: false, debugStepMode: false, providerTiming: { queueWaitMs: 3 } },
      steps: [{ nodeId: "a", status: "failed", error: "boom", outputReading: { diff: false } }],
      pendingReview: null,
    });
    expect(parseRunDetail({ run: { status: "running" } })).toBeNull();
    expect(parseRunDetail([])).toBeNull();
  });
});
