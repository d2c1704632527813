import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { renderAt } from "../../../test/render";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { expectWindowed } from "../../../test/windowing";
import { RuntimePage } from "./RuntimePage";

const GEMMA = {
  backend: "llama-server",
  entry: {
    id: "gemma/27b:q4",
    model: "gemma-27b",
    displayName: "Gemma 27B",
    endpoint: "http://127.0.0.1:8085/v1",
    options: { ctxSize: 16384 },
    sampling: { temperature: 1 },
  },
  resolvedProfile: { contextLength: 16384, llamaKCacheQuantizationType: "q8_0", flashAttention: true, gpuLayers: 99 },
  admission: { admitted: true, reason: "Partial offload above 32k." },
  lastReceipt: { loadDurationMs: 4200, decodeTps: 41.26, classes: { coding: "pass" } },
  footprintEstimate: { weightsMiB: 16200, kvMiB: 1536, computeMiB: 512.4, vramMiB: 18248, ramMiB: 900, contextLength: 16384 },
  supportMatrix: [
    { optionKey: "ctxSize", supported: true, type: "integer", description: "Context size" },
    { optionKey: "mmap", supported: false, type: "boolean", description: "Memory map", reason: "not on this backend" },
  ],
  validation: { valid: true },
};
const QWEN = { backend: "ollama", entry: { id: "qwen3:32b", model: "qwen3:32b" } };
const TUNING = {
  models: [GEMMA, QWEN],
  resources: {
    vramFreeMiB: 20480,
    vramTotalMiB: 24576,
    ramAvailableMiB: 48000,
    ramTotalMiB: 65536,
    ramFreeMiB: 30000,
    commitAvailableMiB: 90000,
  },
  quantMatrix: [
    {
      path: "/m/g.gguf",
      family: "gemma3",
      parameterSize: "27B",
      model: "gemma-27b",
      architecture: "gemma3",
      quantLabel: "Q4_K_M",
      sizeMiB: 16200,
      cells: [
        { contextLength: 8192, kvCacheType: "f16", admission: "fits", vramMiB: 17000, ramMiB: 800, gpuLayers: 63, totalLayers: 63 },
        {
          contextLength: 65536,
          kvCacheType: "q8_0",
          admission: "partial",
          vramMiB: 24000,
          ramMiB: 4000,
          gpuLayers: 50,
          totalLayers: 63,
          reason: "offload",
        },
      ],
    },
  ],
};
const PRESETS = { profiles: [{ id: "provider_default", label: "Provider default", settings: {} }] };

function routes(extra: Record<string, Answer | Answer[]> = {}): Record<string, Answer | Answer[]> {
  return {
    "GET /api/model-tuning": { json: TUNING },
    "GET /api/model-tuning/servers": {
      json: {
        servers: [
          { backend: "llama-server", endpoint: "http://127.0.0.1:8085", reachable: true, loadedInstances: 1, loadedModels: ["gemma-27b"] },
        ],
      },
    },
    "GET /api/model-tuning/load-activity": { json: { phase: "warming", model: "gemma-27b", percent: 40 } },
    "GET /api/v1/model-lifecycle/queue": {
      json: { lanes: [{ laneId: "gpu0", provider: "llama-server", residentModel: "gemma-27b", queuedJobs: 2 }], jobs: [{}, {}] },
    },
    "GET /api/model-tuning/hot-cache": { json: { enabled: true, totalBytes: 3 * 1_048_576 * 1024, entries: [{}, {}] } },
    "GET /api/model-lifecycle/preferences": { json: { preferredResidentModels: [] } },
    "GET /api/v1/runtime": {
      json: {
        running: [
          { provider: "llama-server", id: "gemma/27b:q4" },
          { provider: "ollama", id: "qwen3:32b" },
        ],
        exclusive: false,
      },
    },
    "GET /api/model-sampling-profiles": { json: PRESETS },
    "GET /api/model-tuning/gemma%2F27b%3Aq4/optimizer": {
      json: {
        available: true,
        evidenceSnapshot: { backend: "llama-server", model: "gemma-27b", decodeTps: 44 },
        changes: { ubatch: { from: null, to: 512 } },
      },
    },
    ...extra,
  };
}

function show(extra?: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow(routes(extra));
  renderAt("/model-tuning", <RuntimePage />);
  return http;
}

describe("the runtime page", () => {
  it("shows what runs, the queue, budgets, servers, profiles, estimate, matrix and editor", async () => {
    show();
    expect(screen.getByRole("status")).toHaveTextContent("Loading model tuning…");
    expect(await screen.findByText(/^Running now: llama-server · gemma\/27b:q4, ollama · qwen3:32b/)).toHaveTextContent(
      "More than one provider is running; Load releases the others first.",
    );
    expect(screen.getByText("llama-server · gpu0")).toBeInTheDocument();
    expect(screen.getByText("gemma-27b · 2 queued")).toBeInTheDocument();
    expect(screen.getByText("2 cached models · 3,072 MiB")).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "GPU memory free" })).toHaveTextContent("20,480 MiBof 24,576 MiB");
    expect(screen.getByRole("group", { name: "Local profiles" })).toHaveTextContent("2");
    expect(screen.getByText("Load activity: warming · gemma-27b · 40%")).toBeInTheDocument();
    const table = screen.getByRole("table", { name: "Model profile catalog" });
    const row = within(table).getByRole("button", { name: "Gemma 27B" }).closest("tr")!;
    expect(row).toHaveAttribute("aria-selected", "true");
    expect(row).toHaveTextContent("resident");
    expect(row).toHaveTextContent("16384 / q8_0");
    expect(row).toHaveTextContent("on / 99 / auto");
    expect(row).toHaveTextContent("4s41.3 tok/s");
    expect(row).toHaveTextContent("coding pass");
    expect(screen.getByText("Partial offload above 32k.")).toBeInTheDocument();
    expect(screen.getByText("F16 · fits")).toHaveAttribute("title", "17000 MiB VRAM · 800 MiB RAM · 63/63 GPU layers");
    expect(screen.getByText("Q8 · partial")).toHaveAttribute("title", "24000 MiB VRAM · 4000 MiB RAM · 50/63 GPU layers · offload");
    expect(await screen.findByText("ubatch: default → 512")).toBeInTheDocument();
    expect(screen.getByRole("spinbutton", { name: "ctxSize" })).toHaveValue(16384);
    expect(screen.queryByRole("checkbox", { name: "mmap" })).toBeNull();
  });

  it("keeps windows of a thousand profiles and a thousand quant artifacts; the last of each is there once scrolled to, and selects", async () => {
    const models = [
      GEMMA,
      ...Array.from({ length: 999 }, (_, i) => ({ backend: "ollama", entry: { id: "qwen3:" + i, model: "qwen3-" + i } })),
    ];
    const quantMatrix = Array.from({ length: 1000 }, (_, i) => ({
      path: "/m/" + i + ".gguf",
      family: "qwen3",
      parameterSize: i + "B",
      model: "qwen3-" + i,
      cells: [],
    }));
    show({ "GET /api/model-tuning": { json: { ...TUNING, models, quantMatrix } } });
    const table = await screen.findByRole("table", { name: "Model profile catalog" });
    expectWindowed(table, 1000, /^qwen3-998quantization unknown · qwen3:998/);
    const last = within(table).getByRole("button", { name: "qwen3-998" }).closest("tr")!;
    expect(last).toHaveAttribute("aria-selected", "false");
    await userEvent.click(within(last).getByRole("button", { name: "qwen3-998" }));
    expect(within(table).getByRole("button", { name: "qwen3-998" }).closest("tr")).toHaveAttribute("aria-selected", "true");
    expectWindowed(screen.getByRole("table", { name: "Quant matrix" }), 1000, /^qwen3 · 999Bqwen3-999/);
  });

  it("replaces the page when the tuning reply fails", async () => {
    show({ "GET /api/model-tuning": { status: 500, json: { error: "resolver down" } } });
    expect(await screen.findByRole("alert")).toHaveTextContent("resolver down");
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("keeps the tuned copy's save off for the profile's own id, and saves a copy and selects it", async () => {
    const tuned = { ...GEMMA, entry: { ...GEMMA.entry, id: "gemma-fast", displayName: "Gemma fast" } };
    const http = show({
      "GET /api/model-tuning": [{ json: TUNING }, { json: { ...TUNING, models: [GEMMA, QWEN, tuned] } }],
      "POST /api/model-tuning/gemma%2F27b%3Aq4/profile": { json: { model: { id: "gemma-fast" } } },
      "GET /api/model-tuning/gemma-fast/optimizer": { json: { available: false, reason: "No benchmark evidence yet." } },
    });
    const save = await screen.findByRole("button", { name: "Save new model profile with this assignment" });
    const newId = screen.getByRole("textbox", { name: "New Model profile ID" });
    expect(newId).toHaveValue("gemma/27b:q4-tuned");
    expect(save).toBeEnabled();
    await userEvent.clear(newId);
    await userEvent.type(newId, "gemma/27b:q4");
    expect(save).toBeDisabled();
    expect(screen.getByRole("button", { name: "Save optimizer candidate as provisional copy" })).toBeDisabled();
    await userEvent.clear(newId);
    await userEvent.type(newId, "gemma-fast");
    await userEvent.clear(screen.getByRole("spinbutton", { name: "temperature" }));
    await userEvent.type(screen.getByRole("spinbutton", { name: "topK" }), "40");
    await userEvent.click(save);
    expect(
      await screen.findByText("Saved new Model profile “gemma-fast” with runtime settings and the coding_bugfix inference assignment."),
    ).toBeInTheDocument();
    const body = http.of("POST", "/api/model-tuning/gemma%2F27b%3Aq4/profile")[0]!.body as Record<string, unknown>;
    expect(body).toMatchObject({
      saveAs: "gemma-fast",
      samplingProfileId: "provider_default",
      taskPresets: { coding_bugfix: { topK: 40 } },
      sampling: { temperature: 1 },
    });
    await waitFor(() => expect(screen.getByRole("button", { name: "Gemma fast" }).closest("tr")).toHaveAttribute("aria-selected", "true"));
    expect(await screen.findByText("No benchmark evidence yet.")).toBeInTheDocument();
  });

  it("reports runtime actions: released models, a verify that finds nothing, a smoke receipt and validation errors", async () => {
    show({
      "POST /api/v1/models/gemma%2F27b%3Aq4/start": { json: { evicted: ["qwen3:32b"] } },
      "POST /api/model-tuning/gemma%2F27b%3Aq4/verify": { json: { verified: false } },
      "POST /api/model-tuning/gemma%2F27b%3Aq4/benchmark": {
        json: {
          decodeTps: 38.04,
          throughputSource: "provider",
          completionTokens: 128,
          inferenceDurationMs: 3400,
          persistenceId: "smoke-7",
        },
      },
      "POST /api/model-tuning/gemma%2F27b%3Aq4/validate": { json: { valid: false, errors: ["ctxSize too large", "mlock unsupported"] } },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Load" }));
    expect(await screen.findByText("Load request completed for gemma-27b.")).toBeInTheDocument();
    expect(screen.getByText("(released: qwen3:32b)")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Verify" })).toBeEnabled());
    await userEvent.click(screen.getByRole("button", { name: "Verify" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Verification did not find gemma-27b resident.");
    await waitFor(() => expect(screen.getByRole("button", { name: "Smoke benchmark" })).toBeEnabled());
    await userEvent.click(screen.getByRole("button", { name: "Smoke benchmark" }));
    expect(await screen.findByText("Smoke benchmark completed for gemma-27b; result is provisional at 38.0 tok/s.")).toBeInTheDocument();
    expect(screen.getByText("38.0 tok/s · provider reported · 128 tokens · 3.4s")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Validate runtime settings" })).toBeEnabled());
    await userEvent.click(screen.getByRole("button", { name: "Validate runtime settings" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("ctxSize too large; mlock unsupported");
  });

  it("saves residency priorities in click order, each built on the one before", async () => {
    const releases: (() => void)[] = [];
    const http = show({
      "POST /api/model-lifecycle/preferences": () =>
        new Promise<Response>((resolve) => releases.push(() => resolve(jsonResponse(200, {})))),
    });
    await userEvent.click(await screen.findByRole("checkbox", { name: "Keep priority: gemma-27b" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Keep priority: gemma-27b" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Keep priority: gemma-27b" }));
    // Only the first is on the wire until it answers.
    await waitFor(() => expect(http.of("POST", "/api/model-lifecycle/preferences")).toHaveLength(1));
    for (let sent = 1; sent <= 3; sent++) {
      await waitFor(() => expect(releases).toHaveLength(sent));
      releases[sent - 1]!();
    }
    expect(await screen.findByText("Residency priorities saved.")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-lifecycle/preferences").map((r) => r.body)).toEqual([
      { preferredResidentModels: ["gemma-27b"] },
      { preferredResidentModels: [] },
      { preferredResidentModels: ["gemma-27b"] },
    ]);
    expect(screen.getByRole("checkbox", { name: "Keep priority: gemma-27b" })).toBeChecked();
  });
});
