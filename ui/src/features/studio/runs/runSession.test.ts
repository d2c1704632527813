import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferredAnswer } from "../../../test/deferred";
import { jsonResponse, serveOnWindow } from "../../../test/http";
import { POLL_INTERVAL_MS, RUN_TEXTS, RunSession, lastRunStore } from "./runSession";

function detail(id: string, status: string, extra: { workflowId?: string; pendingReview?: { nodeId: string } | null } = {}) {
  return {
    run: { id, workflowId: extra.workflowId ?? "wf-1", status },
    steps: [{ seq: 1, nodeId: "task", componentType: "task-input", status: "passed" }],
    pendingReview: extra.pendingReview ?? null,
  };
}

const sessions: RunSession[] = [];
function session(workflowId = "wf-1") {
  const created = new RunSession(workflowId);
  sessions.push(created);
  return created;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  for (const s of sessions.splice(0)) s.dispose();
  vi.useRealTimers();
});

describe("polling the open run", () => {
  it("polls every 2000 ms while the run is running, pauses for a review and stops once it ends", async () => {
    const http = serveOnWindow({
      "POST /api/workflows/wf-1/runs": { json: detail("r1", "running") },
      "GET /api/workflow-runs/r1": [
        { json: detail("r1", "running") },
        { json: detail("r1", "running", { pendingReview: { nodeId: "review" } }) },
      ],
    });
    const s = session();
    await s.start({}, false);
    expect(lastRunStore.get("wf-1")).toBe("r1");

    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1);
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(s.getState().detail?.pendingReview).toEqual({ nodeId: "review" });
    // Waiting for a person: no more polls.
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 5);
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(2);
  });

  it("keeps polling through failed polls, keeping the last good detail", async () => {
    const http = serveOnWindow({
      "POST /api/workflows/wf-1/runs": { json: detail("r1", "running") },
      "GET /api/workflow-runs/r1": [{ status: 500, json: { error: "down" } }, { body: "not json" }, { json: detail("r1", "passed") }],
    });
    const s = session();
    await s.start({}, false);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2);
    expect(s.getState().detail?.run.status).toBe("running");
    expect(s.getState().error).toBe("");
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(s.getState().detail?.run.status).toBe("passed");
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 3);
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(3);
  });

  it("drops a late poll reply once the session is disposed, and its timer stops", async () => {
    const late = deferredAnswer();
    const http = serveOnWindow({
      "POST /api/workflows/wf-1/runs": { json: detail("r1", "running") },
      "GET /api/workflow-runs/r1": late.answer,
    });
    const s = session();
    await s.start({}, false);
    const seen: unknown[] = [];
    s.subscribe(() => seen.push(s.getState().detail));
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(1);
    s.dispose();
    late.resolve(jsonResponse(200, detail("r1", "passed")));
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 3);
    expect(seen).toEqual([]);
    expect(s.getState().detail?.run.status).toBe("running");
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("drops a poll reply overtaken by a run loaded meanwhile, and one naming another run", async () => {
    const late = deferredAnswer();
    serveOnWindow({
      "POST /api/workflows/wf-1/runs": { json: detail("r1", "running") },
      "GET /api/workflow-runs/r1": late.answer,
      "GET /api/workflow-runs/r2": { json: detail("r2", "passed") },
    });
    const s = session();
    await s.start({}, false);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    await s.load("r2");
    late.resolve(jsonResponse(200, detail("r1", "running")));
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(s.getState().detail?.run.id).toBe("r2");

    // A poll answered with some other run's detail changes nothing.
    serveOnWindow({
      "POST /api/workflows/wf-1/runs": { json: detail("r3", "running") },
      "GET /api/workflow-runs/r3": { json: detail("r9", "passed") },
    });
    await s.start({}, false);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(s.getState().detail?.run).toMatchObject({ id: "r3", status: "running" });
  });
});

describe("actions on the open run", () => {
  it("refuses to load a run of another workflow and keeps the open one and the stored id", async () => {
    serveOnWindow({
      "POST /api/workflows/wf-1/runs": { json: detail("r1", "passed") },
      "GET /api/workflow-runs/other": { json: detail("other", "passed", { workflowId: "wf-2" }) },
      "GET /api/workflow-runs/gone": { status: 404, json: {} },
    });
    const s = session();
    await s.start({}, false);
    expect(await s.load("other")).toBe(false);
    expect(s.getState()).toMatchObject({ error: RUN_TEXTS.otherWorkflow, detail: { run: { id: "r1" } } });
    expect(lastRunStore.get("wf-1")).toBe("r1");
    await s.load("gone");
    expect(s.getState().error).toBe("HTTP 404");
  });

  it("cancels, then shows the run the reply names", async () => {
    const http = serveOnWindow({
      "POST /api/workflows/wf-1/runs": { json: detail("r1", "running") },
      "POST /api/workflow-runs/r1/cancel": { json: { run: { id: "r1" } } },
      "GET /api/workflow-runs/r1": {
        json: { ...detail("r1", "failed"), run: { id: "r1", workflowId: "wf-1", status: "failed", cancelled: true } },
      },
    });
    const s = session();
    await s.start({}, false);
    await s.cancel();
    expect(s.getState().detail?.run).toMatchObject({ status: "failed", cancelled: true });
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2);
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(1);
  });

  it("sends a review's note only when there is one, and stores the run it returns", async () => {
    const http = serveOnWindow({
      "GET /api/workflow-runs/r1": { json: detail("r1", "running", { pendingReview: { nodeId: "review" } }) },
      "POST /api/workflow-runs/r1/reviews": [() => Promise.reject(new TypeError("Failed to fetch")), { json: detail("r1", "running") }],
    });
    const s = session();
    await s.load("r1");
    expect(await s.review("rejected", "too risky")).toBe(false);
    expect(s.getState()).toMatchObject({ error: RUN_TEXTS.reviewFailed, detail: { pendingReview: { nodeId: "review" } } });
    expect(await s.review("approved", "")).toBe(true);
    expect(http.of("POST", "/api/workflow-runs/r1/reviews").map((r) => r.body)).toEqual([
      { nodeId: "review", decision: "rejected", note: "too risky" },
      { nodeId: "review", decision: "approved" },
    ]);
    expect(s.getState()).toMatchObject({ error: "", detail: { pendingReview: null } });
  });
});

describe("reconnecting to the last run", () => {
  it.each([
    ["a run waiting for review", detail("r1", "running", { pendingReview: { nodeId: "review" } }), RUN_TEXTS.reconnectedReview, "r1"],
    ["a finished run", detail("r1", "passed"), RUN_TEXTS.reconnected, "r1"],
    ["a run of another workflow", detail("r1", "passed", { workflowId: "wf-2" }), "", null],
  ])("%s", async (_, stored, status, kept) => {
    serveOnWindow({ "GET /api/workflow-runs/r1": { json: stored } });
    lastRunStore.set("wf-1", "r1");
    const s = session();
    await s.reconnect();
    expect(s.getState().status).toBe(status);
    expect(s.getState().detail?.run.id ?? null).toBe(kept);
    expect(lastRunStore.get("wf-1")).toBe(kept);
  });

  it("forgets a stored run that cannot be read, and asks nothing when none is stored", async () => {
    const http = serveOnWindow({ "GET /api/workflow-runs/r1": { status: 500, json: {} } });
    lastRunStore.set("wf-1", "r1");
    await session().reconnect();
    expect(lastRunStore.get("wf-1")).toBeNull();
    await session().reconnect();
    expect(http.requests).toHaveLength(1);
  });

  it("polls a reconnected running run", async () => {
    const http = serveOnWindow({ "GET /api/workflow-runs/r1": { json: detail("r1", "running") } });
    lastRunStore.set("wf-1", "r1");
    await session().reconnect();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(http.of("GET", "/api/workflow-runs/r1")).toHaveLength(2);
  });
});
