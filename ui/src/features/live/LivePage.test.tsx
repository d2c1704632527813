import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import LivePage from "./LivePage";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { expectWindowed } from "../../test/windowing";
import { deferredAnswer } from "../../test/deferred";
import { renderAt } from "../../test/render";

const RUNNING_A = {
  id: "a1",
  fullId: "job/a1",
  stage: "repair",
  model: "qwen3-coder:30b",
  wallSeconds: 540,
  limitSeconds: 600,
  toolCalls: 4,
  currentTool: "edit_file",
  edited: true,
  outputTokens: 720,
  preview: { verdict: "would cut", reason: "stage clock nearly spent" },
};
const RUNNING_B = {
  id: "b2",
  fullId: "job-b2",
  stage: "implement",
  model: "deepseek-v4-flash",
  wallSeconds: 12,
  toolCalls: 1,
  preview: { verdict: "progressing", reason: "reading" },
};
const RECENT = [
  {
    id: "r1",
    fullId: "job-r1",
    startedAt: "2026-12-15T21:04:12Z",
    stage: "verify",
    stopReason: "verified_tool",
    status: "completed",
    wallSeconds: 212,
    toolCalls: 11,
    tokPerSec: 38.4,
  },
  { id: "r2", fullId: "job-r2", startedAt: "2026-12-15T20:51:40Z", stage: "plan", status: "canceled", toolCalls: 2 },
];

function traceOf(id: string, calls: number, extra: Record<string, unknown> = {}) {
  const events = Array.from({ length: calls }, (_, k) => [
    { kind: "call", name: "read_file", text: "src/file-" + k + ".ts" },
    { kind: "result", name: "read_file", text: "result " + k },
  ]).flat();
  return {
    id,
    status: "running",
    stopReason: "",
    events,
    modelText: ["thinking about " + id],
    toolSequence: [],
    telemetry: [
      { group: "job", key: "toolCalls", value: calls },
      { group: "gpu", key: "vramUsedMb", value: 17800 },
    ],
    history: {
      series: {
        "job.toolCalls": [
          { t: 0, v: 1 },
          { t: 1000, v: calls },
        ],
        "gpu.vramUsedMb": [{ t: 0, v: 1 }],
      },
      changes: [],
    },
    ...extra,
  };
}

const COMPUTE = {
  "GET /api/v1/model-lifecycle/queue": {
    json: {
      lanes: [{ laneId: "llama:gpu0", residentModel: "qwen3-coder:30b", queuedJobs: 2, activeJobId: "lane-job-000000c91f3a" }],
      jobs: [
        { laneId: "llama:gpu0", status: "running", app: "studio", model: "qwen3-coder:30b" },
        { laneId: "llama:gpu0", status: "queued", provider: "llama-server", model: "qwen3:14b" },
      ],
      gpuDevices: [
        { inventoryIndex: 0, name: "RTX 4090", physicalDeviceId: "GPU-6f1e", vramMb: 24576, usedVramMb: 18432, utilizationPercent: 71 },
        { inventoryIndex: 1 },
      ],
    },
  },
  "GET /api/worker/health": { status: 500, json: { error: "runner down" } },
  "GET /api/worker-mesh/nodes": {
    json: {
      nodes: [
        { id: "attic", label: "Attic", host: "10.0.0.5", enabled: false, capabilityHints: { gpuName: "RTX 3090", gpuMemoryMb: 24576 } },
      ],
    },
  },
};

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({
    "GET /api/rez/ui-url": { json: { url: "http://127.0.0.1:8790/" } },
    "GET /api/live/delegations": { json: { delegations: [] } },
    ...COMPUTE,
    ...routes,
  });
  window.fetch = http.fetch;
  renderAt("/live", { "/live": <LivePage /> });
  return http;
}

describe("live activity", () => {
  it("connects, shows the running jobs with their clocks, follows the newest one and shows its trace", async () => {
    const feed = deferredAnswer();
    const http = start({
      "GET /api/live/jobs": [
        { answer: feed.answer } as never,
        { json: { totalJobs: 5, running: [RUNNING_A], recent: RECENT } },
      ] as Answer[],
      "GET /api/live/jobs/job%2Fa1": { json: traceOf("job/a1", 2) },
    });
    expect(await screen.findByText("connecting…")).toBeInTheDocument();
    feed.resolve(jsonResponse(200, { totalJobs: 5, running: [RUNNING_A], recent: RECENT }));
    expect(await screen.findByText("live · 5 jobs")).toBeInTheDocument();

    const card = screen.getByRole("button", { name: "Running job a1" });
    expect(within(card).getByText("repair")).toHaveClass("live__badge--repair");
    expect(within(card).getByText("would cut")).toHaveClass("live__tone--bad");
    expect(within(card).getByText("540 s / 600 s")).toBeInTheDocument();
    expect(within(card).getByRole("meter", { name: "Stage clock" })).toHaveAttribute("aria-valuenow", "90");
    expect(within(card).getByRole("meter", { name: "Stage clock" }).firstElementChild).toHaveClass("live__bar-fill--hot");
    expect(within(card).getByText("4 / 20")).toBeInTheDocument();
    expect(within(card).getByText("edit_file")).toBeInTheDocument();

    const recent = screen.getByRole("table", { name: "Recent jobs" });
    expect(within(recent).getByText("21:04:12")).toBeInTheDocument();
    expect(within(recent).getByText("verified_tool")).toHaveClass("live__verified");
    expect(within(recent).getByText("canceled")).toBeInTheDocument();

    // Follow newest took the running job; its trace came from the live path with the id encoded.
    const timeline = await screen.findByLabelText("Timeline");
    expect(within(timeline).getAllByText("CALL")).toHaveLength(2);
    expect(within(timeline).getByText("#2")).toBeInTheDocument();
    expect(within(timeline).getByText("MODEL TEXT · turn 1")).toBeInTheDocument();
    expect(screen.getByText("job/a1 · running · · 2 calls")).toBeInTheDocument();
    expect(http.of("GET", "/api/live/jobs/job%2Fa1").length).toBeGreaterThan(0);

    // The chat link and the compute cards; a failed worker-health call only empties its part.
    expect(screen.getByRole("link", { name: "View in chat UI" })).toHaveAttribute("href", "http://127.0.0.1:8790/");
    expect(screen.getByText("Detected GPU 0 · RTX 4090")).toBeInTheDocument();
    expect(screen.getByText("VRAM: 18.0 GB used / 24.0 GB")).toBeInTheDocument();
    expect(screen.getByText("Detected GPU 1 · NVIDIA GPU")).toBeInTheDocument();
    expect(screen.getByText("VRAM: usage unavailable / – GB")).toBeInTheDocument();
    const lane = screen.getByRole("article", { name: "Provider lane llama:gpu0" });
    expect(within(lane).getByText("2 queued · 1 active provider jobs")).toBeInTheDocument();
    expect(within(lane).getByText("Lease 00c91f3a")).toBeInTheDocument();
    const node = screen.getByRole("article", { name: "Worker Attic" });
    expect(within(node).getByText("disabled or stale")).toBeInTheDocument();
    expect(within(node).getByText("RTX 3090 · 24.0 GB")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("lets a new running job take over while following, and not after a pick by hand", async () => {
    const http = start({
      "GET /api/live/jobs": [
        { json: { totalJobs: 3, running: [RUNNING_A], recent: RECENT } },
        { json: { totalJobs: 4, running: [RUNNING_A, RUNNING_B], recent: RECENT } },
      ],
      "GET /api/live/jobs/job%2Fa1": { json: traceOf("job/a1", 1) },
      "GET /api/live/jobs/job-b2": { json: traceOf("job-b2", 3) },
      "GET /api/live/jobs/job-r2": { json: traceOf("job-r2", 1, { status: "canceled" }) },
    });
    expect(await screen.findByText(/^job\/a1 · running/)).toBeInTheDocument();
    expect(await screen.findByText(/^job-b2 · running/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Follow newest" })).toHaveAttribute("aria-pressed", "true");

    await userEvent.click(within(screen.getByRole("table", { name: "Recent jobs" })).getByText("canceled"));
    expect(screen.getByRole("button", { name: "Follow newest" })).toHaveAttribute("aria-pressed", "false");
    expect(await screen.findByText(/^job-r2 · canceled/)).toBeInTheDocument();
    const seen = http.of("GET", "/api/live/jobs").length;
    await waitFor(() => expect(http.of("GET", "/api/live/jobs").length).toBeGreaterThan(seen));
    await waitFor(() => expect(http.of("GET", "/api/live/jobs/job-r2").length).toBeGreaterThan(1));
    expect(screen.getByText(/^job-r2 · canceled/)).toBeInTheDocument();
  });

  it("drops a trace that answers an earlier pick", async () => {
    const slow = deferredAnswer();
    const http = start({
      "GET /api/live/jobs": { json: { totalJobs: 2, running: [], recent: RECENT } },
      "GET /api/live/jobs/job-r1": [{ json: traceOf("job-r1", 1) }, slow.answer],
      "GET /api/live/jobs/job-r2": { json: traceOf("job-r2", 2, { status: "canceled" }) },
    });
    expect(await screen.findByText(/^job-r1 · running/)).toBeInTheDocument();
    const rows = within(screen.getByRole("table", { name: "Recent jobs" })).getAllByRole("row");
    // A refresh asks for r1 again and hangs; then r2 is picked.
    await waitFor(() => expect(rows[1]).toHaveAttribute("aria-selected", "true"));
    await waitFor(() => expect(http.of("GET", "/api/live/jobs/job-r1")).toHaveLength(2));
    await userEvent.click(rows[2]!);
    expect(await screen.findByText(/^job-r2 · canceled/)).toBeInTheDocument();
    slow.resolve(jsonResponse(200, traceOf("job-r1", 9)));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.getByText(/^job-r2 · canceled/)).toBeInTheDocument();
    expect(screen.queryByText(/^job-r1/)).toBeNull();
  });

  it("shows a feed failure in the box and the pill and keeps the last data", async () => {
    start({
      "GET /api/live/jobs": [
        { json: { totalJobs: 1, running: [], recent: RECENT } },
        { status: 503, json: { error: "trace feed restarting" } },
      ],
      "GET /api/live/jobs/job-r1": { json: traceOf("job-r1", 0, { modelText: [] }) },
    });
    expect(
      await screen.findByText(
        "No active jobs are reported by the REZ trace feed. Corvane provider lanes and configured LAN GPU inventory are shown above.",
      ),
    ).toBeInTheDocument();
    expect(await screen.findByText("No events yet.")).toBeInTheDocument();
    expect(await screen.findByRole("alert")).toHaveTextContent("trace feed restarting");
    expect(screen.getByText("feed unavailable")).toBeInTheDocument();
    expect(screen.getByRole("table", { name: "Recent jobs" })).toHaveTextContent("verified_tool");
  });

  it("draws only new timeline entries, keeps a scrolled-up reader's place, follows one at the bottom, and stops asking for a trace that stays the same", async () => {
    const http = start({
      "GET /api/live/jobs": { json: { totalJobs: 1, running: [RUNNING_A], recent: [] } },
      "GET /api/live/jobs/job%2Fa1": [1, 2, 3, 4].map((calls) => ({ json: traceOf("job/a1", calls) })),
    });
    const timeline = await screen.findByRole("list", { name: "Timeline" });
    const box = timeline.parentElement!;
    // The test document has no layout: give the box a size and a scroll position of its own.
    let top = 0;
    Object.defineProperty(box, "scrollHeight", { configurable: true, get: () => 1000 });
    Object.defineProperty(box, "clientHeight", { configurable: true, get: () => 200 });
    Object.defineProperty(box, "scrollTop", { configurable: true, get: () => top, set: (value: number) => (top = value) });
    const firstCall = within(timeline).getByText("src/file-0.ts").closest("li")!;

    // At the bottom (where a reader starts), a longer trace is followed.
    await waitFor(() => expect(within(timeline).getAllByText("CALL")).toHaveLength(2));
    expect(top).toBe(1000);
    expect(within(timeline).getByText("src/file-0.ts").closest("li")).toBe(firstCall);

    // Scrolled up, the reader stays where they are while the trace grows.
    top = 100;
    fireEvent.scroll(box);
    await waitFor(() => expect(within(timeline).getAllByText("CALL")).toHaveLength(3));
    expect(top).toBe(100);
    expect(within(timeline).getByText("src/file-0.ts").closest("li")).toBe(firstCall);

    // Back at the bottom, following resumes.
    top = 800;
    fireEvent.scroll(box);
    await waitFor(() => expect(within(timeline).getAllByText("CALL")).toHaveLength(4));
    expect(top).toBe(1000);

    // The last trace answers the same again: after that one look, the unchanged feed asks for it no more.
    await waitFor(() => expect(http.of("GET", "/api/live/jobs/job%2Fa1")).toHaveLength(5), { timeout: 5000 });
    const feeds = http.of("GET", "/api/live/jobs").length;
    await waitFor(() => expect(http.of("GET", "/api/live/jobs").length).toBeGreaterThan(feeds + 1), { timeout: 6000 });
    expect(http.of("GET", "/api/live/jobs/job%2Fa1")).toHaveLength(5);
  });

  it("keeps windows of an older run's thousand summary calls and its 200 newest changes; the last of each is there once scrolled to", async () => {
    const toolSequence = Array.from({ length: 1000 }, (_, i) => ({ index: i + 1, name: "edit_file", resultStatus: "ok" }));
    const changes = Array.from({ length: 300 }, (_, i) => ({ t: 1000 + i, key: "job.step", from: String(i), to: String(i + 1) }));
    start({
      "GET /api/live/jobs": { json: { totalJobs: 1, running: [RUNNING_A], recent: [] } },
      "GET /api/live/jobs/job%2Fa1": { json: traceOf("job/a1", 1, { toolSequence, history: { series: {}, changes } }) },
    });
    expectWindowed(await screen.findByRole("list", { name: "Remaining tool sequence" }), 999, "#1000 edit_file · ok");
    await userEvent.click(screen.getByRole("button", { name: "Telemetry" }));
    // Newest first: the 200th entry is the change to 101.
    expectWindowed(await screen.findByRole("list", { name: "Changes over time" }), 200, /job\.step 100 → 101$/);
  });

  it("shows the telemetry with its history and lights the rows that changed", async () => {
    start({
      "GET /api/live/jobs": { json: { totalJobs: 1, running: [RUNNING_A], recent: [] } },
      "GET /api/live/jobs/job%2Fa1": [
        {
          json: traceOf("job/a1", 1, {
            history: {
              series: {
                "job.toolCalls": [
                  { t: 0, v: 1 },
                  { t: 10, v: 4 },
                ],
              },
              changes: [
                { t: 1, key: "job.stage", from: "plan", to: "repair" },
                { t: 2, key: "job.edited", to: "true" },
              ],
            },
          }),
        },
        { json: traceOf("job/a1", 2) },
      ],
    });
    await userEvent.click(await screen.findByRole("button", { name: "Telemetry" }));
    const table = await screen.findByRole("table", { name: "Telemetry" });
    expect(within(table).getByText("toolCalls")).toBeInTheDocument();
    expect(within(table).getByText("telemetry.vramUsedMb")).toBeInTheDocument();
    expect(within(table).getByRole("img", { name: "job.toolCalls over time, 1 to 4" })).toBeInTheDocument();
    expect(within(table).getByText("·")).toBeInTheDocument();
    const changes = screen.getByRole("list", { name: "Changes over time" });
    expect(
      within(changes)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual([expect.stringMatching(/job\.edited true$/), expect.stringMatching(/job\.stage plan → repair$/)]);

    const row = within(table).getByText("toolCalls").closest("tr")!;
    await waitFor(() => expect(row).toHaveAttribute("data-changed", "true"), { timeout: 5000 });
    expect(within(table).getByText("telemetry.vramUsedMb").closest("tr")).not.toHaveAttribute("data-changed");
    await userEvent.type(screen.getByRole("textbox", { name: "Filter telemetry" }), "GPU.VRAM");
    expect(within(table).queryByText("toolCalls")).toBeNull();
    expect(within(table).getByText("telemetry.vramUsedMb")).toBeInTheDocument();
  });
});

const ARCHIVE_ROWS = Array.from({ length: 25 }, (_, i) => ({
  id: "arc" + i,
  fullId: "rez-archive-" + i,
  startedAt: "2026-12-15T10:" + String(i).padStart(2, "0") + ":07Z",
  app: "billing-api",
  kind: i % 2 === 0 ? "experiment" : "app",
  stage: "implement",
  stopReason: "verified_tool",
  wallSeconds: 40 + i,
  toolCalls: 3,
  outputTokens: 900,
}));
const FACETS = {
  kind: { experiment: 13, app: 12, unclassified: 11 },
  app: { "billing-api": 25 },
  stage: { implement: 36 },
  status: { completed: 30, failed: 6 },
  model: { "qwen3:14b": 36 },
};

describe("old runs", () => {
  function archiveStart(archive: Answer | Answer[], extra: Record<string, Answer | Answer[]> = {}) {
    return start({
      "GET /api/live/jobs": { json: { totalJobs: 0, running: [], recent: [] } },
      "GET /api/live/archive": archive,
      ...extra,
    });
  }

  it("asks the server for each filter, sort and page, and reads its facets and totals", async () => {
    const http = archiveStart({ json: { runs: ARCHIVE_ROWS, total: 36, facets: FACETS } });
    await userEvent.click(await screen.findByRole("button", { name: "Old runs" }));
    expect(await screen.findByText("1–25 of 36")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "All 36" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("option", { name: "completed (30)" })).toBeInTheDocument();
    const table = screen.getByRole("table", { name: "Old runs" });
    expect(within(table).getAllByText("exp")).toHaveLength(13);
    expect(within(table).getByText("12-15 10:00:07")).toBeInTheDocument();
    const params = () => new URLSearchParams(http.of("GET", "/api/live/archive").at(-1)!.url.split("?")[1]);
    expect(Object.fromEntries(params())).toEqual({ limit: "25", offset: "0", sort: "startedAt", dir: "desc" });
    expect(screen.getByRole("button", { name: "Previous" })).toBeDisabled();

    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await waitFor(() => expect(params().get("offset")).toBe("25"));
    await userEvent.click(screen.getByRole("button", { name: "Calls" }));
    await waitFor(() => expect(Object.fromEntries(params())).toMatchObject({ offset: "0", sort: "toolCalls", dir: "desc" }));
    await userEvent.click(screen.getByRole("button", { name: "Calls ↓" }));
    await waitFor(() => expect(params().get("dir")).toBe("asc"));
    expect(screen.getByRole("button", { name: "Calls ↑" })).toBeInTheDocument();
    // Only the sorted column's heading says how it is sorted.
    expect(
      within(table)
        .getAllByRole("columnheader")
        .map((heading) => [heading.textContent, heading.getAttribute("aria-sort")]),
    ).toEqual([
      ["", null],
      ["Started", null],
      ["App", null],
      ["Stage", null],
      ["Ended on", null],
      ["Wall s", null],
      ["Calls ↑", "ascending"],
      ["Tokens", null],
    ]);

    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.click(screen.getByRole("button", { name: "Experiments 13" }));
    await waitFor(() => expect(Object.fromEntries(params())).toMatchObject({ offset: "0", kind: "experiment" }));
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Outcome" }), "failed");
    await waitFor(() => expect(params().get("status")).toBe("failed"));
    // Typed without pauses, so the search delay cannot pass between two slow keystrokes.
    await userEvent.setup({ delay: null }).type(screen.getByRole("textbox", { name: "Search old runs" }), "  billing  ");
    await waitFor(() => expect(params().get("q")).toBe("billing"));
    // One request for the settled text, none for each keystroke.
    expect(http.of("GET", "/api/live/archive").filter((r) => new URL(r.url, "http://x").searchParams.has("q"))).toHaveLength(1);
  });

  it("reads an empty archive as 0–0 of 0 and shows its failure", async () => {
    archiveStart([{ json: { runs: [], total: 0, facets: {} } }, { status: 500, json: {} }]);
    await userEvent.click(await screen.findByRole("button", { name: "Old runs" }));
    expect(await screen.findByText("No runs match.")).toBeInTheDocument();
    expect(screen.getByText("0–0 of 0")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Tokens" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
  });

  it("drops a page that answers an older choice", async () => {
    const slow = deferredAnswer();
    archiveStart([
      { json: { runs: ARCHIVE_ROWS, total: 36, facets: FACETS } },
      slow.answer,
      { json: { runs: [{ ...ARCHIVE_ROWS[0], fullId: "rez-archive-new", id: "new-row", app: "docs-site" }], total: 1, facets: FACETS } },
    ]);
    await userEvent.click(await screen.findByRole("button", { name: "Old runs" }));
    await screen.findByText("1–25 of 36");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.click(screen.getByRole("button", { name: "Experiments 13" }));
    expect(await screen.findByText("docs-site")).toBeInTheDocument();
    slow.resolve(jsonResponse(200, { runs: [{ ...ARCHIVE_ROWS[1], app: "stale-page" }], total: 36, facets: FACETS }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText("stale-page")).toBeNull();
    expect(screen.getByText("1–1 of 1")).toBeInTheDocument();
  });

  it("compares the last two picked runs, shows a failed comparison and closes it", async () => {
    const http = archiveStart(
      { json: { runs: ARCHIVE_ROWS, total: 36, facets: FACETS } },
      {
        "GET /api/live/archive/rez-archive-3": { json: traceOf("rez-archive-3", 1, { status: "completed" }) },
        "GET /api/live/compare": [
          {
            json: {
              a: { id: "rez-archive-1" },
              b: { id: "rez-archive-2" },
              metrics: [{ label: "Tool calls", a: 3, b: 5, delta: 2 }],
              firstEditCall: { a: 2 },
              sequence: [
                { a: "read_file", b: "read_file", same: true },
                { a: "search", b: null, same: false },
                { a: null, b: "edit_file", same: false },
              ],
              telemetryDiff: [
                { key: "job.toolCalls", a: 3, b: 5 },
                { key: "rez.stage", b: "repair" },
              ],
            },
          },
          { status: 404, json: { error: "both jobs must be archived runs" } },
        ],
      },
    );
    await userEvent.click(await screen.findByRole("button", { name: "Old runs" }));
    const compare = await screen.findByRole("button", { name: "Compare selected" });
    await userEvent.click(screen.getByRole("checkbox", { name: "Pick arc0" }));
    expect(compare).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox", { name: "Pick arc1" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Pick arc2" }));
    expect(screen.getByRole("checkbox", { name: "Pick arc0" })).not.toBeChecked();
    await userEvent.click(compare);
    const view = await screen.findByLabelText("Comparison");
    expect(new URL(http.of("GET", "/api/live/compare")[0]!.url, "http://x").search).toBe("?a=rez-archive-1&b=rez-archive-2");
    expect(within(view).getByText("A rez-archive-1")).toBeInTheDocument();
    expect(within(view).getByText("First edit at call").closest("tr")).toHaveTextContent("First edit at call2–");
    const sequence = within(view).getByRole("table", { name: "Tool sequence" });
    expect(
      within(sequence)
        .getAllByRole("row")
        .map((row) => row.getAttribute("data-tone")),
    ).toEqual(["same", "only-a", "only-b"]);
    expect(within(sequence).getAllByRole("row")[2]).toHaveTextContent("—edit_file");
    expect(within(view).getByRole("table", { name: "Telemetry that differs" })).toHaveTextContent("rez.stage—repair");

    await userEvent.click(within(view).getByRole("button", { name: "Close comparison" }));
    expect(screen.queryByLabelText("Comparison")).toBeNull();
    await userEvent.click(compare);
    expect(await screen.findByRole("alert")).toHaveTextContent("both jobs must be archived runs");
    expect(screen.getByText("feed unavailable")).toBeInTheDocument();

    // The pick boxes picked and opened no run.
    expect(http.requests.filter((r) => r.url.includes("/api/live/archive/"))).toEqual([]);

    // Picking a row opens its trace from the archive path.
    await userEvent.click(within(screen.getByRole("table", { name: "Old runs" })).getByText("12-15 10:03:07"));
    expect(await screen.findByText(/^rchive-3 · completed/)).toBeInTheDocument();
  });
});

describe("a comparison of long runs", () => {
  it("keeps a window of the aligned tool sequence; its last entry is there once scrolled to", async () => {
    const sequence = Array.from({ length: 1000 }, (_, i) => ({ a: "call " + i, b: i === 999 ? null : "call " + i, same: i !== 999 }));
    start({
      "GET /api/live/jobs": { json: { totalJobs: 0, running: [], recent: [] } },
      "GET /api/live/archive": { json: { runs: ARCHIVE_ROWS.slice(0, 2), total: 2, facets: FACETS } },
      "GET /api/live/compare": {
        json: { a: { id: "rez-archive-0" }, b: { id: "rez-archive-1" }, metrics: [], firstEditCall: {}, sequence, telemetryDiff: [] },
      },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Old runs" }));
    await userEvent.click(await screen.findByRole("checkbox", { name: "Pick arc0" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Pick arc1" }));
    await userEvent.click(screen.getByRole("button", { name: "Compare selected" }));
    const table = await within(await screen.findByLabelText("Comparison")).findByRole("table", { name: "Tool sequence" });
    expectWindowed(table, 1000, "call 999—");
    expect(table.querySelector("tr[aria-rowindex='1000']")).toHaveAttribute("data-tone", "only-a");
  });
});

describe("delegated jobs", () => {
  it("lists them, opens one with its chat links, and keeps watching it while it runs", async () => {
    const session = "session-3f8a2c1e-7b4d-4e9a-9c21-5d6e7f8a9b0c";
    const http = start({
      "GET /api/live/jobs": { json: { totalJobs: 0, running: [], recent: [] } },
      "GET /api/live/delegations": {
        json: {
          delegations: [
            {
              jobId: "dlg/1",
              state: "running",
              target: "deepseek-flash",
              workspace: "/src/billing",
              promptPreview: "Add pagination",
              sessionId: session,
            },
            { jobId: "dlg-2", state: "queued", workspace: "/src/docs" },
            { jobId: "dlg-3", state: "failed", workspace: "/src/web" },
          ],
        },
      },
      "GET /api/live/delegations/dlg%2F1": [
        {
          json: {
            delegation: { jobId: "dlg/1", state: "running", sessionId: session },
            trace: { events: [{ kind: "call", name: "read_file", text: "a.ts" }], modelText: [] },
          },
        },
        {
          json: {
            delegation: { jobId: "dlg/1", state: "completed", sessionId: session },
            trace: {
              events: [
                { kind: "call", name: "read_file", text: "a.ts" },
                { kind: "result", text: "ok" },
              ],
              modelText: ["Done."],
            },
          },
        },
      ],
      "GET /api/live/delegations/dlg-3": {
        json: { delegation: { jobId: "dlg-3", state: "failed" }, trace: { events: [] }, sessionError: "log rotated" },
      },
      "GET /api/live/delegations/dlg-2": { json: { delegation: { jobId: "dlg-2" } } },
    });
    const list = await screen.findByRole("list", { name: "Delegated jobs" });
    expect(within(list).getByText("no target · /src/docs")).toBeInTheDocument();
    expect(within(list).getByText("failed")).toHaveClass("live__tone--bad");
    expect(screen.getByText("Pick a job to watch it.")).toBeInTheDocument();

    await userEvent.click(within(list).getByText("dlg/1"));
    const detail = await screen.findByLabelText("Delegated job dlg/1");
    expect(within(detail).getByRole("link", { name: "Watch in chat" })).toHaveAttribute("href", "/corvane-chat?session=" + session);
    const own = within(detail).getByRole("link", { name: "Open in its own window" });
    expect(own).toHaveAttribute("href", "http://127.0.0.1:8790/corvane-chat/open?session=" + session);
    expect(own).toHaveAttribute("rel", "noopener noreferrer");
    expect(await within(detail).findByText("read_file: a.ts")).toBeInTheDocument();
    // Still running: it is asked again, and stops being asked once it completed.
    expect(await within(detail).findByText("→ ok", {}, { timeout: 8000 })).toBeInTheDocument();
    expect(within(detail).getByText("Done.")).toBeInTheDocument();
    const asked = http.of("GET", "/api/live/delegations/dlg%2F1").length;
    await new Promise((resolve) => setTimeout(resolve, 4500));
    expect(http.of("GET", "/api/live/delegations/dlg%2F1")).toHaveLength(asked);

    await userEvent.click(within(list).getByText("dlg-3"));
    expect(await screen.findByText("The session log could not be read: log rotated")).toBeInTheDocument();
    expect(screen.getByText("No session yet: the job has not started in REZ.")).toBeInTheDocument();
    // A detail without its trace is no answer: nothing of it shows.
    await userEvent.click(within(list).getByText("dlg-2"));
    const queued = await screen.findByLabelText("Delegated job dlg-2");
    await waitFor(() => expect(http.of("GET", "/api/live/delegations/dlg-2").length).toBeGreaterThan(0));
    expect(within(queued).queryByRole("list")).toBeNull();
  }, 30_000);

  it("keeps windows of a thousand delegations and of a picked one's long trace; the last of each is there once scrolled to", async () => {
    const delegations = Array.from({ length: 1000 }, (_, i) => ({ jobId: "dlg-" + i, state: "completed", workspace: "/src/w" + i }));
    const events = Array.from({ length: 999 }, (_, i) => ({ kind: "call", name: "read_file", text: "f" + i + ".ts" }));
    start({
      "GET /api/live/jobs": { json: { totalJobs: 0, running: [], recent: [] } },
      "GET /api/live/delegations": { json: { delegations } },
      "GET /api/live/delegations/dlg-0": { json: { delegation: delegations[0], trace: { events, modelText: ["All done."] } } },
    });
    const list = await screen.findByRole("list", { name: "Delegated jobs" });
    await userEvent.click(within(list).getByText("dlg-0"));
    expectWindowed(await screen.findByRole("list", { name: "Trace of dlg-0" }), 1000, "All done.");
    expectWindowed(list, 1000, "completed dlg-999no target · /src/w999");
  });

  it("says when there are none, and links to no chat address that is not on this machine", async () => {
    start({
      "GET /api/rez/ui-url": { json: { url: "http://chat.example.test/" } },
      "GET /api/live/jobs": { json: { totalJobs: 0, running: [], recent: [] } },
    });
    expect(await screen.findByText("No delegated jobs yet.")).toBeInTheDocument();
    expect(screen.getByText("Pick a job, or wait for one to start.")).toBeInTheDocument();
    expect(screen.queryByRole("link", { name: "View in chat UI" })).toBeNull();
  });
});
