import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { expectWindowed } from "../../test/windowing";
import RunsWorkspace from "./RunsWorkspace";
import { deferredAnswer } from "../../test/deferred";
import { renderAt } from "../../test/render";

afterEach(() => {
  vi.useRealTimers();
});

function Where() {
  return <code data-testid="location">{useLocation().pathname}</code>;
}

function start(path: string, routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  renderAt(
    path,
    <>
      <Routes>
        {["/tasks", "/approvals", "/supervisor", "/verifications", "/composites", "/composites/:id"].map((route) => (
          <Route key={route} path={route} element={<RunsWorkspace />} />
        ))}
      </Routes>
      <Where />
    </>,
  );
  return http;
}

const editor = () => screen.getByRole<HTMLTextAreaElement>("textbox", { name: "Task JSON" });

const TASKS = [
  { id: "fix-lint", filepath: "lint/fix.json", title: "Fix lint", taskType: "edit", status: "ready" },
  { id: "bump", file: "bump.json", title: "Bump deps", status: "ready" },
  { id: "bare", status: "ready" },
];
const FULL_LINT = { id: "fix-lint", title: "Fix lint", taskType: "edit", targetFile: "src/a.ts", maxAttempts: 2 };

describe("the tasks tab", () => {
  it("loads the list, opens a full task, saves the edit into the list and starts a run on the chosen worker", async () => {
    const list = deferredAnswer();
    const http = start("/tasks", {
      "GET /api/tasks": list.answer,
      "GET /api/runners/status": { json: { runners: [{ name: "gpu-box" }, { name: "old-box", stale: true }, { stale: false }] } },
      "GET /api/tasks/lint%2Ffix.json": { json: FULL_LINT },
      "PUT /api/tasks/lint%2Ffix.json": { json: { ok: true } },
      "POST /api/runs": { json: { runId: "run-77" } },
    });
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    expect(screen.getByText("Select a task to edit")).toBeInTheDocument();
    list.resolve(jsonResponse(200, { tasks: TASKS }));
    const items = await screen.findByRole("list", { name: "Task files" });
    expect(
      within(items)
        .getAllByRole("listitem")
        .map((item) => item.querySelector(".task-files__name")!.textContent),
    ).toEqual(["Fix lint", "Bump deps", "bare"]);
    // One distinct status: nothing to filter by.
    expect(screen.queryByRole("combobox", { name: "Task status filter" })).toBeNull();

    await userEvent.click(within(items).getByRole("button", { name: /^Fix lint/ }));
    await waitFor(() => expect(editor().value).toBe(JSON.stringify(FULL_LINT, null, 2)));
    const worker = screen.getByRole("combobox", { name: "Run worker" });
    expect(
      within(worker)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["auto worker", "gpu-box", "old-box (stale)"]);

    fireEvent.change(editor(), {
      target: { value: JSON.stringify({ ...FULL_LINT, id: "lint-2", title: "Fix all lint", taskType: "sweep" }) },
    });
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Saved");
    expect(http.of("PUT", "/api/tasks/lint%2Ffix.json")[0]!.body).toEqual({
      ...FULL_LINT,
      id: "lint-2",
      title: "Fix all lint",
      taskType: "sweep",
    });
    expect(within(items).getByRole("button", { name: /^Fix all lint/ })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("heading", { name: "Fix all lint" })).toBeInTheDocument();

    await userEvent.selectOptions(worker, "gpu-box");
    await userEvent.click(screen.getByRole("button", { name: "Run" }));
    await screen.findByText("Queued run-77 on gpu-box");
    expect(http.of("POST", "/api/runs")[0]!.body).toEqual({ taskPath: "lint/fix.json", workerName: "gpu-box" });

    await userEvent.selectOptions(worker, "");
    await userEvent.click(screen.getByRole("button", { name: "Run" }));
    await screen.findByText("Queued run-77");
    expect(http.of("POST", "/api/runs")[1]!.body).toEqual({ taskPath: "lint/fix.json" });
  });

  it("never saves the list entry over a task whose full load failed", async () => {
    const http = start("/tasks", {
      "GET /api/tasks": { json: TASKS },
      "GET /api/runners/status": { status: 500 },
      "GET /api/tasks/bump.json": [{ status: 500, json: {} }, { json: { id: "bump", title: "Bump deps", steps: [1, 2] } }],
      "PUT /api/tasks/bump.json": { json: {} },
    });
    const item = await screen.findByRole("button", { name: /^Bump deps/ });
    await userEvent.click(item);
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    expect(JSON.parse(editor().value)).toEqual(TASKS[1]);
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(http.of("PUT", "/api/tasks/bump.json")).toHaveLength(0);

    // Loaded whole on a second try, it saves again.
    await userEvent.click(item);
    await waitFor(() => expect(JSON.parse(editor().value)).toEqual({ id: "bump", title: "Bump deps", steps: [1, 2] }));
    fireEvent.change(editor(), { target: { value: "{ not json" } });
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(/JSON|Unexpected|Expected/);
    expect(http.of("PUT", "/api/tasks/bump.json")).toHaveLength(0);
  });

  it("shows only the task of the newest selection when an older load answers late", async () => {
    const slow = deferredAnswer();
    start("/tasks", {
      "GET /api/tasks": { json: TASKS },
      "GET /api/runners/status": { json: { runners: [] } },
      "GET /api/tasks/lint%2Ffix.json": slow.answer,
      "GET /api/tasks/bump.json": { json: { id: "bump", title: "Bump deps" } },
    });
    await userEvent.click(await screen.findByRole("button", { name: /^Fix lint/ }));
    expect(editor()).toHaveAttribute("placeholder", "Loading task…");
    await userEvent.click(screen.getByRole("button", { name: /^Bump deps/ }));
    await waitFor(() => expect(JSON.parse(editor().value)).toEqual({ id: "bump", title: "Bump deps" }));
    slow.resolve(jsonResponse(200, FULL_LINT));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(JSON.parse(editor().value)).toEqual({ id: "bump", title: "Bump deps" });
    expect(screen.getByRole("heading", { name: "Bump deps" })).toBeInTheDocument();
  });

  it.each([
    ["a 2xx without a run id", { json: { status: "queued" } }, "Run failed to start"],
    ["a run id that is no text", { json: { runId: 42 } }, "Run failed to start"],
    ["a refusal with its reason", { status: 409, json: { error: "worker busy" } }, "worker busy"],
    ["a bare refusal", { status: 503, body: "" }, "HTTP 503"],
  ])("reports %s as a failed run start", async (_case, answer, text) => {
    start("/tasks", {
      "GET /api/tasks": { json: TASKS },
      "GET /api/runners/status": { json: { runners: [] } },
      "GET /api/tasks/bare": { json: { id: "bare" } },
      "POST /api/runs": answer,
    });
    await userEvent.click(await screen.findByRole("button", { name: /^bare/ }));
    await userEvent.click(screen.getByRole("button", { name: "Run" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByText(/Queued/)).toBeNull();
  });

  it("deletes a task only after the confirmation and a 2xx, closing its editor", async () => {
    const http = start("/tasks", {
      "GET /api/tasks": { json: TASKS },
      "GET /api/runners/status": { json: {} },
      "GET /api/tasks/lint%2Ffix.json": { json: FULL_LINT },
      "DELETE /api/tasks/lint%2Ffix.json": [
        { status: 500, json: { error: "file is locked" } },
        { status: 200, body: "" },
      ],
    });
    await userEvent.click(await screen.findByRole("button", { name: /^Fix lint/ }));
    await waitFor(() => expect(editor().value).not.toBe(""));
    await userEvent.click(screen.getByRole("button", { name: "Delete Fix lint" }));
    expect(screen.getByText("Delete?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(http.of("DELETE", "/api/tasks/lint%2Ffix.json")).toHaveLength(0);

    await userEvent.click(screen.getByRole("button", { name: "Delete Fix lint" }));
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("file is locked");
    expect(screen.getByText("Delete?")).toBeInTheDocument();
    expect(editor()).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.getAllByRole("listitem")).toHaveLength(2));
    expect(screen.queryByText(/Fix lint/)).toBeNull();
    expect(screen.getByText("Select a task to edit")).toBeInTheDocument();
  });

  it("creates the first task from the empty state and opens it; filters by text and status", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_765_000_000_000);
    const created = { id: "new-task-1765000000000", title: "New Task", status: "draft" };
    const http = start("/tasks", {
      "GET /api/tasks": [{ json: [] }, { json: [created, ...TASKS] }],
      "GET /api/runners/status": { json: { runners: [] } },
      "POST /api/tasks": [{ status: 500, json: {} }, { json: { task: created, filepath: "new-task-1765000000000.json" } }],
    });
    expect(await screen.findByText("No tasks yet")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(JSON.parse(editor().value)).toEqual(created));
    expect(http.of("POST", "/api/tasks")[1]!.body).toEqual({
      _filepath: "new-task-1765000000000.json",
      id: "new-task-1765000000000",
      title: "New Task",
      targetFile: "",
      anchorText: "",
      replacementInstructions: "",
      expectedOutputText: "",
      verificationCommands: [],
      maxAttempts: 2,
      contextDepth: "anchor",
    });
    expect(screen.getByRole("button", { name: /^New Task/ })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();

    await userEvent.click(screen.getByRole("button", { name: "Refresh tasks" }));
    const filter = await screen.findByRole("combobox", { name: "Task status filter" });
    expect(
      within(filter)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["All statuses", "draft", "ready"]);
    await userEvent.selectOptions(filter, "ready");
    expect(screen.getAllByRole("listitem")).toHaveLength(3);
    await userEvent.type(screen.getByRole("searchbox", { name: "Search tasks" }), "LINT/");
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
    await userEvent.type(screen.getByRole("searchbox", { name: "Search tasks" }), "zzz");
    expect(screen.getByText("No tasks match your filter.")).toBeInTheDocument();
  });

  it("windows a long list: the first rows show, the last is found by search, and the arrow keys walk the rows", async () => {
    const many = Array.from({ length: 5000 }, (_, i) => ({
      id: "t" + i,
      filepath: "bulk/t" + i + ".json",
      title: "Task " + i,
      status: "ready",
    }));
    start("/tasks", { "GET /api/tasks": { json: many }, "GET /api/runners/status": { json: { runners: [] } } });
    const list = await screen.findByRole("list", { name: "Task files" });
    const rows = within(list).getAllByRole("listitem");
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(100);
    expect(rows[0]).toHaveTextContent("Task 0");
    expect(rows[0]).toHaveAttribute("aria-posinset", "1");
    expect(rows[0]).toHaveAttribute("aria-setsize", "5000");
    expect(within(list).queryByText("Task 4999")).toBeNull();

    const first = within(list).getByRole("button", { name: "Task 0ready" });
    first.focus();
    await userEvent.keyboard("{ArrowDown}{ArrowDown}");
    expect(document.activeElement).toBe(within(list).getByRole("button", { name: "Task 2ready" }));
    // The delete button of a row keeps its column when moving up.
    within(list).getByRole("button", { name: "Delete Task 2" }).focus();
    await userEvent.keyboard("{ArrowUp}");
    expect(document.activeElement).toBe(within(list).getByRole("button", { name: "Delete Task 1" }));

    await userEvent.type(screen.getByRole("searchbox", { name: "Search tasks" }), "task 4999");
    const found = within(screen.getByRole("list", { name: "Task files" })).getAllByRole("listitem");
    expect(found).toHaveLength(1);
    expect(found[0]).toHaveTextContent("Task 4999");
  });

  it.each([
    ["the reply's error, trimmed", { status: 500, json: { error: "  store offline \n" } }, "store offline"],
    ["HTTP and the status", { status: 502, json: { error: 7 } }, "HTTP 502"],
    ["the fallback for a body with no list", { json: { nope: true } }, "Failed to load tasks"],
  ])("a failed list load shows %s", async (_case, answer, text) => {
    start("/tasks", { "GET /api/tasks": answer, "GET /api/runners/status": { json: {} } });
    expect(await screen.findByRole("alert")).toHaveTextContent(new RegExp("^" + text + "$"));
  });
});

const APPROVALS = [
  { id: "ap/1", kind: "shell", runId: "run-1", prompt: "rm -rf build\nnpm ci", context: { cwd: "/repo" } },
  { id: "ap-2", kind: "network", runId: "run-2", prompt: "curl example.test" },
];

describe("the approvals tab", () => {
  it("removes a decided card at once and keeps it gone when a refresh from before the decision answers", async () => {
    const early = deferredAnswer();
    // The server's list follows the decision; the refresh the test starts is held back.
    let hold = false;
    let decided = false;
    const http = start("/approvals", {
      "GET /api/approvals": () => {
        if (hold) {
          hold = false;
          return early.answer();
        }
        return jsonResponse(200, { approvals: decided ? [APPROVALS[1]] : APPROVALS });
      },
      "POST /api/approvals/ap%2F1/decision": () => {
        decided = true;
        return jsonResponse(200, { ok: true });
      },
    });
    const cards = await screen.findByRole("list", { name: "Pending approvals" });
    expect(screen.getByRole("heading", { name: /Approvals/ })).toHaveTextContent("Approvals2");
    const first = within(cards).getByRole("listitem", { name: "Approval ap/1" });
    expect(first).toHaveTextContent("SHELL");
    expect(first).toHaveTextContent("Run: run-1");
    expect(first).toHaveTextContent('Context: {"cwd":"/repo"}');
    expect(first.querySelector("pre")!.textContent).toBe("rm -rf build\nnpm ci");

    // A refresh leaves and stays out while the decision goes through.
    hold = true;
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(hold).toBe(false));
    await userEvent.click(within(first).getByRole("button", { name: "Approve" }));
    await waitFor(() => expect(screen.queryByRole("listitem", { name: "Approval ap/1" })).toBeNull());
    expect(http.of("POST", "/api/approvals/ap%2F1/decision")[0]!.body).toEqual({ decision: "approve" });
    early.resolve(jsonResponse(200, { approvals: APPROVALS }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole("listitem", { name: "Approval ap/1" })).toBeNull();
    expect(screen.getByRole("listitem", { name: "Approval ap-2" })).toBeInTheDocument();
  });

  it("keeps the card of a failed decision and shows why; shows the empty list and a failed load", async () => {
    let failing = false;
    start("/approvals", {
      "GET /api/approvals": () => (failing ? new Response("", { status: 503 }) : jsonResponse(200, APPROVALS)),
      "POST /api/approvals/ap-2/decision": { status: 500, body: "" },
    });
    const card = await screen.findByRole("listitem", { name: "Approval ap-2" });
    await userEvent.click(within(card).getByRole("button", { name: "Reject" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    expect(screen.getByRole("listitem", { name: "Approval ap-2" })).toBeInTheDocument();
    failing = true;
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(screen.getAllByRole("alert").map((a) => a.textContent)).toContain("HTTP 503"));
    expect(screen.getByRole("listitem", { name: "Approval ap-2" })).toBeInTheDocument();
  });

  it("says so when nothing is pending", async () => {
    start("/approvals", { "GET /api/approvals": { json: [] } });
    expect(await screen.findByText("No pending approvals.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Approvals" })).toBeInTheDocument();
  });
});

describe("the supervisor tab", () => {
  it("shows the tiles, the active tasks with their routing, the waiting tasks on demand and the utilisation", async () => {
    start("/supervisor", {
      "GET /api/admin/supervisor": {
        json: {
          active: [
            { taskId: "t1", runId: "r1", workerName: "gpu-box", claimRoutingStrategy: "seldane_assisted", phase: "edit" },
            { taskId: "t2", runId: "r1", claimRoutingStrategy: "capability_match" },
            { taskId: "t3", runId: "r2" },
          ],
          waiting: [
            { taskId: "w1", runId: "r1", dependsOn: ["t1", "t2"] },
            { taskId: "w2", runId: "r2", dependsOn: [] },
          ],
          queued: [{ taskId: "q1" }],
          runnerCount: 2,
          status: "healthy",
        },
      },
      "GET /api/admin/utilization": { json: { gpu: 0.5 } },
    });
    const active = await screen.findByRole("table", { name: "Active Tasks" });
    const tiles = Object.fromEntries(
      [...document.querySelectorAll(".tile")].map((tile) => [tile.querySelector("dt")!.textContent, tile.querySelector("dd")!.textContent]),
    );
    expect(tiles).toEqual({ Queue: "1", Active: "3", Waiting: "2", Runners: "2", Status: "healthy" });
    const rows = within(active)
      .getAllByRole("row")
      .slice(1)
      .map((row) =>
        within(row)
          .getAllByRole("cell")
          .map((cell) => cell.textContent),
      );
    expect(rows).toEqual([
      ["t1", "r1", "gpu-box", "seldane", "edit"],
      ["t2", "r1", "—", "capability", "—"],
      ["t3", "r2", "—", "least_busy", "—"],
    ]);
    expect(screen.queryByRole("table", { name: "Waiting Tasks" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Waiting Tasks (2)" }));
    const waiting = screen.getByRole("table", { name: "Waiting Tasks" });
    expect(
      within(waiting)
        .getAllByRole("row")
        .slice(1)
        .map((row) => row.textContent),
    ).toEqual(["w1r1t1, t2", "w2r2—"]);
    expect(await screen.findByRole("heading", { name: "Utilization" })).toBeInTheDocument();
    expect(document.querySelector(".json-block")!.textContent).toBe('{\n  "gpu": 0.5\n}');
  });

  it("leaves out only the utilisation when it fails; a failed snapshot shows its error", async () => {
    start("/supervisor", {
      "GET /api/admin/supervisor": [{ json: { active: [], waiting: [], queued: [] } }, { status: 500, json: { error: "supervisor down" } }],
      "GET /api/admin/utilization": { status: 500, body: "" },
    });
    await screen.findByRole("table", { name: "Active Tasks" });
    expect(screen.queryByRole("heading", { name: "Utilization" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("supervisor down");
    expect(screen.getByRole("table", { name: "Active Tasks" })).toBeInTheDocument();
  });
});

describe("the verifications tab", () => {
  it("lists the runs with their verdicts, cache hits and durations", async () => {
    const list = deferredAnswer();
    start("/verifications", { "GET /api/verification-runs": list.answer });
    expect(screen.getByRole("status")).toHaveTextContent("Loading verification runs…");
    list.resolve(
      jsonResponse(200, {
        runs: [
          { id: "v1", command: "npm test", verdict: "passed", cacheHit: true, durationMs: 120, savedMs: 41_000 },
          { id: "v2", command: "cargo check", verdict: "failed", cacheHit: false, durationMs: 8_350 },
          { id: "v3", command: "pytest -k slow", verdict: "timeout", durationMs: 60_000 },
        ],
      }),
    );
    const table = await screen.findByRole("table", { name: "Verification runs" });
    expect(screen.getByText("3 runs, 1 cache hit, 41.0 s saved")).toBeInTheDocument();
    expect(
      within(table)
        .getAllByRole("row")
        .map((row) =>
          within(row)
            .getAllByRole("cell")
            .map((c) => c.textContent),
        ),
    ).toEqual([
      ["npm test", "Passed", "cache hit", "0.1 s"],
      ["cargo check", "Failed", "ran", "8.3 s"],
      ["pytest -k slow", "Inconclusive", "ran", "60.0 s"],
    ]);
  });

  it.each([
    ["the reply's error", { status: 500, json: { error: "cache unreadable" } }, "cache unreadable"],
    ["the status", { status: 502, body: "" }, "Could not load verification runs (502)"],
  ])("a failed load shows %s", async (_case, answer, text) => {
    start("/verifications", { "GET /api/verification-runs": answer });
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
  });

  it("says so when there are none", async () => {
    start("/verifications", { "GET /api/verification-runs": { json: { runs: [] } } });
    expect(await screen.findByText("No verification runs yet.")).toBeInTheDocument();
  });
});

describe("the workflows tab", () => {
  it("lists the composites and opens one under its encoded id", async () => {
    start("/composites", {
      "GET /api/composites": {
        json: {
          composites: [
            {
              id: "cmp/1",
              title: "Split billing module",
              mode: "planned",
              compositeStatus: "running",
              subtaskIds: ["a", "b", "c"],
              repo: "billing",
            },
            { id: "cmp-2", title: "Docs sweep", mode: "explicit", compositeStatus: "pass" },
          ],
        },
      },
      "GET /api/composites/cmp%2F1": { json: { composite: { id: "cmp/1", title: "Split billing module", compositeStatus: "running" } } },
      "GET /api/admin/supervisor": { json: { active: [], waiting: [], queued: [] } },
    });
    const table = await screen.findByRole("table", { name: "Composites" });
    expect(
      within(table)
        .getAllByRole("row")
        .slice(1)
        .map((row) =>
          within(row)
            .getAllByRole("cell")
            .map((c) => c.textContent),
        ),
    ).toEqual([
      ["cmp/1", "Split billing module", "planned", "running", "3", "billing"],
      ["cmp-2", "Docs sweep", "explicit", "pass", "0", "—"],
    ]);
    expect(within(table).getByRole("link", { name: "cmp/1" })).toHaveAttribute("href", "/composites/cmp%2F1");
    await userEvent.click(within(table).getByText("Split billing module"));
    expect(screen.getByTestId("location")).toHaveTextContent("/composites/cmp%2F1");
    expect(await screen.findByRole("heading", { name: "Split billing module" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Workflows" })).toHaveAttribute("aria-current", "page");
  });

  it("shows the empty state and a failed load", async () => {
    start("/composites", { "GET /api/composites": [{ json: [] }, { status: 500, body: "" }] });
    expect(await screen.findByText("No composite tasks yet")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    expect(screen.getByText("No composite tasks yet")).toBeInTheDocument();
  });
});

const MANY = 1000;
const many = <T,>(item: (i: number) => T) => Array.from({ length: MANY }, (_, i) => item(i));

type LongList = { tab: string; path: string; routes: Record<string, Answer>; list: () => Promise<HTMLElement>; last: string };

describe("long lists on the runs tabs", () => {
  it.each<LongList>([
    {
      tab: "approvals",
      path: "/approvals",
      routes: {
        "GET /api/approvals": {
          json: { approvals: many((i) => ({ id: "ap-" + i, kind: "shell", runId: "run-" + i, prompt: "make " + i })) },
        },
      },
      list: () => screen.findByRole("list", { name: "Pending approvals" }),
      last: "SHELLRun: run-999make 999",
    },
    {
      tab: "verifications",
      path: "/verifications",
      routes: {
        "GET /api/verification-runs": {
          json: { runs: many((i) => ({ id: "v" + i, command: "npm test -- part" + i, verdict: "passed", durationMs: 100 })) },
        },
      },
      list: () => screen.findByRole("table", { name: "Verification runs" }),
      last: "npm test -- part999Passedran0.1 s",
    },
    {
      tab: "supervisor's waiting tasks",
      path: "/supervisor",
      routes: {
        "GET /api/admin/supervisor": {
          json: { active: [], queued: [], waiting: many((i) => ({ taskId: "w" + i, runId: "r1", dependsOn: ["t" + i] })) },
        },
        "GET /api/admin/utilization": { json: null },
      },
      list: async () => {
        await userEvent.click(await screen.findByRole("button", { name: "Waiting Tasks (1000)" }));
        return screen.getByRole("table", { name: "Waiting Tasks" });
      },
      last: "w999r1t999",
    },
    {
      tab: "workflows",
      path: "/composites",
      routes: {
        "GET /api/composites": { json: many((i) => ({ id: "cmp-" + i, title: "Sweep " + i, mode: "explicit", compositeStatus: "pass" })) },
      },
      list: () => screen.findByRole("table", { name: "Composites" }),
      last: "cmp-999Sweep 999explicitpass0—",
    },
  ])("the $tab keep a window of a thousand rows, and the last is there once scrolled to", async ({ path, routes, list, last }) => {
    start(path, routes);
    expectWindowed(await list(), MANY, last);
  });
});

describe("the composite detail", () => {
  it("follows the steps' live states every 3 s and stops once the composite passes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const running = {
      id: "cmp/1",
      title: "Split billing",
      mode: "planned",
      compositeStatus: "running",
      subtaskIds: ["s1", "s2", "s3"],
      materializationStep: "merge",
      runId: "run-9",
      repo: "billing",
      description: "Three steps",
    };
    const http = start("/composites/cmp%2F1", {
      "GET /api/composites/cmp%2F1": [
        { json: { composite: running } },
        { json: running },
        { json: { composite: { ...running, compositeStatus: "pass" } } },
      ],
      "GET /api/admin/supervisor": [
        { json: { active: [{ taskId: "s1" }], waiting: [{ taskId: "s2" }], queued: [{ taskId: "s3" }] } },
        { status: 500, body: "" },
        { json: { active: [], waiting: [], queued: [] } },
      ],
    });
    const stateOf = (id: string) => within(screen.getByText(id).closest("li")!).getByText(/^(active|waiting|queued|pending)$/).textContent;
    await screen.findByRole("heading", { name: "Split billing" });
    await waitFor(() => expect(["s1", "s2", "s3", "merge"].map(stateOf)).toEqual(["active", "waiting", "queued", "pending"]));
    expect(screen.getByText("merge").closest("li")).toHaveClass("composite__step--materialization");
    for (const text of ["ID: cmp/1", "Run: run-9", "Repo: billing", "Three steps"]) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Composites" })).toHaveAttribute("href", "/composites");

    // A failed supervisor call leaves every step pending, with no error.
    await act(() => vi.advanceTimersByTimeAsync(3000));
    await waitFor(() => expect(["s1", "s2", "s3"].map(stateOf)).toEqual(["pending", "pending", "pending"]));
    expect(screen.queryByRole("alert")).toBeNull();

    await act(() => vi.advanceTimersByTimeAsync(3000));
    await waitFor(() => expect(screen.getByLabelText("Status pass")).toBeInTheDocument());
    const asked = http.of("GET", "/api/composites/cmp%2F1").length;
    await act(() => vi.advanceTimersByTimeAsync(12_000));
    expect(http.of("GET", "/api/composites/cmp%2F1")).toHaveLength(asked);
    expect(asked).toBe(3);
  });

  it.each([
    ["an unknown id", { status: 404, json: { error: "composite x not found" } }, "composite x not found"],
    ["a reply without a composite", { json: { composite: null } }, "Composite not found"],
    ["a bare failure", { status: 500, body: "" }, "HTTP 500"],
  ])("shows %s as its error", async (_case, answer, text) => {
    start("/composites/x", { "GET /api/composites/x": answer, "GET /api/admin/supervisor": { json: {} } });
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
  });

  it("says so when a composite has no steps yet", async () => {
    start("/composites/c", {
      "GET /api/composites/c": { json: { id: "c", title: "Planning", compositeStatus: "planning" } },
      "GET /api/admin/supervisor": { status: 500 },
    });
    expect(await screen.findByText("No subtasks yet.")).toBeInTheDocument();
  });
});
