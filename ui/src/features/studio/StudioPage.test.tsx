import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../lib/queryClient";
import { installFakeBridge } from "../../test/fakeBridge";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { PellwickIntegrationProvider, WorkflowEditingSection, usePellwickIntegration } from "../pellwick";
import type { WorkflowDraft } from "./model/types";
import StudioPage from "./StudioPage";

const list = {
  workflows: [
    { id: "wf-1", name: "My flow!" },
    { id: "wf-2", name: "Other" },
  ],
};

function draftAt(version: number, extra: Partial<WorkflowDraft["graph"]> = {}): { draft: WorkflowDraft } {
  return {
    draft: {
      version,
      graph: {
        nodes: [
          { id: "task", componentType: "task-input", componentVersion: 1 },
          { id: "agent-1", componentType: "agent", componentVersion: 1, config: { pauseBefore: true } },
          { id: "result", componentType: "output", componentVersion: 1 },
        ],
        edges: [{ id: "e-agent-1.result--result.value", from: { node: "agent-1", port: "result" }, to: { node: "result", port: "value" } }],
        ...extra,
      },
    },
  };
}

const baseRoutes: Record<string, Answer | Answer[]> = {
  "GET /api/workflows": { json: list },
  "GET /api/workflows/model-catalog": { json: { models: [], hardwareTier: "16 GB" } },
  "GET /api/workflow-admission": {
    json: { admission: { state: "accepting", reason: "" }, pendingReviewCount: 0, activeExecutionCount: 0 },
  },
  "GET /api/tool-profiles": { json: { profiles: [] } },
  "GET /api/workflows/wf-1": { json: draftAt(3) },
};

function serve(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({ ...baseRoutes, ...routes });
  vi.stubGlobal("fetch", http.fetch);
  return http;
}

/** The providers the application's layout puts around every screen. */
function Providers({ children }: { children: ReactNode }) {
  const [client] = useState(createQueryClient);
  return (
    <MemoryRouter>
      <QueryClientProvider client={client}>
        <PellwickIntegrationProvider>{children}</PellwickIntegrationProvider>
      </QueryClientProvider>
    </MemoryRouter>
  );
}

/** The Studio's section of the Pellwick window, as the dock shows it while a workflow is published. */
function PellwickSection() {
  const { workflow } = usePellwickIntegration();
  return workflow === null ? null : <WorkflowEditingSection workflow={workflow} />;
}

function renderPage(options: Parameters<typeof userEvent.setup>[0] = {}) {
  const user = userEvent.setup(options);
  const view = render(
    <Providers>
      <StudioPage />
      <PellwickSection />
    </Providers>,
  );
  return Object.assign(user, { view });
}

const node = (id: string) => document.querySelector(`[data-node-id="${id}"]`) as HTMLElement;
const canvas = () => screen.getByTestId("workflow-canvas");

beforeEach(() => {
  vi.stubGlobal("ResizeObserver", undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the Studio page starts", () => {
  it("reads the list, catalogue and admission together, then opens the first workflow", async () => {
    let releaseList: (r: Response) => void = () => {};
    const http = serve({
      "GET /api/workflows": () => new Promise<Response>((resolve) => (releaseList = resolve)),
      "GET /api/workflow-admission": {
        json: { admission: { state: "draining", reason: "Corvane is quitting" }, pendingReviewCount: 2, activeExecutionCount: 1 },
      },
    });
    renderPage();
    expect(screen.getByRole("status", { name: "" })).toHaveTextContent("Loading Studio…");
    await waitFor(() => expect(http.of("GET", "/api/workflow-admission")).toHaveLength(1));
    expect(http.of("GET", "/api/workflows/model-catalog")).toHaveLength(1);
    releaseList(jsonResponse(200, list));
    expect(await screen.findByRole("group", { name: "Coding agent · agent-1" })).toHaveAttribute("data-node-id", "agent-1");
    expect(screen.getByText("draft v3")).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Workflow" })).toHaveValue("wf-1");
    expect(screen.getByText("Workflow service is draining; new runs are disabled.")).toBeInTheDocument();
    expect(screen.getByText("2 paused review(s) remain available to resolve.")).toBeInTheDocument();
    expect(screen.getByText("Corvane is quitting")).toBeInTheDocument();
    // Sockets and connections carry their locators.
    expect(screen.getByRole("button", { name: "agent-1.task input" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "result.value input" })).toBeInTheDocument();
    expect(document.querySelector('[data-edge-id="e-agent-1.result--result.value"]')).not.toBeNull();
    expect(screen.getByRole("button", { name: "Coding agent" })).toBeInTheDocument();
  });

  it("a failed list shows its text with Retry connection, which starts the page again", async () => {
    const http = serve({ "GET /api/workflows": [{ status: 503, json: { error: "controller not ready" } }, { json: list }] });
    const user = renderPage();
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("controller not ready");
    await user.click(within(alert).getByRole("button", { name: "Retry connection" }));
    await screen.findByRole("group", { name: "Coding agent · agent-1" });
    expect(http.of("GET", "/api/workflows")).toHaveLength(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("an unreachable service gives the page's own sentence", async () => {
    serve({ "GET /api/workflows": () => Promise.reject(new TypeError("Load failed")) });
    renderPage();
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load Studio");
  });
});

describe("editing on the canvas", () => {
  it("two socket clicks send the connection; a same-side pair and Escape do not", async () => {
    const http = serve({ "POST /api/workflows/wf-1/commands": { json: draftAt(4) } });
    const user = renderPage();
    await user.click(await screen.findByRole("button", { name: "task.task output" }));
    expect(screen.getByText("Connecting from task.task — pick a highlighted socket, or press Escape.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "agent-1.task input" })).toHaveClass("socket--candidate");
    expect(screen.getByRole("button", { name: "result.value input" })).toHaveClass("socket--candidate");
    expect(screen.getByRole("button", { name: "agent-1.result output" })).not.toHaveClass("socket--candidate");
    await user.keyboard("{Escape}");
    expect(screen.queryByText(/^Connecting from/)).toBeNull();

    await user.click(screen.getByRole("button", { name: "agent-1.result output" }));
    await user.click(screen.getByRole("button", { name: "task.task output" }));
    expect(
      screen.getByText("Connect an output socket to an input socket — both ends here are inputs or both are outputs."),
    ).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "task.task output" }));
    await user.click(screen.getByRole("button", { name: "agent-1.task input" }));
    await screen.findByText("draft v4");
    expect(http.of("POST", "/api/workflows/wf-1/commands").map((r) => r.body)).toEqual([
      {
        baseVersion: 3,
        command: {
          type: "addEdge",
          edge: { id: "e-task.task--agent-1.task", from: { node: "task", port: "task" }, to: { node: "agent-1", port: "task" } },
        },
      },
    ]);
  });

  it("Backspace in a field edits the text; on the canvas it deletes the selected node with its connections", async () => {
    const http = serve({ "POST /api/workflows/wf-1/commands": { json: draftAt(4) } });
    const user = renderPage();
    await user.click(await screen.findByRole("group", { name: "Coding agent · agent-1" }));
    const json = screen.getByLabelText("Configuration (JSON)");
    await user.click(json);
    await user.keyboard("{End}{Backspace}{Delete}{ArrowLeft}{Escape}");
    await user.keyboard("{Control>}z{/Control}");
    expect(http.of("POST", "/api/workflows/wf-1/commands")).toEqual([]);
    expect(http.of("POST", "/api/workflows/wf-1/undo")).toEqual([]);
    expect(screen.getByRole("heading", { name: "Coding agent" })).toBeInTheDocument();

    // Leaving the field commits what Backspace made of it, then the node is still selected.
    fireEvent.change(json, { target: { value: '{ "pauseBefore": true }' } });
    node("agent-1").focus();
    await user.keyboard("{Backspace}");
    await screen.findByText("draft v4");
    expect(http.of("POST", "/api/workflows/wf-1/commands").map((r) => r.body)).toEqual([
      {
        baseVersion: 3,
        command: {
          type: "batch",
          commands: [
            { type: "removeEdge", edgeId: "e-agent-1.result--result.value" },
            { type: "removeNode", nodeId: "agent-1" },
          ],
        },
      },
    ]);
  });

  it("dragging a node past 3 units sends one rounded move; a smaller travel selects it", async () => {
    const http = serve({ "POST /api/workflows/wf-1/commands": { json: draftAt(4) } });
    renderPage();
    await screen.findByRole("group", { name: "Task · task" });
    // The automatic fit of one column of three nodes into the fallback 960 × 600 canvas.
    const zoom = Number(screen.getByLabelText("Zoom").textContent.replace("%", "")) / 100;
    fireEvent.pointerDown(node("task"), { button: 0, clientX: 100, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(canvas(), { clientX: 102, clientY: 101, pointerId: 1 });
    fireEvent.pointerUp(canvas(), { clientX: 102, clientY: 101, pointerId: 1 });
    expect(screen.getByRole("heading", { name: "Task" })).toBeInTheDocument();
    expect(http.of("POST", "/api/workflows/wf-1/commands")).toEqual([]);

    fireEvent.pointerDown(node("task"), { button: 0, clientX: 100, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(canvas(), { clientX: 100 + 50 * zoom, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(canvas(), { clientX: 100 + 100.4 * zoom, clientY: 100 + 10.6 * zoom, pointerId: 1 });
    fireEvent.pointerUp(canvas(), { clientX: 100 + 100.4 * zoom, clientY: 100 + 10.6 * zoom, pointerId: 1 });
    await screen.findByText("draft v4");
    // Automatic position of "task": column 0, row 0.
    expect(http.of("POST", "/api/workflows/wf-1/commands").map((r) => r.body)).toEqual([
      { baseVersion: 3, command: { type: "moveNode", nodeId: "task", layout: { x: 148, y: 59 } } },
    ]);
  });

  it("a version conflict shows its text and reloads the draft", async () => {
    const http = serve({
      "GET /api/workflows/wf-1": [{ json: draftAt(3) }, { json: draftAt(7) }],
      "POST /api/workflows/wf-1/commands": { status: 409, json: { error: "stale", currentVersion: 7 } },
    });
    const user = renderPage();
    await user.click(await screen.findByRole("button", { name: "Tidy up" }));
    expect(await screen.findByText("This workflow changed since you loaded it (now version 7). Reload to continue.")).toBeInTheDocument();
    await screen.findByText("draft v7");
    expect(http.of("GET", "/api/workflows/wf-1")).toHaveLength(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("adds a component with the next free id, inside a selected container", async () => {
    const http = serve({
      "GET /api/workflows/wf-1": {
        json: draftAt(3, {
          nodes: [{ id: "loop-1", componentType: "loop", componentVersion: 1, config: { maxIterations: 3 } }],
          edges: [],
        }),
      },
      "POST /api/workflows/wf-1/commands": { json: draftAt(4) },
    });
    const user = renderPage();
    await user.click(await screen.findByRole("group", { name: "Bounded loop · loop-1" }));
    await user.click(screen.getByRole("button", { name: "Bounded loop" }));
    await screen.findByText("draft v4");
    expect(http.of("POST", "/api/workflows/wf-1/commands")[0]!.body).toEqual({
      baseVersion: 3,
      command: {
        type: "addNode",
        node: { id: "loop-2", componentType: "loop", componentVersion: 1, parentId: "loop-1", config: { maxIterations: 3 } },
      },
    });
  });
});

describe("workflow operations", () => {
  it("publish reports the version and its warnings; export saves the bundle under its safe name", async () => {
    serve({
      "POST /api/workflows/wf-1/publish": {
        json: { publication: { publicationNumber: 4 }, warnings: ["agent-1.task has no connection.", "No tests."] },
      },
      "POST /api/workflows/wf-1/export": { json: { bundle: { workflowName: "Café flow!", graph: { nodes: [], edges: [] } } } },
    });
    const saved: { name: string; blob: Blob }[] = [];
    vi.stubGlobal(
      "URL",
      Object.assign(URL, { createObjectURL: (blob: Blob) => `blob:${saved.push({ name: "", blob }) - 1}`, revokeObjectURL: () => {} }),
    );
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      saved[Number(this.href.split(":").pop())]!.name = this.download;
    });
    const user = renderPage();
    await user.click(await screen.findByRole("button", { name: "Publish" }));
    expect(
      await screen.findByText(
        "Published as version 4. Lumvale apps can invoke this version now; later draft edits will not change it. Worth a look: agent-1.task has no connection. No tests.",
      ),
    ).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Export" }));
    await screen.findByText("Workflow bundle exported. Script trust and grants are not carried into the file.");
    expect(saved.map((s) => s.name)).toEqual(["Caf-flow.workflow.json"]);
    expect(await saved[0]!.blob.text()).toBe(JSON.stringify({ workflowName: "Café flow!", graph: { nodes: [], edges: [] } }, null, 2));
  });

  it("a refused publish shows the service's text; an unreachable one the page's own", async () => {
    serve({
      "POST /api/workflows/wf-1/publish": [
        { status: 400, json: { error: "Assign a model to agent-1 before publishing." } },
        () => Promise.reject(new TypeError("x")),
      ],
    });
    const user = renderPage();
    await user.click(await screen.findByRole("button", { name: "Publish" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Assign a model to agent-1 before publishing.");
    await user.click(screen.getByRole("button", { name: "Publish" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Could not publish"));
  });

  it("import posts the chosen bundle, opens the new workflow, and clears the choice; a file that is not JSON is refused", async () => {
    const bundle = { format: "corvane-workflow-bundle", workflowName: "Audit", graph: { nodes: [], edges: [] } };
    const http = serve({
      "POST /api/workflows/import": { json: { workflow: { id: "wf-3", name: "Audit" } } },
      "GET /api/workflows": [{ json: list }, { json: { workflows: [...list.workflows, { id: "wf-3", name: "Audit" }] } }],
      "GET /api/workflows/wf-3": { json: { draft: { version: 0, graph: { nodes: [], edges: [] } } } },
    });
    const user = renderPage({ applyAccept: false });
    const input = await screen.findByLabelText<HTMLInputElement>("Workflow bundle file");
    await user.upload(input, new File(["not json"], "notes.txt", { type: "text/plain" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not import workflow bundle");
    expect(http.of("POST", "/api/workflows/import")).toEqual([]);

    await user.upload(input, new File([JSON.stringify(bundle)], "audit.workflow.json", { type: "" }));
    expect(await screen.findByText("Imported “Audit” as a new workflow. Review script trust before running.")).toBeInTheDocument();
    expect(http.of("POST", "/api/workflows/import")[0]!.body).toEqual(bundle);
    expect(screen.getByRole("combobox", { name: "Workflow" })).toHaveValue("wf-3");
    expect(input.value).toBe("");
  });

  it("new blank uses the trimmed name or its default and opens the new workflow", async () => {
    const http = serve({
      "POST /api/workflows": [{ json: { workflow: { id: "wf-9", name: "Untitled workflow" } } }],
      "GET /api/workflows/wf-9": { json: { draft: { version: 0, graph: { nodes: [], edges: [] } } } },
    });
    const user = renderPage();
    await user.type(await screen.findByRole("textbox", { name: "New workflow name" }), "   ");
    await user.click(screen.getByRole("button", { name: "New blank" }));
    await screen.findByText("draft v0");
    expect(http.of("POST", "/api/workflows")[0]!.body).toEqual({ name: "Untitled workflow" });
    expect(screen.getByRole("textbox", { name: "New workflow name" })).toHaveValue("");
    expect(screen.getByRole("button", { name: "Undo" })).toBeDisabled();
  });
});

describe("the first steps", () => {
  it("without workflows: guided practice makes the coding template in guided mode with its walkthrough", async () => {
    const template = {
      version: 0,
      graph: {
        nodes: [
          { id: "task", componentType: "task-input", componentVersion: 1 },
          { id: "agent", componentType: "agent", componentVersion: 1 },
          { id: "result", componentType: "output", componentVersion: 1 },
        ],
        edges: [],
      },
    };
    window.localStorage.setItem("corvane:studio:walkthrough-dismissed", "true");
    const http = serve({
      "GET /api/workflows": [{ json: { workflows: [] } }, { json: { workflows: [{ id: "wf-c", name: "Coding workflow" }] } }],
      "POST /api/workflows/templates/coding": { json: { workflow: { id: "wf-c", name: "Coding workflow" }, draft: template } },
      "GET /api/workflows/wf-c": { json: { draft: template } },
    });
    const user = renderPage();
    expect(await screen.findByRole("heading", { name: "Start with a guided practice" })).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Workflow" })).toHaveTextContent("No workflows yet");
    await user.click(screen.getByRole("button", { name: "Start guided practice" }));
    const walkthrough = await screen.findByRole("region", { name: "Guided walkthrough" });
    expect(http.of("POST", "/api/workflows/templates/coding")[0]!.body).toEqual({ name: "Coding workflow" });
    expect(window.localStorage.getItem("corvane:studio:walkthrough-dismissed")).toBeNull();
    expect(screen.getByRole("button", { name: "Guided" })).toHaveAttribute("aria-pressed", "true");
    expect(within(walkthrough).getByText("Step 1 of 3")).toBeInTheDocument();
    expect(within(walkthrough).getByText("task — The job you want done is typed in here.")).toBeInTheDocument();
    expect(within(walkthrough).getByRole("button", { name: "Previous" })).toBeDisabled();
    // Guided mode hides sockets and ids.
    expect(screen.queryByRole("button", { name: "task.task output" })).toBeNull();
    expect(screen.getByRole("group", { name: "Coding agent" })).toHaveAttribute("data-node-id", "agent");
    await user.click(within(walkthrough).getByRole("button", { name: "Next step" }));
    await user.click(within(walkthrough).getByRole("button", { name: "Next step" }));
    expect(within(walkthrough).getByText("Step 3 of 3")).toBeInTheDocument();
    expect(within(walkthrough).getByRole("button", { name: "Next step" })).toBeDisabled();
    await user.click(within(walkthrough).getByRole("button", { name: "Dismiss" }));
    expect(window.localStorage.getItem("corvane:studio:walkthrough-dismissed")).toBe("true");
    await user.click(screen.getByRole("button", { name: "Resume guided walkthrough" }));
    expect(window.localStorage.getItem("corvane:studio:walkthrough-dismissed")).toBeNull();
  });

  it("use my project: an absolute path only, the native folder picker, and the template's agent node", async () => {
    const withAgent = { version: 0, graph: { nodes: [{ id: "agent", componentType: "agent", componentVersion: 1 }], edges: [] } };
    const withoutAgent = { version: 0, graph: { nodes: [{ id: "task", componentType: "task-input", componentVersion: 1 }], edges: [] } };
    const http = serve({
      "POST /api/workflows/templates/coding": [
        { json: { workflow: { id: "wf-x", name: "x" }, draft: withoutAgent } },
        { json: { workflow: { id: "wf-p", name: "Coding workflow for my project" }, draft: withAgent } },
      ],
      "GET /api/workflows/wf-p": { json: { draft: withAgent } },
    });
    const picks: unknown[] = ["/home/ada/project", new Error("portal missing")];
    const bridge = installFakeBridge({
      "dialog|open": () => {
        const next = picks.shift();
        if (next instanceof Error) throw next;
        return next;
      },
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const user = renderPage();
    await user.click(await screen.findByRole("button", { name: "Use my project" }));
    const dialog = screen.getByRole("dialog", { name: "Use my project" });
    const folder = within(dialog).getByRole("textbox", { name: "Project folder" });
    expect(folder).toHaveAttribute("readonly");
    expect(folder).toHaveAttribute("placeholder", "Choose a folder…");
    await user.click(within(dialog).getByRole("button", { name: "Create project workflow" }));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Enter an absolute folder path, or choose a folder in the desktop app.");

    await user.click(within(dialog).getByRole("button", { name: "Choose folder" }));
    await waitFor(() => expect(folder).toHaveValue("/home/ada/project"));
    expect(bridge.callsOf("dialog|open")).toEqual([{ options: { directory: true, multiple: false, title: "Choose project folder" } }]);
    await user.click(within(dialog).getByRole("button", { name: "Create project workflow" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("The coding template did not contain its expected agent node.");

    await user.click(within(dialog).getByRole("button", { name: "Choose folder" }));
    expect(
      await within(dialog).findByText("Could not open the project folder picker. Enter an absolute folder path instead."),
    ).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith("Could not open the project folder picker; use the absolute path field instead.");
    expect(folder).not.toHaveAttribute("readonly");
    await user.clear(folder);
    await user.type(folder, "C:\\work\\site");
    await user.click(within(dialog).getByRole("button", { name: "Create project workflow" }));
    expect(
      await screen.findByText(
        "Project workflow ready. Assign an enabled model in the agent inspector; runs use an isolated copy and leave the selected project unchanged.",
      ),
    ).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(http.of("POST", "/api/workflows/templates/coding").map((r) => r.body)).toEqual([
      { name: "Coding workflow for my project", workspacePath: "/home/ada/project" },
      { name: "Coding workflow for my project", workspacePath: "C:\\work\\site" },
    ]);
    expect(screen.getByRole("heading", { name: "Coding agent" })).toBeInTheDocument();
  });
});

describe("Pellwick's workflow proposals", () => {
  const gate = { id: "gate", componentType: "review", componentVersion: 1 };
  const preview = {
    nodes: [...draftAt(3).draft.graph.nodes, gate],
    edges: [
      { id: "e-agent-1.result--gate.candidate", from: { node: "agent-1", port: "result" }, to: { node: "gate", port: "candidate" } },
      { id: "e-gate.approved--result.value", from: { node: "gate", port: "approved" }, to: { node: "result", port: "value" } },
    ],
  };
  const command = {
    type: "batch",
    commands: [
      { type: "addNode", node: gate },
      { type: "removeEdge", edgeId: "e-agent-1.result--result.value" },
      { type: "addEdge", edge: preview.edges[0] },
      { type: "addEdge", edge: preview.edges[1] },
    ],
  };
  const proposalAt = (baseVersion: number, explanation?: string): Answer => ({
    json: { proposal: { baseVersion, command, preview, explanation } },
  });
  const section = () => screen.getByRole("region", { name: "Edit workflow" });
  // The Studio publishes its section after it has drawn the draft (in an effect), so a draft that
  // just arrived is in the section once the section names its version.
  const draftShown = async (version: number) => {
    await screen.findByText("draft v" + version);
    await waitFor(() => expect(section()).toHaveTextContent("· v" + version));
  };
  const ask = async (user: ReturnType<typeof userEvent.setup>, text: string) => {
    const shown = await screen.findByRole("region", { name: "Edit workflow" });
    await user.type(within(shown).getByRole("textbox", { name: "Describe a change to this workflow" }), text + "{Enter}");
  };

  it("prepares edits for the selected node, lists them as text, applies them at their base version, marks them, and undoes them", async () => {
    const http = serve({
      "POST /api/workflows/wf-1/pellwick/draft": proposalAt(3, '<img src=x onerror="alert(1)"> Puts a person before the result.'),
      "POST /api/workflows/wf-1/commands": { json: { draft: { version: 4, graph: preview } } },
      "POST /api/workflows/wf-1/undo": { json: draftAt(3) },
    });
    const user = renderPage();
    await user.click(await screen.findByRole("group", { name: "Coding agent · agent-1" }));
    expect(section()).toHaveTextContent("Edit workflow My flow! · v3 · agent-1 · agent");
    await ask(user, "  gate the result  ");
    await within(section()).findByText("Proposal ready");
    expect(http.of("POST", "/api/workflows/wf-1/pellwick/draft").map((r) => r.body)).toEqual([
      { brief: "gate the result", baseVersion: 3, selectedNodeId: "agent-1" },
    ]);
    // The engine's explanation is text, never markup.
    expect(within(section()).getByText('<img src=x onerror="alert(1)"> Puts a person before the result.')).toBeInTheDocument();
    expect(section().querySelector("img")).toBeNull();
    expect(
      within(section())
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual([
      "Add review node gate",
      "Add connection agent-1.result → gate.candidate",
      "Add connection gate.approved → result.value",
      "Remove connection agent-1.result → result.value",
    ]);
    expect(document.querySelector(".node--updated")).toBeNull();

    await user.click(within(section()).getByRole("button", { name: "Apply edits" }));
    await within(section()).findByText("Pellwick changes applied to draft v4. Changed nodes are highlighted on the canvas.");
    expect(screen.getByText("draft v4")).toBeInTheDocument();
    expect(http.of("POST", "/api/workflows/wf-1/commands").map((r) => r.body)).toEqual([{ baseVersion: 3, command }]);
    expect(within(section()).queryByText("Proposal ready")).toBeNull();
    expect([...document.querySelectorAll(".node--updated")].map((n) => n.getAttribute("data-node-id"))).toEqual([
      "agent-1",
      "result",
      "gate",
    ]);
    expect(node("gate")).toHaveTextContent("Updated by Pellwick: gate");

    await user.click(within(section()).getByRole("button", { name: "Undo Pellwick edits" }));
    expect(await screen.findByText("Pellwick changes undone.")).toBeInTheDocument();
    expect(http.of("POST", "/api/workflows/wf-1/undo").map((r) => r.body)).toEqual([{ baseVersion: 4 }]);
    expect(screen.getByText("draft v3")).toBeInTheDocument();
    expect(document.querySelector(".node--updated")).toBeNull();
    expect(within(section()).queryByText(/Pellwick changes applied/)).toBeNull();
    expect(screen.getByRole("button", { name: "Redo" })).toBeEnabled();
  });

  it("a proposal the draft outgrew is dropped, or refused by the services and the draft reloads; undo waits for the very draft it made", async () => {
    let releaseTidy = () => {};
    const heldTidy: Answer = () => new Promise<Response>((resolve) => (releaseTidy = () => resolve(jsonResponse(200, draftAt(5)))));
    const http = serve({
      "GET /api/workflows/wf-1": [{ json: draftAt(3) }, { json: draftAt(5) }, { json: draftAt(6) }],
      "POST /api/workflows/wf-1/pellwick/draft": [proposalAt(3), proposalAt(4), proposalAt(5)],
      "POST /api/workflows/wf-1/commands": [
        { json: draftAt(4) },
        heldTidy,
        { status: 409, json: { currentVersion: 5 } },
        { json: { draft: { version: 6, graph: preview } } },
        { status: 409, json: { currentVersion: 6 } },
      ],
    });
    const baseVersions = () => http.of("POST", "/api/workflows/wf-1/commands").map((r) => (r.body as { baseVersion: number }).baseVersion);
    const user = renderPage();
    await draftShown(3);
    await ask(user, "gate the result");
    await within(section()).findByText("Proposal ready");
    await user.click(screen.getByRole("button", { name: "Tidy up" }));
    await draftShown(4);
    await user.click(within(section()).getByRole("button", { name: "Apply edits" }));
    expect(within(section()).getByRole("alert")).toHaveTextContent(
      "This draft changed after the proposal was prepared. Ask for a fresh proposal before applying it.",
    );
    expect(within(section()).queryByText("Proposal ready")).toBeNull();
    expect(baseVersions()).toEqual([3]);

    // Applied while an edit it never saw is still on its way: sent at its own version, refused.
    await ask(user, "gate the result");
    await within(section()).findByText("Proposal ready");
    await user.click(screen.getByRole("button", { name: "Tidy up" }));
    await user.click(within(section()).getByRole("button", { name: "Apply edits" }));
    releaseTidy();
    expect(await screen.findByText("This workflow changed since you loaded it (now version 5). Reload to continue.")).toBeInTheDocument();
    await waitFor(() => expect(http.of("GET", "/api/workflows/wf-1")).toHaveLength(2));
    expect(baseVersions()).toEqual([3, 4, 4]);
    expect(within(section()).queryByText(/Pellwick changes applied/)).toBeNull();

    await ask(user, "gate the result");
    await within(section()).findByText("Proposal ready");
    await user.click(within(section()).getByRole("button", { name: "Apply edits" }));
    await within(section()).findByText("Pellwick changes applied to draft v6. Changed nodes are highlighted on the canvas.");
    expect(within(section()).getByRole("button", { name: "Undo Pellwick edits" })).toBeEnabled();
    // Another editor undid it and edited again: version 6 once more, but not this draft.
    await user.click(screen.getByRole("button", { name: "Tidy up" }));
    await waitFor(() => expect(http.of("GET", "/api/workflows/wf-1")).toHaveLength(3));
    await waitFor(() => expect(within(section()).getByRole("button", { name: "Undo Pellwick edits" })).toBeDisabled());
    expect(screen.getByText("draft v6")).toBeInTheDocument();
    expect(
      within(section()).getByText("The draft changed afterward; use Studio’s normal Undo history to reverse later edits."),
    ).toBeInTheDocument();
    expect(baseVersions()).toEqual([3, 4, 4, 5, 6]);
    expect(http.of("POST", "/api/workflows/wf-1/undo")).toEqual([]);
  });

  it("a failed proposal shows its text; a stale one reloads the draft; another workflow or leaving the Studio drops the record", async () => {
    const http = serve({
      "GET /api/workflows/wf-1": [{ json: draftAt(3) }, { json: draftAt(5) }],
      "GET /api/workflows/wf-2": { json: { draft: { version: 1, graph: { nodes: [], edges: [] } } } },
      "POST /api/workflows/wf-1/pellwick/draft": [
        { status: 422, json: { error: 'Edge "e-x" connects incompatible port types: boolean -> text' } },
        () => Promise.reject(new TypeError("Load failed")),
        { status: 409, json: { currentVersion: 5 } },
        proposalAt(5),
      ],
    });
    const user = renderPage();
    await draftShown(3);
    await ask(user, "   ");
    expect(http.of("POST", "/api/workflows/wf-1/pellwick/draft")).toEqual([]);
    await ask(user, "connect the verdict");
    expect(await within(section()).findByRole("alert")).toHaveTextContent('Edge "e-x" connects incompatible port types: boolean -> text');
    await ask(user, "again");
    await waitFor(() => expect(within(section()).getByRole("alert")).toHaveTextContent("Could not prepare a workflow proposal"));
    await ask(user, "again");
    await waitFor(() =>
      expect(within(section()).getByRole("alert")).toHaveTextContent(
        "This workflow changed since you loaded it (now version 5). Reload to continue.",
      ),
    );
    await draftShown(5);
    expect(section()).toHaveTextContent("My flow! · v5");

    await ask(user, "again");
    await within(section()).findByText("Proposal ready");
    expect(within(section()).queryByRole("alert")).toBeNull();
    await user.selectOptions(screen.getByRole("combobox", { name: "Workflow" }), "wf-2");
    await draftShown(1);
    expect(section()).toHaveTextContent("Other · v1");
    expect(within(section()).queryByText("Proposal ready")).toBeNull();

    user.view.rerender(
      <Providers>
        <PellwickSection />
      </Providers>,
    );
    expect(screen.queryByRole("region", { name: "Edit workflow" })).toBeNull();
  });
});
