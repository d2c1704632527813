import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { AppRoutes } from "../../test/appRoutes";
import { expectWindowed } from "../../test/windowing";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { deferredAnswer } from "../../test/deferred";
import { renderAt } from "../../test/render";

const JOBS = [
  { jobId: "job/1", state: "queued", prompt: "Add an index" },
  { jobId: "job-2", state: "paused", prompt: "Backfill", lastAttempt: { modelIdentity: "qwen3:30b", status: "paused" } },
  {
    jobId: "job-3",
    state: "running",
    prompt: "Partition",
    lastAttempt: { modelIdentity: "deepseek-v4-flash", status: "running", receiptId: "rc-3", rezSessionId: "rez-3" },
  },
  { jobId: "job-4", state: "failed", prompt: "Export", lastAttempt: { rezSessionId: "rez-4" } },
  { jobId: "job-5", state: "completed", prompt: "Check" },
];

const DRAFT_A = {
  jobId: "job-a",
  attemptId: "att/a",
  templateId: "sql-migration",
  templateVersion: 3,
  modelIdentity: "deepseek-v4-pro",
  baseRevision: "77c2a3f1d9e04b6a8c15",
  patchSha256: "5d41402abc4b2a76b971",
  cleanupState: "kept",
  workspaceDir: "/src/billing",
  workspaceRoot: "/jobs",
  attemptWorkspaceRoot: "/jobs/attempts",
  attemptWorkspaceDir: "/jobs/attempts/a",
  allowedPaths: ["migrations/**", "src/**"],
  changedFiles: ["migrations/1.sql"],
  receiptId: "rc-a",
  rezSessionId: "rez-a",
  hostVerification: { status: "passed", commands: [{ command: "npm test", exitCode: 0, output: "14 passing" }] },
  latestDiagnostic: {
    status: "pass-with-warnings",
    reviewedBy: "host",
    findings: [{ severity: "low", category: "style", summary: "long line", remediationState: "open" }],
  },
  latestDecision: { decision: "defer", actor: "owner-ui", reason: "later" },
};
const DRAFT_B = { jobId: "job-b", attemptId: "att-b" };

const DELEGATION = {
  root: "/jobs/delegation",
  slots: [{ lane: "local", name: "slot-a", path: "/jobs/delegation/slot-a", sizeBytes: 187_695_104 }],
  legacy: [{ running: false }, { running: true }],
  rezWorkspaceLists: [
    {
      lane: "local",
      total: 1,
      reachable: true,
      stale: [
        { id: "ws-91", title: "orders export", path: "/rez/ws-91" },
        { id: "ws-92", path: "/rez/ws-92" },
      ],
      failed: ["x"],
    },
    { lane: "deepseek", total: 0, reachable: false },
  ],
};

function start(routes: Record<string, Answer | Answer[]>, path = "/jobs") {
  const http = createFetchDouble({
    "GET /api/jobs": { json: { jobs: JOBS } },
    "GET /api/jobs/review-queue": { json: { jobs: [] } },
    "GET /api/job-workspace-root": { json: { workspaceRoot: "/home/owner/jobs" } },
    "GET /api/delegation-workspaces": { json: DELEGATION },
    "GET /api/rez/ui-url": { json: { url: "http://127.0.0.1:8790/" } },
    ...routes,
  });
  window.fetch = http.fetch;
  renderAt(path, <AppRoutes />);
  return http;
}

const job = (id: string) => screen.getByRole("listitem", { name: "Job " + id });
const draft = (id: string) => screen.getByRole("listitem", { name: "Draft " + id });

describe("the jobs page", () => {
  it("shows each job with the actions of its state, and a pause is posted, reported and refreshed", async () => {
    // The server's answer follows the pause, however often the page asks.
    let paused = false;
    const http = start({
      "GET /api/jobs": () => jsonResponse(200, { jobs: paused ? [{ ...JOBS[0], state: "paused" }, ...JOBS.slice(1)] : JOBS }),
      "POST /api/jobs/job%2F1/pause": () => {
        paused = true;
        return jsonResponse(200, { ok: true });
      },
    });
    expect(await screen.findByRole("navigation", { name: "Jobs workspace" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Jobs" })).toHaveAttribute("aria-current", "page");
    await screen.findByRole("listitem", { name: "Job job/1" });
    const buttons = (id: string) =>
      within(job(id))
        .getAllByRole("button")
        .map((b) => b.textContent);
    expect(buttons("job/1")).toEqual(["Attempt details", "Pause", "Cancel"]);
    expect(buttons("job-2")).toEqual(["Attempt details", "Resume", "Cancel"]);
    expect(buttons("job-3")).toEqual(["Attempt details", "Cancel", "Hand off"]);
    expect(buttons("job-4")).toEqual(["Attempt details", "Hand off"]);
    expect(buttons("job-5")).toEqual(["Attempt details"]);
    expect(job("job/1")).toHaveTextContent("job/1 · queued");
    expect(job("job/1")).toHaveTextContent("not started · not started · no receipt yet");
    expect(job("job-3")).toHaveTextContent("deepseek-v4-flash · running · rc-3");

    await userEvent.click(within(job("job/1")).getByRole("button", { name: "Pause" }));
    expect(await screen.findByText("pause requested for job/1")).toBeInTheDocument();
    expect(http.of("POST", "/api/jobs/job%2F1/pause")[0]!.body).toEqual({ actor: "owner-ui" });
    await waitFor(() => expect(job("job/1")).toHaveTextContent("job/1 · paused"));
    expect(within(job("job/1")).getByRole("button", { name: "Resume" })).toBeInTheDocument();
  });

  it.each([
    [
      "the reply's error",
      { status: 409, json: { error: "cannot cancel job-3 while it is completed" } },
      "cannot cancel job-3 while it is completed",
    ],
    ["the status", { status: 500, body: "" }, "Request failed (500)"],
  ])("shows a refused action's message from %s and keeps the list", async (_case, answer, text) => {
    start({ "POST /api/jobs/job-3/cancel": answer });
    await screen.findByRole("listitem", { name: "Job job-3" });
    await userEvent.click(within(job("job-3")).getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(job("job-3")).toHaveTextContent("job-3 · running");
  });

  it("links Watch REZ to a loopback chat address only, in a new tab without opener or referrer", async () => {
    start({});
    await screen.findByRole("listitem", { name: "Job job-3" });
    const watch = await within(job("job-3")).findByRole("link", { name: "Watch REZ :8790" });
    expect(watch).toHaveAttribute("href", "http://127.0.0.1:8790/");
    expect(watch).toHaveAttribute("target", "_blank");
    expect(watch).toHaveAttribute("rel", "noopener noreferrer");
    expect(within(job("job/1")).queryByRole("link")).toBeNull();
  });

  it.each(["http://chat.example.test:8790/", "javascript:alert(1)", "file:///etc/passwd"])(
    "gives no Watch REZ link for %s",
    async (url) => {
      const http = start({ "GET /api/rez/ui-url": { json: { url } } });
      await screen.findByRole("listitem", { name: "Job job-3" });
      await waitFor(() => expect(http.of("GET", "/api/rez/ui-url")).toHaveLength(1));
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(screen.queryByRole("link", { name: /Watch REZ/ })).toBeNull();
    },
  );

  it("keeps a window of a job's thousands of events, its last one there once scrolled to", async () => {
    const events = Array.from({ length: 3000 }, (_, i) => ({ at: "T" + i, kind: "workspace-ready", detail: {} }));
    start({ "GET /api/jobs/job-4": { json: { workspaceRoot: "/jobs", workspaceDir: "/src", attempts: [], events } } });
    await screen.findByRole("listitem", { name: "Job job-4" });
    await userEvent.click(within(job("job-4")).getByRole("button", { name: "Attempt details" }));
    const list = await within(job("job-4")).findByRole("list", { name: "Job events of job-4" });
    expectWindowed(list, 3000, /^T2999 · /);
  });

  it("loads a job's attempts once, shows them with every event line and the attempt diff", async () => {
    const detail = deferredAnswer();
    const http = start({
      "GET /api/jobs/job-4": detail.answer,
      "GET /api/jobs/job-4/diff": [{ json: { diff: "--- a\n+++ b\n+x" } }, { json: { diff: "" } }],
    });
    await screen.findByRole("listitem", { name: "Job job-4" });
    await userEvent.click(within(job("job-4")).getByRole("button", { name: "Attempt details" }));
    expect(within(job("job-4")).getByText("Loading SQL attempt history…")).toBeInTheDocument();
    detail.resolve(
      jsonResponse(200, {
        workspaceRoot: "/jobs",
        workspaceDir: "/src/orders",
        attempts: [
          {
            attemptId: "att/2",
            attemptNumber: 2,
            outcome: "verifier-failed",
            modelIdentity: "qwen3:30b",
            rezMode: "agent",
            baseRevision: "e41d09b7",
            receiptId: "rc-2",
            patchSha256: "9a8b7c",
            cleanupState: "kept",
            changedFiles: ["a.ts", "b.ts"],
            dependencyCacheKey: "npm:1f07",
            workspacePreparationMs: 3120,
            verification: [{ command: "npm test", exitCode: 1, output: "1 failing" }, {}],
            diagnostics: [
              {
                status: "pass-with-warnings",
                reviewedBy: "owner-ui",
                findings: [{ severity: "medium", category: "correctness", summary: "commas", remediationState: "open" }],
              },
            ],
          },
          { attemptId: "att-1", attemptNumber: 1, outcome: "started", workspacePreparationMs: null },
        ],
        events: [
          { at: "T1", kind: "workspace-preparing", detail: { lane: "local" } },
          { at: "T2", kind: "workspace-ready", detail: { workspacePreparationMs: 3120, baseRevision: "e41d09b7c6aa" } },
          { at: "T3", kind: "verifier-failed", fromState: "running", toState: "failed", detail: { error: "exit 1" } },
        ],
      }),
    );
    const history = await within(job("job-4")).findByText("Pinned workspace: /jobs · source: /src/orders");
    const block = history.parentElement!;
    for (const text of [
      "Attempt 2 · verifier-failed · no verifier status",
      "Model: qwen3:30b · REZ mode: agent · base: e41d09b7",
      "Receipt: rc-2 · session: none · patch: 9a8b7c · cleanup: kept",
      "Changed files: a.ts, b.ts · dependency cache: npm:1f07 · prepared in 3120 ms",
      "Verifier: npm test · exit 1 · 1 failing",
      "Verifier: host check · exit unknown ·",
      "Diagnostic: pass-with-warnings · reviewed by owner-ui",
      "medium · correctness · commas · open",
      "Model: unknown · REZ mode: unknown · base: unknown",
      "Changed files: none · dependency cache: none",
      "No host verifier output was recorded.",
    ]) {
      expect(block).toHaveTextContent(text);
    }
    expect(block).not.toHaveTextContent("dependency cache: none · prepared");
    expect(within(block).getByRole("list", { name: "Job events of job-4" }).textContent).toBe(
      "T1 · preparing workspace (local)T2 · workspace ready in 3.1 s (base e41d09b7)T3 · verifier-failed · running → failed · exit 1",
    );
    // Only the attempt with a patch offers its diff; hiding drops it, viewing again asks again.
    const view = within(block).getByRole("button", { name: "View SQL attempt diff" });
    await userEvent.click(view);
    expect(await within(block).findByText(/\+x/)).toBeInTheDocument();
    expect(http.of("GET", "/api/jobs/job-4/diff")[0]!.url).toBe("/api/jobs/job-4/diff?attemptId=att%2F2");
    await userEvent.click(within(block).getByRole("button", { name: "Hide SQL attempt diff" }));
    await userEvent.click(within(block).getByRole("button", { name: "View SQL attempt diff" }));
    expect(await within(block).findByText("(empty patch)")).toBeInTheDocument();

    await userEvent.click(within(job("job-4")).getByRole("button", { name: "Hide attempt details" }));
    expect(within(job("job-4")).queryByText(/Pinned workspace/)).toBeNull();
    await userEvent.click(within(job("job-4")).getByRole("button", { name: "Attempt details" }));
    await within(job("job-4")).findByText(/Pinned workspace/);
    expect(http.of("GET", "/api/jobs/job-4")).toHaveLength(1);
  });

  it("hands off with the owner's approval id only for a paid target, keeping the typed id across target changes", async () => {
    const http = start({ "POST /api/jobs/job-4/handoff": { json: { ok: true } } });
    await screen.findByRole("listitem", { name: "Job job-4" });
    const target = within(job("job-4")).getByRole("combobox", { name: "Handoff target for job-4" });
    expect((target as HTMLSelectElement).value).toBe("local");
    expect(within(job("job-4")).queryByPlaceholderText("owner approval id")).toBeNull();
    await userEvent.selectOptions(target, "deepseek-pro");
    await userEvent.type(within(job("job-4")).getByPlaceholderText("owner approval id"), "appr-77");
    await userEvent.selectOptions(target, "deepseek-flash");
    expect(within(job("job-4")).getByPlaceholderText("owner approval id")).toHaveValue("appr-77");
    await userEvent.click(within(job("job-4")).getByRole("button", { name: "Hand off" }));
    expect(await screen.findByText("Handoff requested for job-4.")).toBeInTheDocument();
    await userEvent.selectOptions(target, "local");
    await userEvent.click(within(job("job-4")).getByRole("button", { name: "Hand off" }));
    await waitFor(() => expect(http.of("POST", "/api/jobs/job-4/handoff")).toHaveLength(2));
    expect(http.of("POST", "/api/jobs/job-4/handoff").map((r) => r.body)).toEqual([
      { actor: "owner-ui", target: "deepseek-flash", approvalId: "appr-77" },
      { actor: "owner-ui", target: "local" },
    ]);
  });

  it("keeps the workspace root being edited through refreshes, saves it, then follows the server again", async () => {
    let root = "/home/owner/jobs";
    const http = start({
      "GET /api/job-workspace-root": () => jsonResponse(200, { workspaceRoot: root }),
      "PUT /api/job-workspace-root": { json: {} },
    });
    const field = await screen.findByRole<HTMLInputElement>("textbox", { name: "Workspace root" });
    await waitFor(() => expect(field.value).toBe("/home/owner/jobs"));
    await userEvent.clear(field);
    await userEvent.type(field, "/srv/jobs");
    root = "/elsewhere";
    const reads = http.of("GET", "/api/job-workspace-root").length;
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(http.of("GET", "/api/job-workspace-root").length).toBeGreaterThan(reads));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(field.value).toBe("/srv/jobs");
    await userEvent.click(screen.getByRole("button", { name: "Save root" }));
    expect(await screen.findByText("Workspace root saved for newly submitted jobs.")).toBeInTheDocument();
    expect(http.of("PUT", "/api/job-workspace-root")[0]!.body).toEqual({ workspaceRoot: "/srv/jobs", updatedBy: "owner-ui" });
    root = "/srv/jobs/latest";
    fireEvent.blur(field);
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(field.value).toBe("/srv/jobs/latest"));
  });

  it("applies one decision per selected draft, keyed by job and attempt whatever the order, and refuses without a reason", async () => {
    const http = start({
      "GET /api/jobs/review-queue": [{ json: { jobs: [DRAFT_A, DRAFT_B] } }, { json: { jobs: [DRAFT_B, DRAFT_A] } }],
      "POST /api/jobs/review": { json: { ok: true } },
    });
    await screen.findByRole("listitem", { name: "Draft job-a" });
    const a = draft("job-a");
    for (const text of [
      "job-a · sql-migration v3",
      "passed",
      "deepseek-v4-pro · base 77c2a3f1d9e0 · patch 5d41402abc4b · cleanup kept",
      "Source: /src/billing · pinned root: /jobs · attempt root: /jobs/attempts · checkout: /jobs/attempts/a",
      "Allowed: migrations/**, src/** · changed: migrations/1.sql · receipt: rc-a",
      "Diagnostic: pass-with-warnings · reviewed by host",
      "npm test · exit 0 · 14 passing",
      "Latest: defer by owner-ui — later",
    ]) {
      expect(a).toHaveTextContent(text);
    }
    expect(draft("job-b")).toHaveTextContent("verification unavailable");
    expect(draft("job-b")).toHaveTextContent("unknown · base unknown · patch empty · cleanup unknown");
    expect(within(draft("job-b")).queryByRole("link", { name: /Watch REZ/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Apply to 0" })).toBeDisabled();

    await userEvent.click(within(draft("job-b")).getByRole("checkbox"));
    await userEvent.click(screen.getByRole("button", { name: "Apply to 1" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Select completed drafts and provide a reason for the decision.");
    expect(http.of("POST", "/api/jobs/review")).toHaveLength(0);

    // The queue comes back in another order: the selection stays with job-b.
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(screen.getAllByRole("listitem", { name: /^Draft / })[0]).toHaveAccessibleName("Draft job-b"));
    expect(within(draft("job-b")).getByRole("checkbox")).toBeChecked();
    expect(within(draft("job-a")).getByRole("checkbox")).not.toBeChecked();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Decision" }), "reject");
    await userEvent.type(screen.getByPlaceholderText("Reason for decision"), "patch touches the wrong table");
    await userEvent.click(screen.getByRole("button", { name: "Apply to 1" }));
    expect(await screen.findByText("reject recorded for 1 job.")).toBeInTheDocument();
    expect(http.of("POST", "/api/jobs/review")[0]!.body).toEqual({
      decisions: [{ jobId: "job-b", decision: "reject", actor: "owner-ui", reason: "patch touches the wrong table" }],
    });
    expect(screen.getByPlaceholderText("Reason for decision")).toHaveValue("");
    expect(screen.getByRole("button", { name: "Apply to 0" })).toBeDisabled();
  });

  it("restores a draft's checkout and clears it again without refreshing", async () => {
    const http = start({
      "GET /api/jobs/review-queue": { json: { jobs: [DRAFT_A] } },
      "POST /api/jobs/job-a/restore": { json: { restoreId: "restore/1", checkoutDir: "/jobs/restores/job-a-1" } },
      "POST /api/job-restores/restore%2F1/cleanup": { json: { ok: true } },
      "GET /api/jobs/job-a/diff": { json: { diff: "+CHECK (amount <= captured)" } },
    });
    await screen.findByRole("listitem", { name: "Draft job-a" });
    expect(within(draft("job-a")).getByRole("link", { name: "Watch REZ :8790" })).toHaveAttribute("rel", "noopener noreferrer");
    await userEvent.click(within(draft("job-a")).getByRole("button", { name: "View SQL diff" }));
    expect(await within(draft("job-a")).findByText("+CHECK (amount <= captured)")).toBeInTheDocument();
    expect(http.of("GET", "/api/jobs/job-a/diff")[0]!.url).toBe("/api/jobs/job-a/diff?attemptId=att%2Fa");
    expect(within(draft("job-a")).getByRole("button", { name: "Hide diff" })).toBeInTheDocument();

    expect(within(draft("job-a")).queryByRole("button", { name: "Clear restored checkout" })).toBeNull();
    const reads = http.of("GET", "/api/jobs").length;
    await userEvent.click(within(draft("job-a")).getByRole("button", { name: "Restore checkout" }));
    expect(await screen.findByText("Restored SQL patch to /jobs/restores/job-a-1")).toBeInTheDocument();
    expect(http.of("POST", "/api/jobs/job-a/restore")[0]!.body).toEqual({ attemptId: "att/a" });
    await userEvent.click(within(draft("job-a")).getByRole("button", { name: "Clear restored checkout" }));
    expect(await screen.findByText("Cleared restore restore/1.")).toBeInTheDocument();
    expect(http.of("POST", "/api/job-restores/restore%2F1/cleanup")[0]!.init?.body).toBe("{}");
    expect(within(draft("job-a")).queryByRole("button", { name: "Clear restored checkout" })).toBeNull();
    expect(http.of("GET", "/api/jobs")).toHaveLength(reads);
  });

  it("shows the delegation workspaces and prunes them, with the failure's text", async () => {
    const http = start({
      "GET /api/delegation-workspaces": [
        { json: DELEGATION },
        { json: { ...DELEGATION, legacy: [{ running: true }], rezWorkspaceLists: [] } },
      ],
      "POST /api/delegation-workspaces/prune": [{ status: 500, body: "" }, { json: { ok: true } }],
    });
    const section = (await screen.findByRole("heading", { name: "Delegation workspaces" })).parentElement!;
    await within(section).findByText("/jobs/delegation");
    expect(within(section).getByRole("table", { name: "Workspace slots" })).toHaveTextContent("slot-a/jobs/delegation/slot-a179.0 MB");
    expect(section).toHaveTextContent("1 finished folder · 2 stale entries");
    expect(section).toHaveTextContent("local 1 entry");
    expect(section).toHaveTextContent("orders export /rez/ws-91");
    expect(section).toHaveTextContent("ws-92 /rez/ws-92");
    expect(section).toHaveTextContent("1 entry failed to remove");
    expect(section).toHaveTextContent("deepseek 0 entries");
    expect(section).toHaveTextContent("deepseek REZ not reachable");
    const prune = within(section).getByRole("button", { name: "Clean up unused workspaces" });
    await userEvent.click(prune);
    expect(await within(section).findByRole("alert")).toHaveTextContent("HTTP 500");
    await userEvent.click(prune);
    await waitFor(() => expect(section).toHaveTextContent("0 finished folders · 0 stale entries"));
    expect(http.of("POST", "/api/delegation-workspaces/prune").map((r) => r.body)).toEqual([{ apply: true }, { apply: true }]);
    expect(prune).toBeDisabled();
  });

  it("shows the empty queues and the load failures", async () => {
    start({
      "GET /api/jobs": [{ json: { jobs: [] } }, { status: 503, json: { error: "job store offline" } }],
      "GET /api/delegation-workspaces": { status: 500, body: "" },
    });
    expect(await screen.findByText("No SQL jobs are queued.")).toBeInTheDocument();
    expect(screen.getByText("No completed drafts need review.")).toBeInTheDocument();
    expect(await screen.findByText("Could not load delegation workspaces.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("job store offline")).toBeInTheDocument();
    expect(screen.getByText("No SQL jobs are queued.")).toBeInTheDocument();
  });
});

const TEMPLATES = [{ templateId: "sql-migration", version: 3, label: "SQL migration with tests", promptTemplate: "Migrate {{table}}" }];

describe("the templates page", () => {
  async function fill(fields: Record<string, string>) {
    for (const [label, value] of Object.entries(fields)) {
      const input = screen.getByLabelText(label);
      fireEvent.change(input, { target: { value } });
    }
  }

  it("registers a new version from the form and lists it; a refused one shows why", async () => {
    const http = start(
      {
        "GET /api/job-templates": [{ json: { templates: [] } }, { json: { templates: TEMPLATES } }],
        "POST /api/job-templates": [
          { status: 201, json: { template: { templateId: "sql-migration", version: 3 } } },
          { status: 409, json: { error: "template sql-migration v3 is registered already; versions are immutable" } },
        ],
      },
      "/job-templates",
    );
    expect(await screen.findByText("No templates registered.")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Templates" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByLabelText("Parameters JSON Schema")).toHaveValue('{\n  "type": "object",\n  "properties": {},\n  "required": []\n}');
    expect(screen.getByLabelText("Adapter ID")).toHaveValue("rez-manual-session");
    await fill({
      "Template ID": "sql-migration",
      Version: "3",
      Label: "SQL migration with tests",
      "Prompt template": "Migrate {{table}}",
      "Allowed paths, one template per line": "migrations/**\nsrc/{{table}}/**",
      "Verifier IDs, one per line": "npm-test",
      "Default target": "local",
      "Budget JSON": '{"maxAttempts": 2}',
    });
    await userEvent.click(screen.getByRole("button", { name: "Register template version" }));
    expect(await screen.findByText("Saved immutable template sql-migration v3.")).toBeInTheDocument();
    const sent = http.of("POST", "/api/job-templates")[0]!.body as Record<string, unknown>;
    expect(sent).toMatchObject({
      templateId: "sql-migration",
      version: 3,
      allowedPathsTemplate: ["migrations/**", "src/{{table}}/**"],
      defaultTarget: "local",
      budget: { maxAttempts: 2 },
      createdBy: "owner-ui",
    });
    const listed = await screen.findByRole("listitem", { name: "Template sql-migration v3" });
    expect(listed).toHaveTextContent("SQL migration with tests");

    await fill({ Label: "Changed label" });
    await userEvent.click(screen.getByRole("button", { name: "Register template version" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("template sql-migration v3 is registered already; versions are immutable");
    expect(listed).toHaveTextContent("SQL migration with tests");
  });

  it.each([
    [{ Version: "1.5" }, "Version must be a whole number of at least 1"],
    [{ "Parameters JSON Schema": "[]" }, "Parameter schema must be a JSON object"],
    [{ "Acceptance JSON": "{" }, /JSON|Expected|Unexpected/],
  ])("refuses %j before sending", async (change, message) => {
    const http = start({ "GET /api/job-templates": { json: { templates: [] } } }, "/job-templates");
    await screen.findByText("No templates registered.");
    await fill({
      "Template ID": "t",
      Label: "l",
      "Prompt template": "p",
      "Allowed paths, one template per line": "a",
      "Verifier IDs, one per line": "v",
      ...change,
    });
    await userEvent.click(screen.getByRole("button", { name: "Register template version" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(http.of("POST", "/api/job-templates")).toHaveLength(0);
  });

  it("keeps a window of a thousand registered template versions; the last is there once scrolled to, and previews", async () => {
    const templates = Array.from({ length: 1000 }, (_, i) => ({
      templateId: "tpl-" + i,
      version: 1,
      label: "Template " + i,
      promptTemplate: "Do " + i,
    }));
    const http = start(
      { "GET /api/job-templates": { json: { templates } }, "POST /api/job-templates/preview": { json: { prompt: "Do 999" } } },
      "/job-templates",
    );
    await screen.findByRole("listitem", { name: "Template tpl-0 v1" });
    expectWindowed(screen.getByRole("list", { name: "Registered templates" }), 1000, "tpl-999 v1Template 999Do 999Preview");
    await userEvent.click(within(screen.getByRole("listitem", { name: "Template tpl-999 v1" })).getByRole("button", { name: "Preview" }));
    expect((await screen.findByLabelText("Preview")).textContent).toBe("Do 999");
    expect(http.of("POST", "/api/job-templates/preview")[0]!.body).toEqual({ templateId: "tpl-999", version: 1, parameters: {} });
  });

  it("previews a template's prompt with the typed parameters", async () => {
    const http = start(
      {
        "GET /api/job-templates": { json: { templates: TEMPLATES } },
        "POST /api/job-templates/preview": [
          { status: 400, json: { error: "missing parameters: table" } },
          { json: { prompt: "Migrate invoices\nthen test" } },
        ],
      },
      "/job-templates",
    );
    const listed = await screen.findByRole("listitem", { name: "Template sql-migration v3" });
    const parameters = screen.getByLabelText("Preview parameters JSON");
    expect(parameters).toHaveValue("{\n\n}");
    await userEvent.click(within(listed).getByRole("button", { name: "Preview" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("missing parameters: table");
    fireEvent.change(parameters, { target: { value: '{"table": "invoices"}' } });
    await userEvent.click(within(listed).getByRole("button", { name: "Preview" }));
    expect((await screen.findByLabelText("Preview")).textContent).toBe("Migrate invoices\nthen test");
    expect(http.of("POST", "/api/job-templates/preview").map((r) => r.body)).toEqual([
      { templateId: "sql-migration", version: 3, parameters: {} },
      { templateId: "sql-migration", version: 3, parameters: { table: "invoices" } },
    ]);
  });
});
