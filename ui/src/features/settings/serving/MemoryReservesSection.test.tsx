import { QueryClientProvider, notifyManager } from "@tanstack/react-query";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { MemoryReservesSection } from "./MemoryReservesSection";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  notifyManager.setScheduler((callback) => setTimeout(callback, 0));
});

const GUARDRAIL = {
  policy: { vramReserveMiB: 1024, vramReserveMiBByLane: { gpu1: 900 }, ramReserveMiB: 4096, maxCpuLayerFraction: 0.125, mode: "enforce" },
  gpuLanes: [
    { laneId: "gpu0", name: "RTX 4090", vramReserveMiB: 768, vramTotalMiB: 24564, vramFreeMiB: 20310 },
    { laneId: "gpu1", vramReserveMiB: 512, vramTotalMiB: 12288 },
  ],
  hardware: {
    gpu: "NVIDIA GeForce RTX 4090",
    vramTotalMiB: 36852,
    vramInUseMiB: 4254,
    vramFreeMiB: 32598,
    ramFreeMiB: 41210,
    ramTotalMiB: 65374,
  },
  recommended: {
    vramReserveMiB: 1536,
    vramReason: "The desktop uses about 800 MiB.",
    ramReserveMiB: 6144,
    ramReason: "Windows needs room.",
  },
};
const CATALOG = {
  models: [
    { id: "gemma/27b", model: "gemma-3-27b", provider: "llama-server", modelType: "llm" },
    { id: "nomic", model: "nomic-embed-text", provider: "ollama", modelType: "embedding" },
    { id: "qwen3:32b", model: "qwen3:32b", provider: "ollama", modelType: "llm" },
  ],
};

const STORED_PREVIEW = {
  current: { admitted: true, vramHeadroomMiB: 9000 },
  proposed: { admitted: true, vramMiB: 21760, vramHeadroomMiB: 9000 },
};

function show(extra: Record<string, Answer | Answer[]> = {}) {
  const http = serveOnWindow({ "GET /api/memory-guardrail": { json: GUARDRAIL }, "GET /api/models/catalog": { json: CATALOG }, ...extra });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryReservesSection />
    </QueryClientProvider>,
  );
  return http;
}

const field = (name: string) => screen.getByRole("textbox", { name });
const save = () => screen.getByRole("button", { name: "Save reserves" });
const ACK = "I understand a VRAM reserve under 64 MiB can take the display's memory and crash other apps.";

async function retype(user: ReturnType<typeof userEvent.setup>, name: string, text: string) {
  await user.clear(field(name));
  if (text !== "") await user.type(field(name), text);
}

describe("the memory reserves section", () => {
  it("starts with nothing to save, and sends only the fields the user changed", async () => {
    const saved = { ...GUARDRAIL, policy: { ...GUARDRAIL.policy, vramReserveMiBByLane: { gpu1: 900, gpu0: 800 } } };
    const http = show({ "PUT /api/memory-guardrail": { json: saved } });
    const user = userEvent.setup();
    expect(screen.getByRole("status")).toHaveTextContent("Loading memory reserves…");
    expect(
      await screen.findByText(
        "NVIDIA GeForce RTX 4090 · 36,852 MiB total · 4,254 MiB in use now · 32,598 MiB free · RAM 41,210 MiB free of 65,374 MiB",
      ),
    ).toBeInTheDocument();
    expect(screen.getByText("gpu0 · 24,564 MiB total · 20,310 MiB free now.")).toBeInTheDocument();
    expect(screen.getByText("gpu1 · 12,288 MiB total.")).toBeInTheDocument();
    expect(
      screen.getByText(
        "The desktop uses about 800 MiB. Recommended: 1,536 MiB. Lower risks the display or other apps losing memory, or a load failing late.",
      ),
    ).toBeInTheDocument();
    // A card shows its stored entry, else its own reserve; the CPU share is rounded.
    expect(
      [field("RTX 4090 reserve (MiB)"), field("gpu1 reserve (MiB)"), field("Most layers allowed on the CPU (%)")].map(
        (input) => (input as HTMLInputElement).value,
      ),
    ).toEqual(["768", "900", "13"]);
    expect(save()).toBeDisabled();

    // The stored values typed back make no change.
    for (const [name, text] of [
      ["RTX 4090 reserve (MiB)", "800"],
      ["RTX 4090 reserve (MiB)", "768"],
      ["VRAM reserve (MiB)", "2048"],
      ["VRAM reserve (MiB)", "1024.0"],
      ["Most layers allowed on the CPU (%)", "13"],
    ] as const) {
      await retype(user, name, text);
    }
    expect(save()).toBeDisabled();

    await retype(user, "RAM reserve (MiB)", "4k");
    expect(screen.getByRole("alert")).toHaveTextContent("RAM reserve (MiB) must be a number.");
    expect(save()).toBeDisabled();
    await retype(user, "RAM reserve (MiB)", "4096");

    await retype(user, "RTX 4090 reserve (MiB)", "800");
    await user.click(save());
    expect(await screen.findByText("Memory reserves saved.")).toBeInTheDocument();
    expect(http.of("PUT", "/api/memory-guardrail").map((request) => request.body)).toEqual([
      { patch: { vramReserveMiBByLane: { gpu1: 900, gpu0: 800 } } },
    ]);
    // The form is the stored one again: nothing left to save.
    expect(save()).toBeDisabled();
    await retype(user, "gpu1 reserve (MiB)", "");
    await retype(user, "Most layers allowed on the CPU (%)", "20");
    await user.selectOptions(screen.getByRole("combobox", { name: "When a load does not fit" }), "warn");
    await user.click(save());
    await waitFor(() => expect(http.of("PUT", "/api/memory-guardrail")).toHaveLength(2));
    expect(http.of("PUT", "/api/memory-guardrail")[1]!.body).toEqual({
      patch: { vramReserveMiBByLane: { gpu0: 800 }, maxCpuLayerFraction: 0.2, mode: "warn" },
    });
  });

  it("asks for the acknowledgement below 64 MiB, fills the recommendation and resets to the defaults", async () => {
    const http = show({
      "PUT /api/memory-guardrail": [
        { status: 409, json: { error: "the reserve is too low" } },
        { json: GUARDRAIL },
        () => Promise.reject(new TypeError("Failed to fetch")),
        { json: GUARDRAIL },
      ],
    });
    const user = userEvent.setup();
    await screen.findByText(/NVIDIA GeForce RTX 4090 ·/);
    await retype(user, "VRAM reserve (MiB)", "32");
    expect(screen.getByRole("checkbox", { name: ACK })).not.toBeChecked();
    expect(save()).toBeDisabled();
    await retype(user, "VRAM reserve (MiB)", "");
    expect(screen.queryByRole("checkbox", { name: ACK })).not.toBeInTheDocument();
    await retype(user, "gpu1 reserve (MiB)", "16");
    await user.click(screen.getByRole("checkbox", { name: ACK }));
    await user.click(save());
    expect(await screen.findByRole("alert")).toHaveTextContent("the reserve is too low");
    await user.click(save());
    expect(await screen.findByText("Memory reserves saved.")).toBeInTheDocument();
    expect(http.of("PUT", "/api/memory-guardrail").map((request) => request.body)).toEqual([
      { patch: { vramReserveMiBByLane: { gpu1: 16 } }, acknowledgeLowReserve: true },
      { patch: { vramReserveMiBByLane: { gpu1: 16 } }, acknowledgeLowReserve: true },
    ]);
    expect(screen.queryByRole("checkbox", { name: ACK })).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Use recommended" }));
    expect([field("VRAM reserve (MiB)"), field("RAM reserve (MiB)")].map((input) => (input as HTMLInputElement).value)).toEqual([
      "1536",
      "6144",
    ]);
    expect(http.of("PUT", "/api/memory-guardrail")).toHaveLength(2);

    await user.click(screen.getByRole("button", { name: "Reset to defaults" }));
    // No answer at all: the operation's own sentence.
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save the reserves.");
    await user.click(screen.getByRole("button", { name: "Reset to defaults" }));
    expect(await screen.findByText("Reserves reset to Corvane defaults.")).toBeInTheDocument();
    const reset = {
      mode: null,
      vramReserveMiB: null,
      vramReserveMiBByLane: null,
      ramReserveMiB: null,
      maxCpuLayerFraction: null,
      cudaOverheadMiB: null,
    };
    expect(
      http
        .of("PUT", "/api/memory-guardrail")
        .slice(2)
        .map((request) => request.body),
    ).toEqual([{ patch: reset }, { patch: reset }]);
  });

  it("previews 300 ms after the last change, and a late reply never replaces a newer one", async () => {
    // Only the clock of timeouts is the test's; Testing Library moves it while it waits.
    notifyManager.setScheduler((callback) => queueMicrotask(callback));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.stubGlobal("jest", { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
    let answerFirst: (response: Response) => void = () => undefined;
    const first = new Promise<Response>((resolve) => (answerFirst = resolve));
    const http = show({
      "POST /api/memory-guardrail/preview": [
        () => first,
        () =>
          jsonResponse(200, {
            current: { admitted: true, vramHeadroomMiB: 5000 },
            proposed: { admitted: false, vramMiB: 21760, reason: "needs about 21760 MiB but only 20000 MiB are free above the reserve" },
          }),
        { json: STORED_PREVIEW },
      ],
    });
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    await screen.findByText(/NVIDIA GeForce RTX 4090 ·/);
    const chooser = screen.getByRole("combobox", { name: "Preview with model" });
    expect(Array.from((chooser as HTMLSelectElement).options).map((option) => option.textContent)).toEqual([
      "Choose a model to see what these reserves do",
      "llama-server · gemma-3-27b",
      "Ollama · qwen3:32b",
    ]);
    await user.selectOptions(chooser, "gemma/27b");
    const previews = () => http.of("POST", "/api/memory-guardrail/preview");
    await act(async () => vi.advanceTimersByTime(300));
    expect(previews().map((request) => request.body)).toEqual([{ modelId: "gemma/27b", patch: {} }]);

    // A burst of typing asks once, 300 ms after its last key.
    await user.type(field("VRAM reserve (MiB)"), "{Backspace}{Backspace}{Backspace}{Backspace}4096");
    await act(async () => vi.advanceTimersByTime(299));
    expect(previews()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(previews().map((request) => request.body)).toEqual([
      { modelId: "gemma/27b", patch: {} },
      { modelId: "gemma/27b", patch: { vramReserveMiB: 4096 } },
    ]);
    const newer = await screen.findByText(/Refused with this reserve/);
    expect(newer.closest("p")).toHaveTextContent("gemma-3-27b needs about 21,760 MiB. Loads today · Refused with this reserve");
    expect(screen.getByText("needs about 21760 MiB but only 20000 MiB are free above the reserve")).toBeInTheDocument();

    // The reply for the empty patch arrives late: it belongs to that patch, not to this one.
    await act(async () => answerFirst(jsonResponse(200, STORED_PREVIEW)));
    expect(screen.getByText(/Refused with this reserve/)).toBeInTheDocument();
    expect(screen.queryByText(/9,000 MiB left/)).not.toBeInTheDocument();
    // Back to the stored value: the preview of the stored policy, with its own headroom.
    await retype(user, "VRAM reserve (MiB)", "1024");
    await act(async () => vi.advanceTimersByTime(300));
    expect((await screen.findByText(/Loads today/)).closest("p")).toHaveTextContent(
      "gemma-3-27b needs about 21,760 MiB. Loads today (9,000 MiB left)",
    );
    expect(previews().map((request) => request.body)).toEqual([
      { modelId: "gemma/27b", patch: {} },
      { modelId: "gemma/27b", patch: { vramReserveMiB: 4096 } },
      { modelId: "gemma/27b", patch: {} },
    ]);
  });

  it("fails the load with the reply's error or what was wrong when the guardrail is not in its form", async () => {
    const cases: [unknown, string][] = [
      [{ ...GUARDRAIL, policy: "enforce" }, "Could not load the memory reserves. (policy is not an object)"],
      [{ error: "The GPU driver did not answer." }, "The GPU driver did not answer."],
    ];
    for (const [reply, text] of cases) {
      show({ "GET /api/memory-guardrail": { json: reply } });
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      cleanup();
    }
  });
});
