import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { jsonResponse, serveOnWindow, type Answer, type RecordedRequest } from "../../../test/http";
import { GpuPlacementSection } from "./GpuPlacementSection";

const AT = "2026-11-28T16:42:00.000Z";
const PLACEMENT = {
  settings: {
    strategy: "single-card",
    preferredLanes: [],
    measureSpeed: "off",
    maxLoadedModels: 8,
    perModel: { "gemma/27b": { strategy: "spread", preferredLanes: ["gpu0"] } },
  },
  strategies: [
    { id: "single-card", description: "One card, the fastest with room." },
    { id: "spread", description: "Split across cards." },
  ],
  measureSpeedModes: [
    { id: "off", description: "Never measure." },
    { id: "weekly", description: "Measure once a week." },
  ],
  lanes: [{ laneId: "gpu0", name: "RTX 4090" }, { laneId: "gpu1" }],
  history: [
    { at: "2026-10-01T08:00:00.000Z", by: "installer" },
    { at: AT, by: "settings-page" },
  ],
};
const CATALOG = {
  models: [
    { id: "gemma/27b", displayName: "Gemma 3 27B", provider: "llama-server", modelType: "llm" },
    { id: "qwen-coder", model: "qwen3-coder", provider: "llama-server", modelType: "llm" },
    { id: "embed", model: "embed", provider: "llama-server", modelType: "embeddings" },
    { id: "qwen3:32b", model: "qwen3:32b", provider: "ollama", modelType: "llm" },
  ],
};

/** PUT answers the placement with the patch merged, as the local API does. */
function merge(request: RecordedRequest): Response {
  const patch = (request.body as { patch: Record<string, unknown> }).patch;
  const perModel: Record<string, unknown> = { ...PLACEMENT.settings.perModel };
  for (const [id, entry] of Object.entries((patch.perModel ?? {}) as Record<string, unknown>)) {
    if (entry === null) delete perModel[id];
    else perModel[id] = entry;
  }
  return jsonResponse(200, { ...PLACEMENT, settings: { ...PLACEMENT.settings, ...patch, perModel } });
}

function show(extra: Record<string, Answer | Answer[]> = {}) {
  const http = serveOnWindow({
    "GET /api/gpu-placement": { json: PLACEMENT },
    "GET /api/models/catalog": { json: CATALOG },
    "PUT /api/gpu-placement": merge,
    ...extra,
  });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <GpuPlacementSection />
    </QueryClientProvider>,
  );
  return http;
}

const puts = (http: ReturnType<typeof serveOnWindow>) => http.of("PUT", "/api/gpu-placement").map((request) => request.body);

describe("the GPU placement section", () => {
  it("saves only what changed, and says so when nothing did", async () => {
    const http = show();
    const user = userEvent.setup();
    expect(screen.getByRole("status")).toHaveTextContent("Loading GPU placement…");
    expect(await screen.findByText("One card, the fastest with room.")).toBeInTheDocument();
    expect(screen.getByText("Last change " + new Date(AT).toLocaleString() + " by settings-page.")).toBeInTheDocument();
    const save = screen.getByRole("button", { name: "Save" });
    await user.click(save);
    expect(await screen.findByText("Nothing changed.")).toBeInTheDocument();

    // Back to the stored choices: still nothing.
    await user.selectOptions(screen.getByRole("combobox", { name: "Placement strategy" }), "spread");
    expect(screen.getByText("Split across cards.")).toBeInTheDocument();
    await user.selectOptions(screen.getByRole("combobox", { name: "Placement strategy" }), "single-card");
    await user.click(save);
    expect(puts(http)).toEqual([]);

    const count = screen.getByRole("spinbutton", { name: "Max models loaded at once" });
    await user.clear(count);
    await user.type(count, "65");
    await user.click(save);
    expect(await screen.findByRole("alert")).toHaveTextContent("Max models loaded at once must be a whole number from 1 to 64.");
    await user.clear(count);
    await user.type(count, "4");
    await user.selectOptions(screen.getByRole("combobox", { name: "Preferred card" }), "RTX 4090 (gpu0)");
    await user.click(save);
    expect(await screen.findByText("Saved. It applies to the next model load.")).toBeInTheDocument();
    expect(puts(http)).toEqual([{ patch: { preferredLanes: ["gpu0"], maxLoadedModels: 4 }, by: "settings-page" }]);
    await user.selectOptions(screen.getByRole("combobox", { name: "Preferred card" }), "Automatic (faster card first)");
    await user.click(save);
    await waitFor(() => expect(puts(http)).toHaveLength(2));
    expect(puts(http)[1]).toEqual({ patch: { preferredLanes: null }, by: "settings-page" });
  });

  it("measures only when the stored mode allows it", async () => {
    const measured = { measured: [{ laneId: "gpu0", tokPerSec: 71.26 }], skipped: [{ laneId: null, reason: "no dedicated memory" }] };
    const http = show({ "POST /api/gpu-placement/bench": { json: measured } });
    const user = userEvent.setup();
    const measure = await screen.findByRole("button", { name: "Measure card speed now" });
    // The selector shows another mode, but "off" is what is stored.
    await user.selectOptions(screen.getByRole("combobox", { name: "Measure card speed" }), "weekly");
    expect(measure).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Saved. It applies to the next model load.");
    expect(measure).toBeEnabled();
    await user.click(measure);
    const results = await screen.findByRole("list", { name: "Card speed" });
    expect(
      within(results)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["gpu0: 71.3 tok/s", "all: skipped, no dedicated memory"]);
    expect(http.of("POST", "/api/gpu-placement/bench").map((request) => request.init?.body)).toEqual(["{}"]);
  });

  it("lists, removes and adds per-model overrides", async () => {
    const http = show();
    const user = userEvent.setup();
    const overrides = await screen.findByRole("list", { name: "Per-model overrides" });
    expect(overrides).toHaveTextContent("Gemma 3 27Bspread, prefers gpu0");
    const chooser = screen.getByRole("combobox", { name: "Choose a model" });
    expect(
      within(chooser)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["Choose a model", "qwen3-coder"]);
    const add = screen.getByRole("button", { name: "Add override" });
    await user.selectOptions(chooser, "qwen-coder");
    expect(add).toBeDisabled();
    await user.selectOptions(screen.getByRole("combobox", { name: "Override card" }), "gpu1");
    await user.click(add);
    expect(await screen.findByText("Override saved. It applies to the next load of that model.")).toBeInTheDocument();
    expect(chooser).toHaveValue("");

    await user.click(screen.getByRole("button", { name: "Remove override for Gemma 3 27B" }));
    expect(await screen.findByText("Override removed.")).toBeInTheDocument();
    expect(puts(http)).toEqual([
      { patch: { perModel: { "qwen-coder": { preferredLanes: ["gpu1"] } } }, by: "settings-page" },
      { patch: { perModel: { "gemma/27b": null } }, by: "settings-page" },
    ]);
  });

  it("has nothing to place without a card, and shows the reply's error when the load fails", async () => {
    show({
      "GET /api/gpu-placement": {
        json: { ...PLACEMENT, lanes: [], settings: { ...PLACEMENT.settings, measureSpeed: "weekly", perModel: {} } },
      },
    });
    expect(await screen.findByText("No GPU was found on this computer, so there is nothing to place or measure.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Measure card speed now" })).toBeDisabled();
    expect(screen.queryByRole("combobox", { name: "Preferred card" })).not.toBeInTheDocument();
    expect(screen.getByText("No per-model overrides: every model follows the settings above.")).toBeInTheDocument();
  });

  it("fails to load on a reply without settings", async () => {
    show({ "GET /api/gpu-placement": { json: { lanes: [] } } });
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load the GPU placement settings.");
  });
});
