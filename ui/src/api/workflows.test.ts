import { describe, expect, it } from "vitest";
import { serveOnWindow, type Answer } from "../test/http";
import {
  WorkflowRequestError,
  WorkflowVersionConflict,
  createFromCodingTemplate,
  exportWorkflow,
  fetchAdmission,
  fetchModelCatalog,
  fetchToolProfiles,
  getDraft,
  listWorkflows,
  parseDraft,
  publishWorkflow,
  sendCommand,
  studioFailureText,
  undoEdit,
} from "./workflows";

const draft = {
  version: 4,
  graph: { nodes: [{ id: "a/b", componentType: "agent", componentVersion: 1, layout: { x: 1, y: 2 } }], edges: [] },
};

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("the call succeeded");
}

describe("the Studio API client", () => {
  it("sends an edit with its base version to the encoded workflow path, as JSON", async () => {
    const http = serveOnWindow({ "POST /api/workflows/a%2Fb/commands": { json: { draft } } });
    const command = { type: "removeNode", nodeId: "x" } as const;
    expect(await sendCommand("a/b", 3, command)).toEqual(draft);
    const [request] = http.requests;
    expect(request!.body).toEqual({ baseVersion: 3, command });
    expect(request!.headers.get("content-type")).toBe("application/json");
    serveOnWindow({ "GET /api/workflows/%2E%2E": { json: { draft } } });
    expect(await getDraft("..")).toEqual(draft);
  });

  it("turns a 409 with a numeric currentVersion into a version conflict, and every other refusal into its text", async () => {
    const cases: [Answer, unknown, string][] = [
      [
        { status: 409, json: { currentVersion: 7, error: "stale" } },
        WorkflowVersionConflict,
        "This workflow changed since you loaded it (now version 7). Reload to continue.",
      ],
      [{ status: 409, json: { currentVersion: "7", error: "stale" } }, WorkflowRequestError, "stale"],
      [{ status: 409, json: {} }, WorkflowRequestError, "HTTP 409"],
      [{ status: 400, json: { error: "Unknown node" } }, WorkflowRequestError, "Unknown node"],
      [{ status: 500, body: "<html>oops" }, WorkflowRequestError, "HTTP 500"],
      [{ status: 200, json: { draft: { version: 1 } } }, WorkflowRequestError, "That change was refused"],
      [
        { status: 200, json: { draft: { version: 1, graph: { nodes: [{ id: 3 }], edges: [] } } } },
        WorkflowRequestError,
        "That change was refused",
      ],
      [() => Promise.reject(new TypeError("Load failed")), WorkflowRequestError, "That change was refused"],
    ];
    for (const [answer, kind, text] of cases) {
      serveOnWindow({ "POST /api/workflows/w/undo": answer });
      const error = await failureOf(undoEdit("w", 1));
      expect(error, text).toBeInstanceOf(kind);
      expect(studioFailureText(error, "That change was refused")).toBe(text);
    }
    serveOnWindow({ "POST /api/workflows/w/undo": { status: 409, json: { currentVersion: 7 } } });
    expect(await failureOf(undoEdit("w", 1))).toMatchObject({ currentVersion: 7 });
  });

  it("names what was wrong with a 2xx reply it cannot read, and still shows the operation's sentence", async () => {
    serveOnWindow({
      "POST /api/workflows/w/undo": {
        json: { draft: { version: 1, graph: { nodes: [{ id: "n", componentType: "tool" }, "junk"], edges: [] } } },
      },
    });
    const error = await failureOf(undoEdit("w", 1));
    expect(error).toMatchObject({ message: "the reply lacks a readable draft (draft.graph.nodes[1] is not an object)" });
    expect(studioFailureText(error, "That change was refused")).toBe("That change was refused");
  });

  it("reads the template call's error only, and fails it without a workflow", async () => {
    const http = serveOnWindow({
      "POST /api/workflows/templates/coding": [
        { status: 409, json: { currentVersion: 2, error: "busy" } },
        { json: { draft } },
        { json: { workflow: { id: "w1", name: "Mine" } } },
      ],
    });
    expect(studioFailureText(await failureOf(createFromCodingTemplate("x")), "Could not create the workflow")).toBe("busy");
    expect(studioFailureText(await failureOf(createFromCodingTemplate("x", "/src")), "Could not create the workflow")).toBe(
      "Could not create the workflow",
    );
    expect(await createFromCodingTemplate("x")).toEqual({ workflow: { id: "w1", name: "Mine" }, draft: null });
    expect(http.requests.map((r) => r.body)).toEqual([{ name: "x" }, { name: "x", workspacePath: "/src" }, { name: "x" }]);
  });

  it("reads lists and records leniently where a failure only means nothing to show", async () => {
    serveOnWindow({
      "GET /api/workflows": [
        { json: { workflows: "many" } },
        { json: { workflows: [{ id: "w1", name: "One" }, { name: "no id" }, { id: "w2" }] } },
      ],
      "GET /api/workflows/model-catalog": [
        { status: 503, json: { models: [{ id: "m" }], hardwareTier: "24gb" } },
        {
          json: {
            models: [
              {
                id: "m1",
                provider: "local",
                model: "coder",
                evidence: { domain: "coding", vramTier: "24gb", passRate: 0.8, sampleCount: 12 },
              },
              "junk",
            ],
          },
        },
      ],
      "GET /api/workflow-admission": [
        { status: 500 },
        { json: { admission: { state: "draining", reason: "update" }, pendingReviewCount: 2, activeExecutionCount: 1 } },
      ],
      "GET /api/tool-profiles": [
        { status: 500 },
        { json: { profiles: [{ id: "coding", label: "Coding", enabled: true }, { id: "old" }] } },
      ],
    });
    expect(await listWorkflows()).toEqual([]);
    expect(await listWorkflows()).toEqual([
      { id: "w1", name: "One" },
      { id: "w2", name: "w2" },
    ]);
    expect(await fetchModelCatalog()).toEqual({ models: [], hardwareTier: "unknown" });
    expect(await fetchModelCatalog()).toEqual({
      models: [
        { id: "m1", provider: "local", model: "coder", evidence: { domain: "coding", vramTier: "24gb", passRate: 0.8, sampleCount: 12 } },
      ],
      hardwareTier: "unknown",
    });
    expect(await fetchAdmission()).toBeNull();
    expect(await fetchAdmission()).toEqual({ state: "draining", reason: "update", pendingReviewCount: 2, activeExecutionCount: 1 });
    expect(await fetchToolProfiles()).toBeNull();
    expect(await fetchToolProfiles()).toEqual([
      { id: "coding", label: "Coding", enabled: true },
      { id: "old", label: "old", enabled: false },
    ]);
  });

  it("reads a publication with its warnings and an export's bundle", async () => {
    serveOnWindow({
      "POST /api/workflows/w/publish": { json: { publication: { publicationNumber: 3 }, warnings: ["Slow model.", 5] } },
      "POST /api/workflows/w/export": { json: { bundle: { workflowName: "My flow!", graph: {} } } },
    });
    expect(await publishWorkflow("w")).toEqual({ publicationNumber: 3, warnings: ["Slow model."] });
    expect(await exportWorkflow("w")).toEqual({ bundle: { workflowName: "My flow!", graph: {} }, workflowName: "My flow!" });
  });

  it("keeps a draft's well-formed fields and refuses one it cannot read", () => {
    expect(
      parseDraft({
        version: 0,
        graph: {
          nodes: [{ id: "n", componentType: "tool", layout: { x: "1", y: 2 }, config: [1], parentId: 4 }],
          edges: [{ id: "e", from: { node: "n", port: "output" }, to: { node: "m", port: "input" } }],
        },
      }),
    ).toEqual({
      version: 0,
      graph: {
        nodes: [{ id: "n", componentType: "tool", componentVersion: 1 }],
        edges: [{ id: "e", from: { node: "n", port: "output" }, to: { node: "m", port: "input" } }],
      },
    });
    for (const bad of [
      null,
      {},
      { version: -1, graph: { nodes: [], edges: [] } },
      { version: 1.5, graph: { nodes: [], edges: [] } },
      { version: 1, graph: { nodes: [] } },
      { version: 1, graph: { nodes: [], edges: [{ id: "e", from: {} }] } },
    ]) {
      expect(parseDraft(bad), JSON.stringify(bad)).toBeNull();
    }
  });
});
