import { describe, expect, it } from "vitest";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { WorkflowEditor } from "./editor";
import { graph, node } from "../../../test/studioGraphs";
import type { EditCommand } from "./types";

const draftAt = (version: number, ...ids: string[]) => ({ version, graph: graph(ids.map((id) => node(id, "tool"))) });
const reply = (version: number, ...ids: string[]): Answer => ({ json: { draft: draftAt(version, ...ids) } });

/** An answer the test releases when it chooses. */
function held(version: number, ...ids: string[]) {
  let release = () => {};
  const answer: Answer = () =>
    new Promise<Response>((resolve) => (release = () => resolve(jsonResponse(200, { draft: draftAt(version, ...ids) }))));
  return { answer, release: () => release() };
}

const add = (id: string): EditCommand => ({ type: "addNode", node: node(id, "tool") });

async function openedEditor(routes: Record<string, Answer | Answer[]>, version = 2) {
  const http = serveOnWindow({ "GET /api/workflows/w1": reply(version), ...routes });
  let changes = 0;
  const editor = new WorkflowEditor({ onChanged: () => changes++ });
  expect(await editor.open("w1")).toBe(true);
  return { http, editor, changes: () => changes };
}

describe("the editing queue", () => {
  it("sends quick edits one after another, each with the version the previous one returned", async () => {
    const { http, editor, changes } = await openedEditor({ "POST /api/workflows/w1/commands": [reply(3, "a"), reply(4, "a", "b")] });
    editor.setStatus("Connecting from a.output");
    const outcomes = await Promise.all([editor.submit(add("a")), editor.submit(add("b"))]);
    expect(outcomes).toEqual(["accepted", "accepted"]);
    expect(http.of("POST", "/api/workflows/w1/commands").map((r) => r.body)).toEqual([
      { baseVersion: 2, command: add("a") },
      { baseVersion: 3, command: add("b") },
    ]);
    expect(editor.getState()).toMatchObject({ draft: draftAt(4, "a", "b"), status: "", redoCount: 0 });
    expect(changes()).toBe(2);
  });

  it("shows a conflict, reloads the draft and sends the next queued edit on the reloaded version", async () => {
    const { http, editor } = await openedEditor({
      "GET /api/workflows/w1": [reply(2), reply(7, "theirs")],
      "POST /api/workflows/w1/commands": [{ status: 409, json: { currentVersion: 7 } }, reply(8, "theirs", "b")],
    });
    const statuses: string[] = [];
    editor.subscribe(() => statuses.push(editor.getState().status));
    expect(await Promise.all([editor.submit(add("a")), editor.submit(add("b"))])).toEqual(["conflict", "accepted"]);
    expect(http.requests.slice(1).map((r) => [r.method, r.url, (r.body as { baseVersion?: number } | undefined)?.baseVersion])).toEqual([
      ["POST", "/api/workflows/w1/commands", 2],
      ["GET", "/api/workflows/w1", undefined],
      ["POST", "/api/workflows/w1/commands", 7],
    ]);
    expect(statuses).toContain("This workflow changed since you loaded it (now version 7). Reload to continue.");
    expect(editor.getState()).toMatchObject({ draft: draftAt(8, "theirs", "b"), status: "" });
  });

  it("sends a prepared batch at its own base version behind queued edits, so edits it never saw conflict", async () => {
    const { http, editor } = await openedEditor({
      "GET /api/workflows/w1": [reply(2), reply(3, "a")],
      "POST /api/workflows/w1/commands": [reply(3, "a"), { status: 409, json: { currentVersion: 3 } }, reply(4, "a", "b")],
    });
    const batch: EditCommand = { type: "batch", commands: [add("b")] };
    const [moved, stale] = await Promise.all([editor.submit(add("a")), editor.submitAt(batch, 2)]);
    expect([moved, stale]).toEqual(["accepted", { outcome: "conflict", draft: null }]);
    expect(editor.getState()).toMatchObject({ draft: draftAt(3, "a") });
    const fresh = await editor.submitAt(batch, 3);
    expect(fresh).toEqual({ outcome: "accepted", draft: draftAt(4, "a", "b") });
    // The result carries the very draft the page now shows.
    expect(fresh.draft).toBe(editor.getState().draft);
    expect(http.of("POST", "/api/workflows/w1/commands").map((r) => (r.body as { baseVersion: number }).baseVersion)).toEqual([2, 2, 3]);
  });

  it("drops queued edits and late replies once another workflow is opened", async () => {
    const slow = held(3, "a");
    const http = serveOnWindow({
      "GET /api/workflows/w1": reply(2),
      "GET /api/workflows/w2": reply(10, "other"),
      "POST /api/workflows/w1/commands": slow.answer,
    });
    const editor = new WorkflowEditor();
    await editor.open("w1");
    const first = editor.submit(add("a"));
    const second = editor.submit(add("b"));
    await Promise.resolve();
    await editor.open("w2");
    slow.release();
    expect(await first).toBe("dropped");
    expect(await second).toBe("dropped");
    expect(http.of("POST", "/api/workflows/w1/commands")).toHaveLength(1);
    expect(http.of("POST", "/api/workflows/w2/commands")).toHaveLength(0);
    expect(editor.getState()).toMatchObject({ workflowId: "w2", draft: draftAt(10, "other") });
  });

  it("shows a refusal's own text, else its fallback, and keeps the draft", async () => {
    const cases: [Answer, string][] = [
      [{ status: 422, json: { error: "Node a already exists" } }, "Node a already exists"],
      [{ status: 502, body: "" }, "HTTP 502"],
      [() => Promise.reject(new TypeError("Load failed")), "That change was refused"],
      [{ status: 200, json: { draft: { version: "3" } } }, "That change was refused"],
    ];
    for (const [answer, text] of cases) {
      const { editor } = await openedEditor({ "POST /api/workflows/w1/commands": answer });
      expect(await editor.submit(add("a"))).toBe("refused");
      expect(editor.getState()).toMatchObject({ error: text, draft: draftAt(2) });
    }
  });
});

describe("undo and redo", () => {
  it("counts undone steps for redo, and an accepted edit forgets them", async () => {
    const { http, editor, changes } = await openedEditor({
      "POST /api/workflows/w1/undo": [reply(3), reply(4)],
      "POST /api/workflows/w1/redo": reply(5),
      "POST /api/workflows/w1/commands": reply(6, "a"),
    });
    expect(editor.canRedo).toBe(false);
    expect(await editor.redo()).toBe("dropped");
    expect(await editor.undo()).toBe("accepted");
    expect(await editor.undo()).toBe("accepted");
    expect(editor.getState().redoCount).toBe(2);
    expect(await editor.redo()).toBe("accepted");
    expect(editor.getState().redoCount).toBe(1);
    expect(await editor.submit(add("a"))).toBe("accepted");
    expect(editor.getState()).toMatchObject({ redoCount: 0, draft: draftAt(6, "a") });
    expect(http.requests.filter((r) => r.method === "POST").map((r) => [r.url, (r.body as { baseVersion: number }).baseVersion])).toEqual([
      ["/api/workflows/w1/undo", 2],
      ["/api/workflows/w1/undo", 3],
      ["/api/workflows/w1/redo", 4],
      ["/api/workflows/w1/commands", 5],
    ]);
    expect(changes()).toBe(4);
  });

  it("offers no undo at version 0 and reloads on a conflict", async () => {
    const atZero = await openedEditor({ "POST /api/workflows/w1/undo": reply(1) }, 0);
    expect(atZero.editor.canUndo).toBe(false);
    expect(await atZero.editor.undo()).toBe("dropped");
    expect(atZero.http.of("POST", "/api/workflows/w1/undo")).toHaveLength(0);

    const { editor } = await openedEditor({
      "GET /api/workflows/w1": [reply(2), reply(7, "theirs")],
      "POST /api/workflows/w1/undo": { status: 409, json: { currentVersion: 7 } },
    });
    expect(await editor.undo()).toBe("conflict");
    expect(editor.getState()).toMatchObject({
      status: "This workflow changed since you loaded it (now version 7). Reload to continue.",
      draft: draftAt(7, "theirs"),
      redoCount: 0,
    });
  });
});

describe("opening a workflow", () => {
  it("starts clean and says so when the draft cannot be read", async () => {
    serveOnWindow({ "GET /api/workflows/w1": reply(2), "GET /api/workflows/w2": { status: 500 } });
    const editor = new WorkflowEditor();
    await editor.open("w1");
    editor.setStatus("Imported");
    editor.setError("Could not publish");
    expect(await editor.open("w2")).toBe(false);
    expect(editor.getState()).toEqual({ workflowId: "w2", draft: null, redoCount: 0, status: "", error: "Could not open that workflow" });
  });
});
