import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import SystemWorkspace from "./SystemWorkspace";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { expectWindowed } from "../../test/windowing";
import { deferredAnswer } from "../../test/deferred";
import { renderAt } from "../../test/render";

const NODE = {
  id: "lan/box",
  label: "Lab box",
  host: "10.0.0.7",
  port: 22,
  os: "linux",
  username: "build",
  authMethod: "password",
  runnerName: "lab-runner",
  capacity: 2,
  enabled: true,
  workspaceMappings: [{ controllerPath: "/src", workerPath: "/mnt/src" }],
  capabilityHints: { cpuName: "Ryzen 9", systemMemoryMb: 65536, tags: ["lan", "gpu"], gpuBackend: "cuda" },
  passwordConfigured: true,
  controllerAuthTokenConfigured: false,
};

const HEALTH_ROUTES: Record<string, Answer | Answer[]> = {
  "GET /api/health": { json: { status: "degraded" } },
  "GET /api/worker/health": { json: { workers: [{ workerId: "w-1", status: "ok" }] } },
  "GET /api/runners/status": {
    json: { runners: [{ name: "lab-runner", status: "online", models: ["qwen3:30b"], capacity: 2, activeTasks: 1 }] },
  },
  "GET /api/worker-mesh/nodes": { json: { nodes: [NODE] } },
  "GET /api/diagnostics-preferences": { json: { crashDiagnosticsEnabled: false } },
  "GET /api/admin/lifecycle/doctor": {
    json: {
      ok: false,
      leases: { active: 3, stale: 1 },
      locks: { active: 2, orphaned: 0 },
      receipts: { total: 40, byStatus: { cleanup_failed: 2 } },
      issues: ["a", "b", "c", "d"],
    },
  },
};

function start(routes: Record<string, Answer | Answer[]>, path: string) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  // The workspace picks its page from the path, as it does under the app's route table.
  renderAt(path, { "*": <SystemWorkspace /> });
  return http;
}

describe("the health screen", () => {
  it("shows the services, lifecycle, runners and nodes, and keeps them when a refresh fails", async () => {
    const first = deferredAnswer();
    const http = start(
      { ...HEALTH_ROUTES, "GET /api/health": [first.answer, { status: 503, json: { error: "controller unreachable" } }] },
      "/health",
    );
    expect(await screen.findByText("Loading...")).toBeInTheDocument();
    first.resolve(jsonResponse(200, { status: "degraded" }));
    expect(await screen.findByText("degraded")).toHaveClass("status--amber");
    expect(screen.getByRole("navigation", { name: "System workspace" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Health" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByText("Needs attention")).toBeInTheDocument();
    expect(screen.getByText("Leases: 3 active · 1 stale")).toBeInTheDocument();
    expect(screen.getByText("Failed: 2 failed")).toBeInTheDocument();
    expect(screen.getByText("a · b · c")).toBeInTheDocument();
    // Runners win over workers when there are any.
    const runner = screen.getByRole("listitem", { name: "Runner lab-runner" });
    expect(within(runner).getByText("Models: qwen3:30b")).toBeInTheDocument();
    expect(within(runner).getByText("Active: 1 / 2")).toBeInTheDocument();
    expect(screen.queryByText("w-1")).toBeNull();
    const node = screen.getByRole("listitem", { name: "Node Lab box" });
    expect(within(node).getByText("10.0.0.7:22 · build · lab-runner")).toBeInTheDocument();
    expect(within(node).getByText("registered")).toHaveClass("status--green");
    expect(within(node).getByText("64 GB")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("controller unreachable");
    expect(screen.getByText("degraded")).toBeInTheDocument();
    expect(http.requests.every((request) => request.init?.cache === "no-store")).toBe(true);
  });

  it("counts the optional reads as missing when they fail, and needs only the health reply", async () => {
    start(
      {
        "GET /api/health": { json: { status: "healthy" } },
        "GET /api/worker/health": { json: [{ workerId: "w-7", status: "busy", stale: true }] },
      },
      "/health",
    );
    expect(await screen.findByText("healthy")).toHaveClass("status--green");
    expect(screen.getByText("Lifecycle inspection is unavailable.")).toBeInTheDocument();
    expect(screen.getByText("No mesh node profiles configured.")).toBeInTheDocument();
    expect(within(screen.getByRole("listitem", { name: "Runner w-7" })).getByText("stale")).toHaveClass("status--amber");
    // The preference is unknown, so the toggle waits.
    expect(screen.getByRole("button", { name: "Off" })).toBeDisabled();
  });

  it("fails the screen with the fallback when the health reply is unusable", async () => {
    start({ "GET /api/health": { body: "<html>" } }, "/health");
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load health");
  });

  it("shows a diagnostics change at once, then the stored value; a failure says so and refreshes", async () => {
    const put = deferredAnswer();
    const http = start(
      {
        ...HEALTH_ROUTES,
        "PUT /api/diagnostics-preferences": [put.answer, { status: 500, json: { error: "store is read-only" } }],
      },
      "/health",
    );
    await userEvent.click(await screen.findByRole("button", { name: "Off" }));
    const toggle = screen.getByRole("button", { name: "On" });
    expect(toggle).toHaveAttribute("aria-pressed", "true");
    expect(toggle).toBeDisabled();
    expect(http.of("PUT", "/api/diagnostics-preferences")[0]?.body).toEqual({ crashDiagnosticsEnabled: true });
    // The store kept the old value: the toggle follows the store.
    put.resolve(jsonResponse(200, { crashDiagnosticsEnabled: false }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Off" })).toBeEnabled());

    const healthReads = http.of("GET", "/api/health").length;
    await userEvent.click(screen.getByRole("button", { name: "Off" }));
    expect(await screen.findByText("Failed to update: store is read-only")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Off" })).toBeInTheDocument();
    await waitFor(() => expect(http.of("GET", "/api/health").length).toBeGreaterThan(healthReads));
  });

  it("saves a new node with its id as runner name and no password, then loads the saved node", async () => {
    const saved = { ...NODE, id: "fresh", label: "", runnerName: "fresh", host: "10.0.0.9", passwordConfigured: false };
    const http = start({ ...HEALTH_ROUTES, "POST /api/worker-mesh/nodes": { json: { node: saved } } }, "/health");
    const form = await screen.findByRole("form", { name: "Node Profile" });
    const save = within(form).getByRole("button", { name: "Save" });
    expect(save).toBeDisabled();
    await userEvent.type(within(form).getByLabelText("ID"), "fresh");
    expect(save).toBeDisabled();
    await userEvent.type(within(form).getByLabelText("Host/IP"), "10.0.0.9");
    await userEvent.click(save);
    await waitFor(() => expect(http.of("POST", "/api/worker-mesh/nodes")).toHaveLength(1));
    const body = http.of("POST", "/api/worker-mesh/nodes")[0]!.body as Record<string, unknown>;
    expect(body).toMatchObject({ id: "fresh", host: "10.0.0.9", runnerName: "fresh", capacity: 1, os: "windows" });
    expect(body).not.toHaveProperty("password");
    expect(body).not.toHaveProperty("controllerAuthToken");
    await waitFor(() => expect(within(form).getByLabelText("Worker path")).toHaveValue("/mnt/src"));
  });

  it("edits a stored node: secrets stay empty, an emptied Tags field keeps the JSON's tags, a typed password is sent", async () => {
    const http = start({ ...HEALTH_ROUTES, "POST /api/worker-mesh/nodes": { json: { node: NODE } } }, "/health");
    const node = await screen.findByRole("listitem", { name: "Node Lab box" });
    await userEvent.click(within(node).getByRole("button", { name: "Edit" }));
    const form = screen.getByRole("form", { name: "Node Profile" });
    const password = within(form).getByLabelText("Password");
    expect(password).toHaveValue("");
    expect(password).toHaveAttribute("placeholder", "configured");
    expect(within(form).getByLabelText("Controller token")).not.toHaveAttribute("placeholder");
    expect(within(form).getByLabelText("Tags")).toHaveValue("lan, gpu");
    await userEvent.clear(within(form).getByLabelText("Tags"));
    await userEvent.click(within(form).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(http.of("POST", "/api/worker-mesh/nodes")).toHaveLength(1));
    const first = http.of("POST", "/api/worker-mesh/nodes")[0]!.body as { capabilityHints: { tags: unknown }; password?: unknown };
    expect(first.capabilityHints.tags).toEqual(["lan", "gpu"]);
    expect(first).not.toHaveProperty("password");

    await userEvent.type(within(form).getByLabelText("Password"), "s3cret");
    await userEvent.click(within(form).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(http.of("POST", "/api/worker-mesh/nodes")).toHaveLength(2));
    expect(http.of("POST", "/api/worker-mesh/nodes")[1]!.body).toMatchObject({ id: "lan/box", password: "s3cret" });
    await waitFor(() => expect(within(form).getByLabelText("Password")).toHaveValue(""));
  });

  it("refuses capability JSON that is not an object and shows a refused save", async () => {
    const http = start(
      { ...HEALTH_ROUTES, "POST /api/worker-mesh/nodes": { status: 400, json: { error: "host is not reachable" } } },
      "/health",
    );
    await userEvent.click(within(await screen.findByRole("listitem", { name: "Node Lab box" })).getByRole("button", { name: "Edit" }));
    const form = screen.getByRole("form", { name: "Node Profile" });
    const json = within(form).getByLabelText(/^Capability JSON/);
    await userEvent.clear(json);
    await userEvent.type(json, "[[1]");
    await userEvent.click(within(form).getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Capability JSON must be an object");
    expect(http.of("POST", "/api/worker-mesh/nodes")).toHaveLength(0);
    await userEvent.clear(json);
    await userEvent.type(json, "{{}");
    await userEvent.click(within(form).getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("host is not reachable");
  });

  it("deletes a node only after the question, and shows its start guide", async () => {
    const http = start(
      {
        ...HEALTH_ROUTES,
        "DELETE /api/worker-mesh/nodes/lan%2Fbox": { json: { ok: true } },
        "GET /api/worker-mesh/nodes/lan%2Fbox/start-guide": { json: { guide: { steps: ["install node", "run runner"] } } },
      },
      "/health",
    );
    const node = await screen.findByRole("listitem", { name: "Node Lab box" });
    await userEvent.click(within(node).getByRole("button", { name: "Guide" }));
    expect(await screen.findByLabelText("Start guide lan/box")).toHaveTextContent('"steps": [');
    await userEvent.click(within(node).getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("dialog", { name: "Delete lan/box?" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Keep" }));
    expect(http.of("DELETE", "/api/worker-mesh/nodes/lan%2Fbox")).toHaveLength(0);
    await userEvent.click(within(node).getByRole("button", { name: "Delete" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(http.of("DELETE", "/api/worker-mesh/nodes/lan%2Fbox")).toHaveLength(1));
  });
});

describe("the metrics screen", () => {
  it("shows the nine totals, formatted, with a dash for a missing one", async () => {
    start(
      {
        "GET /api/metrics": {
          json: {
            totalRuns: 12840,
            completedRuns: 11002,
            failedRuns: 1400,
            runningRuns: 3,
            successRate: 0.8569,
            avgDurationMs: 742,
            totalInputTokens: 93214001,
          },
        },
      },
      "/metrics",
    );
    const value = async (label: string) => (await screen.findByText(label)).nextElementSibling?.textContent;
    expect(await value("Total Runs")).toBe("12,840");
    expect(await value("Queued")).toBe("—");
    expect(await value("Success Rate")).toBe("85.7%");
    expect(await value("Avg Duration")).toBe("742ms");
    expect(await value("Input Tokens")).toBe("93,214,001");
  });

  it("shows the failure as its status and the empty reply as no metrics", async () => {
    start({ "GET /api/metrics": { status: 503, json: { error: "not this text" } } }, "/metrics");
    expect(await screen.findByRole("alert")).toHaveTextContent(/^HTTP 503$/);
    window.fetch = createFetchDouble({ "GET /api/metrics": { body: "" } }).fetch;
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("No metrics available.")).toBeInTheDocument();
  });
});

describe("the history screen", () => {
  const SESSIONS = [
    {
      id: "s/1",
      summary: "Refactor the router",
      projectId: "web",
      agentType: "coder",
      model: "qwen3:30b",
      turnCount: 2,
      startedAt: "2026-12-01T10:00:00Z",
    },
    { id: "s-2", projectId: "api", turnCount: 0 },
  ];

  it("lists sessions and opens one with its turns; a slow reply for another session is dropped", async () => {
    const slow = deferredAnswer();
    start(
      {
        "GET /api/admin/history": { json: { sessions: SESSIONS } },
        "GET /api/admin/history/s%2F1": slow.answer,
        "GET /api/admin/history/s-2": {
          json: {
            turns: [
              { id: "t", role: "user", content: { tool: "grep", args: ["-n"] } },
              { id: "u", content: "plain" },
            ],
          },
        },
      },
      "/history",
    );
    await userEvent.click(await screen.findByRole("button", { name: /Refactor the router/ }));
    expect(screen.getByRole("status")).toHaveTextContent("Loading turns…");
    await userEvent.click(screen.getByRole("button", { name: "Back" }));
    await userEvent.click(await screen.findByRole("button", { name: /^s-2/ }));
    const turns = await screen.findByRole("list", { name: "Turns" });
    slow.resolve(jsonResponse(200, [{ id: "x", role: "assistant", content: "from the other session" }]));
    expect(within(turns).getByText("User")).toBeInTheDocument();
    expect(within(turns).getByText("unknown")).toBeInTheDocument();
    expect(turns.querySelector("pre")?.textContent).toBe('{\n  "tool": "grep",\n  "args": [\n    "-n"\n  ]\n}');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText("from the other session")).toBeNull();
  });

  it("keeps windows of a thousand sessions and of a long session's turns; the last of each is there once scrolled to", async () => {
    const sessions = Array.from({ length: 1000 }, (_, i) => ({ id: "s" + i, summary: "Session " + i, turnCount: 2 }));
    const turns = Array.from({ length: 1000 }, (_, i) => ({ id: "t" + i, role: i % 2 === 0 ? "user" : "assistant", content: "turn " + i }));
    start({ "GET /api/admin/history": { json: sessions }, "GET /api/admin/history/s999": { json: turns } }, "/history");
    const list = await screen.findByRole("list", { name: "Sessions" });
    expectWindowed(list, 1000, /^Session 999Project: Agent: Model: 2 turns/);
    // The session beyond the first window opens once scrolled to.
    await userEvent.click(within(list).getByRole("button", { name: /^Session 999/ }));
    const shown = await screen.findByRole("list", { name: "Turns" });
    expectWindowed(shown, 1000, "Assistantturn 999");
    expect(shown.querySelector("li[aria-posinset='1000']")).toHaveAttribute("value", "1000");
  });

  it("shows the failure, the empty list, and a turn failure as no turns", async () => {
    start({ "GET /api/admin/history": [{ status: 500, json: { error: "history store locked" } }, { json: [] }] }, "/history");
    expect(await screen.findByRole("alert")).toHaveTextContent("history store locked");
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("No history.")).toBeInTheDocument();

    window.fetch = createFetchDouble({
      "GET /api/admin/history": { json: [SESSIONS[1]] },
      "GET /api/admin/history/s-2": { status: 500 },
    }).fetch;
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await userEvent.click(await screen.findByRole("button", { name: /^s-2/ }));
    expect(await screen.findByText("No turns.")).toBeInTheDocument();
  });
});

describe("the trends screen", () => {
  it("draws one card per model with its chip, sparkline and latest rate", async () => {
    start(
      {
        "GET /api/model-trends": {
          json: {
            trends: [
              {
                model: "org/qwen3-coder",
                delta: 0.123,
                history: [
                  { runAt: "2026-11-01T00:00:00Z", passRate: 0.5, n: 20 },
                  { runAt: "2026-11-08T00:00:00Z", passRate: 0.92, n: 24 },
                ],
              },
              { model: "gemma", delta: -0.004, history: [{ passRate: 0.6 }, { passRate: 0.6 }] },
            ],
          },
        },
      },
      "/trends",
    );
    const qwen = await screen.findByRole("listitem", { name: "Trend qwen3-coder" });
    expect(within(qwen).getByText("+12pp")).toHaveClass("trend-chip--up");
    expect(within(qwen).getByText("latest 92.0%")).toHaveStyle({ background: "#10b981", color: "#0b0f1a" });
    expect(within(qwen).getByText(/2 runs/)).toBeInTheDocument();
    const dots = within(qwen).getByRole("img").querySelectorAll("circle");
    expect([...dots].map((dot) => dot.getAttribute("r"))).toEqual(["2", "3.5"]);
    expect(dots[1]?.textContent).toMatch(/ · 92.0% \(n=24\)$/);
    expect(within(screen.getByRole("listitem", { name: "Trend gemma" })).getByText("0pp")).toHaveClass("trend-chip--flat");
  });

  it("shows the failure and the empty text", async () => {
    start({ "GET /api/model-trends": [{ status: 502 }, { json: { trends: [] } }] }, "/trends");
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 502");
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText(/^Not enough history yet/)).toBeInTheDocument();
  });
});
