import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { serveOnWindow, type Answer } from "../../../test/http";
import { RuntimeBlock } from "./RuntimeBlock";

// Taken before any test fakes the timers: one turn of the real event loop.
const realSetTimeout = globalThis.setTimeout;
const realTurn = () => new Promise((resolve) => realSetTimeout(resolve, 0));
afterEach(() => {
  vi.useRealTimers();
});

const MiB = 1024 * 1024;
const GiB = 1024 * MiB;

const NOTHING = { installed: [] };
const READY = {
  active: {
    id: "b5000-cuda12",
    origin: "managed",
    llamaCppBuild: "b5000",
    backend: "cuda12",
    executablePath: "/data/runtimes/b5000-cuda12/llama-server",
  },
  previousId: "b4900-cuda12",
  installed: [{ id: "b5000-cuda12" }, { id: "b4900-cuda12" }, { id: "b4800-cpu" }],
};
const PLAN = {
  selection: { primary: { id: "b5000-cuda12", backend: "cuda12" }, reason: "Found an NVIDIA GPU with driver 560" },
  choices: [
    { id: "b5000-cuda12", backend: "cuda12", llamaCppBuild: "b5000", archives: [{ sizeBytes: 300 * MiB }, { sizeBytes: 200 * MiB }] },
    { id: "b5000-vulkan", backend: "vulkan", llamaCppBuild: "b5000", archives: [{ sizeBytes: 40 * MiB }] },
  ],
  compatibility: { diskVerdict: "fits", verdict: "wont-fit", disk: { freeBytes: 200 * GiB } },
  target: { path: "/data/runtimes", label: "Main drive", freeBytes: 200 * GiB, usable: true },
  existing: {},
  downloadBytes: 500 * MiB,
  installedBytes: 1.5 * GiB,
  manifest: { warning: "The release list is three days old." },
};
const running = (phase: string, progress: Record<string, unknown> = {}) => ({
  installed: [],
  job: { state: "running", progress: { phase, ...progress } },
});

function show(routes: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow(routes);
  const view = render(
    <QueryClientProvider client={createQueryClient()}>
      <RuntimeBlock />
    </QueryClientProvider>,
  );
  return { http, view };
}

async function openReview(plan: unknown, extra: Record<string, Answer | Answer[]> = {}) {
  const result = show({ "GET /api/runtime/status": { json: NOTHING }, "POST /api/runtime/plan": { json: plan }, ...extra });
  const setUp = await screen.findByRole("button", { name: "Set up local AI" });
  expect(
    screen.getByText(/^Corvane runs coding agents on your own computer\. To do that it needs a small local AI runtime\./),
  ).toBeInTheDocument();
  await userEvent.click(setUp);
  return { ...result, review: await screen.findByRole("dialog", { name: "Review local AI setup" }) };
}

describe("the local AI runtime", () => {
  it("reviews the plan for this computer and installs the build the user picked", async () => {
    const { http, review } = await openReview(PLAN, {
      "GET /api/runtime/status": [
        { json: NOTHING },
        { json: running("downloading", { downloadedBytes: 256 * MiB, totalBytes: 512 * MiB }) },
      ],
      "POST /api/runtime/install": { json: { ok: true } },
    });
    expect(http.of("POST", "/api/runtime/plan")[0]!.body).toEqual({});
    const texts = [
      "Best match for your computer: NVIDIA CUDA 12. Found an NVIDIA GPU with driver 560.",
      "Download 500 MiB; needs about 1.5 GiB on disk once unpacked (200.0 GiB free).",
      "Installs to /data/runtimes (Main drive, 200.0 GiB free).",
      "Disk check: enough space.",
      "The release list is three days old.",
      "llama.cpp is MIT licensed. This software contains source code provided by NVIDIA Corporation (CUDA runtime libraries). Models are chosen and downloaded separately, with their own licences. After the runtime is ready, configure llama-server models below.",
    ];
    for (const text of texts) expect(within(review).getByText(text)).toBeInTheDocument();
    const versions = within(review).getByRole("radiogroup", { name: "Advanced: choose a different version" });
    expect(within(versions).getByRole("radio", { name: "NVIDIA CUDA 12 · build b5000 · 500 MiB" })).toBeChecked();
    await userEvent.click(within(versions).getByRole("radio", { name: "Vulkan (any GPU) · build b5000 · 40 MiB" }));
    expect(
      within(review).getByText("Best match for your computer: Vulkan (any GPU). Found an NVIDIA GPU with driver 560."),
    ).toBeInTheDocument();

    await userEvent.click(within(review).getByRole("button", { name: "Download and install" }));
    expect(await screen.findByText("Downloading the local AI runtime…")).toBeInTheDocument();
    expect(http.of("POST", "/api/runtime/install")[0]!.body).toEqual({ preferBuildId: "b5000-vulkan" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(
      screen.getByText("50% · 256 MiB of 512 MiB. You can keep working; closing the app resumes where it stopped."),
    ).toBeInTheDocument();
  });

  it("keeps Download and install off when the build cannot be installed, and says why", async () => {
    const cases: [string, unknown, string][] = [
      ["wont-fit", { ...PLAN, compatibility: { verdict: "wont-fit" } }, "Disk check: not enough space."],
      [
        "unusable target",
        { ...PLAN, target: { path: "/mnt/usb", label: "USB drive", usable: false } },
        "Installs to /mnt/usb (USB drive). It can't be used right now: unavailable. Choose another location in Settings > Storage.",
      ],
      [
        "no build",
        { ...PLAN, selection: { reason: "" }, choices: [], compatibility: {} },
        "No runtime is published for this computer yet.",
      ],
    ];
    for (const [name, plan, text] of cases) {
      const { review } = await openReview(plan);
      expect(within(review).getByText(text), name).toBeInTheDocument();
      expect(within(review).getByRole("button", { name: "Download and install" }), name).toBeDisabled();
      cleanup();
    }
    const { review } = await openReview({ ...PLAN, compatibility: {} });
    expect(within(review).getByText("Disk check: could not be checked.")).toBeInTheDocument();
    expect(within(review).getByRole("button", { name: "Download and install" })).toBeEnabled();
    await userEvent.click(within(review).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("polls with one timer while the install runs, and stops when it ends and when the section goes", async () => {
    // The clock moves only when this test moves it, so every count below is exact.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    // Answered replies reach the screen through turns of the real event loop and the query
    // cache's own short timers; `see` takes such turns (1 ms of clock each) until a text shows.
    const see = async (text: string) => {
      for (let round = 0; round < 200 && screen.queryByText(text) === null; round++) {
        await act(async () => {
          await vi.advanceTimersByTimeAsync(1);
          await realTurn();
        });
      }
      expect(screen.getByText(text)).toBeInTheDocument();
    };
    const { http, view } = show({
      "GET /api/runtime/status": [
        { json: running("downloading", { archive: "llama-b5000-bin-cuda12.zip" }) },
        { json: running("extracting") },
        { json: READY },
      ],
    });
    const reads = () => http.of("GET", "/api/runtime/status").length;
    await see("Downloading the local AI runtime (llama-b5000-bin-cuda12.zip)…");
    // No total yet: nothing to show but 0% and the smallest size.
    expect(screen.getByText("0% · 1 KiB of 1 KiB. You can keep working; closing the app resumes where it stopped.")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Downloading the local AI runtime (llama-b5000-bin-cuda12.zip)…" })).toHaveAttribute(
      "value",
      "0",
    );
    expect(reads()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await see("Unpacking the local AI runtime…");
    expect(reads()).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await see("Local AI is ready. llama.cpp build b5000 (NVIDIA CUDA 12).");
    expect(reads()).toBe(3);
    expect(screen.getByText("/data/runtimes/b5000-cuda12/llama-server")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(reads()).toBe(3);
    view.unmount();

    // An install and a move at once still read the status once a second.
    const both = show({ "GET /api/runtime/status": { json: { ...running("checking"), moveJob: { state: "running" } } } });
    await see("Checking it works the local AI runtime…");
    for (let second = 0; second < 3; second++) {
      await act(() => vi.advanceTimersByTimeAsync(1000));
      await see("Checking it works the local AI runtime…");
    }
    expect(both.http.of("GET", "/api/runtime/status")).toHaveLength(4);
    both.view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(both.http.of("GET", "/api/runtime/status")).toHaveLength(4);
  });

  it("cancels a running install, then offers to resume a failed one with its attempts", async () => {
    const { http } = show({
      "GET /api/runtime/status": [
        { json: running("downloading", { downloadedBytes: 10 * MiB, totalBytes: 20 * MiB }) },
        { json: { installed: [], job: { state: "cancelled" } } },
        {
          json: {
            installed: [],
            job: {
              state: "failed",
              error: "Every build failed its check.",
              attempts: [
                { buildId: "b5000-cuda12", detail: "exit code 3" },
                { buildId: "b5000-vulkan", detail: "no device" },
              ],
            },
          },
        },
      ],
      "POST /api/runtime/install/cancel": { json: { ok: true } },
      "POST /api/runtime/plan": {
        status: 409,
        json: { error: "A llama-server is already running here.", existing: { executablePath: "/usr/local/bin/llama-server" } },
      },
      "POST /api/runtime/use-existing": { json: { ok: true } },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(await screen.findByText("Install cancelled. Run it again to resume.")).toBeInTheDocument();
    expect(http.of("POST", "/api/runtime/install/cancel")[0]!.body).toEqual({});
    expect(await screen.findByText("The install was cancelled.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Try again (resumes the download)" }));
    const refused = await screen.findByRole("alert");
    expect(refused).toHaveTextContent("A llama-server is already running here.");
    await userEvent.click(within(refused).getByRole("button", { name: "Use the llama-server found at /usr/local/bin/llama-server" }));
    expect(await screen.findByText("Using your existing llama-server.")).toBeInTheDocument();
    expect(http.of("POST", "/api/runtime/use-existing")[0]!.body).toEqual({ path: "/usr/local/bin/llama-server" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(await screen.findByText("The runtime could not be installed. Every build failed its check.")).toBeInTheDocument();
    expect(screen.getByText("b5000-cuda12: exit code 3")).toBeInTheDocument();
    expect(screen.getByText("b5000-vulkan: no device")).toBeInTheDocument();
  });

  it("removes an installed runtime only after its exact id is typed, rolls back, and uses the user's own server", async () => {
    const { http } = show({
      "GET /api/runtime/status": { json: READY },
      "POST /api/runtime/remove": { json: { ok: true } },
      "POST /api/runtime/rollback": { status: 409, json: { error: "The previous runtime is gone." } },
      "POST /api/runtime/use-existing": { json: { ok: true } },
    });
    const list = await screen.findByRole("list", { name: "Installed runtimes" });
    const items = within(list).getAllByRole("listitem");
    expect(items.map((item) => item.textContent)).toEqual(["b5000-cuda12 active", "b4900-cuda12 rollback target", "b4800-cpu Remove…"]);
    await userEvent.click(within(items[2]!).getByRole("button", { name: "Remove…" }));
    const typed = screen.getByRole("textbox", { name: "Type b4800-cpu to confirm" });
    const remove = screen.getByRole("button", { name: "Remove" });
    await userEvent.type(typed, "B4800-CPU");
    expect(remove).toBeDisabled();
    await userEvent.clear(typed);
    await userEvent.type(typed, "b4800-cpu");
    await userEvent.click(remove);
    expect(await screen.findByText("Removed b4800-cpu.")).toBeInTheDocument();
    expect(http.of("POST", "/api/runtime/remove")[0]!.body).toEqual({ id: "b4800-cpu", confirm: "b4800-cpu" });
    expect(screen.queryByRole("textbox", { name: "Type b4800-cpu to confirm" })).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Roll back to the previous runtime (b4900-cuda12)" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The previous runtime is gone.");

    const use = screen.getByRole("button", { name: "Use it" });
    expect(use).toBeDisabled();
    await userEvent.type(screen.getByRole("textbox", { name: "Use my own llama-server" }), " /opt/llama/llama-server ");
    await userEvent.click(use);
    expect(await screen.findByText("Using your llama-server.")).toBeInTheDocument();
    expect(http.of("POST", "/api/runtime/use-existing")[0]!.body).toEqual({ path: "/opt/llama/llama-server" });
    expect(screen.getByRole("button", { name: "Check for a different version" })).toBeEnabled();
  });

  it("shows a failed status read in its box and keeps the last good state", async () => {
    show({
      "GET /api/runtime/status": [{ json: { ...READY, active: { ...READY.active, origin: "external" } } }, { status: 503, json: {} }],
      "POST /api/runtime/use-existing": { status: 400, json: {} },
    });
    expect(await screen.findByText("Local AI is ready. Using your own llama-server.")).toBeInTheDocument();
    await userEvent.type(screen.getByRole("textbox", { name: "Use my own llama-server" }), "/x");
    await userEvent.click(screen.getByRole("button", { name: "Use it" }));
    expect(await screen.findByText("HTTP 400")).toBeInTheDocument();
    expect(await screen.findByText("HTTP 503")).toBeInTheDocument();
    expect(screen.getByText("Local AI is ready. Using your own llama-server.")).toBeInTheDocument();
  });

  it("fails the load with what was wrong when the status or the plan is not in its form", async () => {
    show({ "GET /api/runtime/status": { json: ["b5000-cuda12"] } });
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not read the runtime status. (the reply is not an object)");
    cleanup();

    show({ "GET /api/runtime/status": { json: NOTHING }, "POST /api/runtime/plan": { json: ["b5000-cuda12"] } });
    await userEvent.click(await screen.findByRole("button", { name: "Set up local AI" }));
    expect(await screen.findByText("Could not plan the install. (the reply is not an object)")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
