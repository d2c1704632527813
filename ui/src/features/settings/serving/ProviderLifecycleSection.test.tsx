import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { signalCatalogChanged } from "../../models";
import { ProviderLifecycleSection } from "./ProviderLifecycleSection";

const CATALOG = {
  models: [
    { id: "qwen3:32b", model: "qwen3:32b", provider: "ollama" },
    { id: "lmstudio/mistral", model: "mistral-small", provider: "lm-studio" },
    { id: "gemma/27b", displayName: "Gemma 3 27B", provider: "llama-server" },
    { id: "coder", displayName: "Qwen Coder", provider: "llama-server" },
  ],
};
const SERVICES = {
  services: [
    { id: "llamaserver", healthy: true },
    { id: "lmstudio", healthy: true },
    { id: "ollama", healthy: false },
  ],
};
const SUGGESTION = { contextLength: 16384, kvCacheType: "q8_0", gpuLayers: 62 };
const TRESSOLAN = {
  ready: true,
  running: true,
  endpoint: "http://127.0.0.1:8093/v1",
  models: ["deepseek-r1-70b", "<i>x</i>"],
  configPath: "/etc/tressolan.toml",
};

function show(extra: Record<string, Answer | Answer[]> = {}) {
  const http = serveOnWindow({
    "GET /api/models/catalog": { json: CATALOG },
    "GET /api/provider-services/status": { json: SERVICES },
    "GET /api/model-tuning/qwen3%3A32b/fit": { json: { fits: null } },
    "GET /api/model-tuning/lmstudio%2Fmistral/fit": { json: { fits: true, vramHeadroomMiB: 3912 } },
    "GET /api/model-tuning/gemma%2F27b/fit": {
      json: { fits: false, vramMiB: 26112, reason: "a 32k context does not fit", suggestedSettings: SUGGESTION },
    },
    "GET /api/v1/providers/tressolan/status": { json: TRESSOLAN },
    ...extra,
  });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <ProviderLifecycleSection />
    </QueryClientProvider>,
  );
  return http;
}

const card = (name: string) => screen.getByRole("listitem", { name });
const SUGGESTED = "Apply suggested settings (context 16384, KV cache q8_0, 62 GPU layers) and load";

describe("the provider lifecycle section", () => {
  it("shows each provider with its model and fit, and runs one action at a time", async () => {
    let answerStop: (response: Response) => void = () => undefined;
    const http = show({ "POST /api/provider-services/stop": () => new Promise<Response>((resolve) => (answerStop = resolve)) });
    const user = userEvent.setup();
    const cards = await screen.findByRole("list", { name: "Providers" });
    expect(
      within(cards)
        .getAllByRole("listitem")
        .map((item) => item.getAttribute("aria-label")),
    ).toEqual(["Ollama", "LM Studio", "llama-server", "Tressolan"]);
    expect(within(card("Ollama")).getByText("Stopped")).toBeInTheDocument();
    expect(within(card("LM Studio")).getByText("Running")).toBeInTheDocument();
    expect(within(card("llama-server")).getByRole("combobox", { name: "Lifecycle model for llama-server" })).toHaveValue("gemma/27b");
    expect(await within(card("Ollama")).findByText("Can't tell yet whether it fits")).toBeInTheDocument();
    expect(await within(card("LM Studio")).findByText("Fits now (3,912 MiB to spare)")).toBeInTheDocument();
    expect(
      await within(card("llama-server")).findByText("Won't fit right now: needs about 26,112 MiB · a 32k context does not fit"),
    ).toBeInTheDocument();

    await user.click(within(card("LM Studio")).getByRole("button", { name: "Stop" }));
    expect(screen.getByText("Stopping LM Studio…")).toBeInTheDocument();
    for (const button of within(cards).getAllByRole("button")) expect(button).toBeDisabled();
    await act(async () => answerStop(jsonResponse(200, { ok: true, stopped: [{ service: "lmstudio", stopped: false }] })));
    expect(await screen.findByText("LM Studio is not owned by Corvane, so it was left running.")).toBeInTheDocument();
    expect(http.of("POST", "/api/provider-services/stop").map((request) => request.body)).toEqual([{ services: ["lmstudio"] }]);
    expect(within(card("Ollama")).getByRole("button", { name: "Start" })).toBeEnabled();
  });

  it("offers a refused load's suggestion at the top, saves it and loads again", async () => {
    const http = show({
      "POST /api/model-tuning/gemma%2F27b/load": [
        { status: 409, json: { error: "gemma does not fit on the card right now", suggestedSettings: SUGGESTION } },
        { json: { ok: true } },
      ],
      "POST /api/model-tuning/gemma%2F27b/apply-suggested": { json: { ok: true } },
    });
    const user = userEvent.setup();
    const llama = await screen.findByRole("listitem", { name: "llama-server" });
    expect(await within(llama).findByRole("button", { name: SUGGESTED })).toBeInTheDocument();
    await user.click(within(llama).getByRole("button", { name: "Load model" }));
    expect(await screen.findByText("gemma does not fit on the card right now")).toBeInTheDocument();
    const bar = screen.getByRole("group", { name: "Suggested settings" });
    expect(bar).toHaveTextContent("These fit this card now. They are saved as this model's own settings; you can change them later.");
    // The suggestion is offered once: in the bar, not again on its card.
    expect(within(llama).queryByRole("button", { name: SUGGESTED })).not.toBeInTheDocument();
    const fitReads = http.of("GET", "/api/model-tuning/gemma%2F27b/fit").length;

    await user.click(within(bar).getByRole("button", { name: SUGGESTED }));
    expect(await screen.findByText("llama-server model loaded.")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-tuning/gemma%2F27b/apply-suggested").map((request) => request.body)).toEqual([
      { suggestion: SUGGESTION },
    ]);
    expect(http.of("POST", "/api/model-tuning/gemma%2F27b/load")).toHaveLength(2);
    expect(screen.queryByRole("group", { name: "Suggested settings" })).not.toBeInTheDocument();
    await waitFor(() => expect(http.of("GET", "/api/model-tuning/gemma%2F27b/fit").length).toBeGreaterThan(fitReads));
  });

  it("shows the reply's error, HTTP status or the operation's own sentence", async () => {
    show({
      "POST /api/provider-services/ensure": [
        () => Promise.reject(new TypeError("Failed to fetch")),
        { status: 502, body: "" },
        { status: 409, json: { error: "Ollama is updating" } },
      ],
    });
    const user = userEvent.setup();
    const start = within(await screen.findByRole("listitem", { name: "Ollama" })).getByRole("button", { name: "Start" });
    for (const expected of ["Could not start Ollama.", "HTTP 502", "Ollama is updating"]) {
      await user.click(start);
      expect(await screen.findByRole("alert")).toHaveTextContent(expected);
    }
  });

  it("never reports a Tressolan stop the engine outlived as released", async () => {
    const http = show({
      "POST /api/v1/providers/tressolan/stop": [{ json: { ok: true, released: false } }, { json: { ok: true, released: true } }],
      "PUT /api/v1/providers/tressolan/config": { json: { ok: true } },
    });
    const user = userEvent.setup();
    const tressolan = await screen.findByRole("listitem", { name: "Tressolan" });
    expect(await within(tressolan).findByText("Ready")).toBeInTheDocument();
    expect(within(tressolan).getByText("Serving deepseek-r1-70b, <i>x</i>")).toBeInTheDocument();
    expect(within(tressolan).getByRole("button", { name: "Start" })).toBeDisabled();
    const config = within(tressolan).getByRole("textbox", { name: "Tressolan engine config" });
    expect(config).toHaveValue("/etc/tressolan.toml");
    expect(within(tressolan).getByRole("button", { name: "Save config" })).toBeDisabled();

    await user.click(within(tressolan).getByRole("button", { name: "Stop" }));
    expect(await within(tressolan).findByRole("alert")).toHaveTextContent("the engine did not exit after unload");
    expect(screen.queryByText("Tressolan stopped and its GPU memory released.")).not.toBeInTheDocument();
    await user.click(within(tressolan).getByRole("button", { name: "Stop" }));
    expect(await within(tressolan).findByText("Tressolan stopped and its GPU memory released.")).toBeInTheDocument();

    await user.clear(config);
    await user.type(config, "/etc/tressolan-70b.toml");
    await user.click(within(tressolan).getByRole("button", { name: "Save config" }));
    expect(await within(tressolan).findByText("Engine config saved.")).toBeInTheDocument();
    expect(http.of("PUT", "/api/v1/providers/tressolan/config").map((request) => request.body)).toEqual([
      { engineConfig: "/etc/tressolan-70b.toml" },
    ]);
    expect(http.of("GET", "/api/v1/providers/tressolan/status").length).toBeGreaterThanOrEqual(4);
  });

  it("fails on its own when the status cannot be read, and reloads on the catalog-change signal", async () => {
    const http = show({
      "GET /api/provider-services/status": [() => Promise.reject(new TypeError("Failed to fetch")), { json: SERVICES }],
      "GET /api/v1/providers/tressolan/status": { status: 503, json: { error: "not configured" } },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load provider lifecycle status.");
    act(() => signalCatalogChanged());
    const tressolan = await screen.findByRole("listitem", { name: "Tressolan" });
    expect(await within(tressolan).findByText("Status unavailable: not configured")).toBeInTheDocument();
    expect(http.of("GET", "/api/models/catalog")).toHaveLength(2);
  });
});
