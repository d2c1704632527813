import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createFetchDouble, type Answer } from "../../../test/http";
import { RezModelSettingsSection } from "./RezModelSettingsSection";
import { renderAt } from "../../../test/render";

const MODELS = [
  {
    id: "qwen3-coder/q4",
    model: "qwen3-coder",
    provider: "llama-server",
    roles: ["coding"],
    endpoint: "http://127.0.0.1:8085/v1",
    contextLength: 65536,
    weightQuantization: "Q4_K_M",
    options: { kv_cache_type: "f16", llama_k_cache_quantization_type: "q8_0", parallel: 1 },
  },
  { id: "gemma", model: "gemma-3", provider: "ollama", options: { num_ctx: "131072", kv_cache_type: { nested: true }, parallel: "4" } },
  { id: "plain", provider: "tressolan", options: { num_ctx: ["x"] } },
  { id: "off", model: "switched-off", provider: "ollama", enabled: false },
];

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({
    "GET /api/models/catalog": { json: { models: MODELS } },
    "GET /api/provider-services/status": {
      json: {
        services: [
          { id: "rez", healthy: true },
          { id: "ollama", healthy: false },
          { id: "lmstudio", healthy: true },
        ],
      },
    },
    ...routes,
  });
  window.fetch = http.fetch;
  renderAt("/", <RezModelSettingsSection />);
  return http;
}

describe("REZ model settings", () => {
  it("describes each enabled model from its declared fields and options, and the readiness of REZ and a provider", async () => {
    start({});
    const coder = (await screen.findByText("qwen3-coder")).closest("li")!;
    expect([...coder.querySelectorAll("span")].map((span) => span.textContent)).toEqual([
      "qwen3-coder/q4 · llama-server",
      "Coding model",
      "Endpoint: http://127.0.0.1:8085/v1",
      "Context: 65,536 tokens",
      "Weight quantization: Q4_K_M",
      "Runtime: KV cache q8_0 · 1 slot",
    ]);
    const gemma = screen.getByText("gemma-3").closest("li")!;
    expect(within(gemma).getByText("Registered model")).toBeInTheDocument();
    expect(within(gemma).getByText("Endpoint: not configured")).toBeInTheDocument();
    expect(within(gemma).getByText("Context: 131,072 tokens")).toBeInTheDocument();
    expect(within(gemma).getByText("Runtime: KV cache not declared · 4 slots")).toBeInTheDocument();
    const plain = screen.getByText("plain").closest("li")!;
    expect(within(plain).getByText("Context: not declared")).toBeInTheDocument();
    expect(within(plain).getByText("Weight quantization: not declared")).toBeInTheDocument();
    expect(screen.queryByText("switched-off")).toBeNull();
    expect(screen.getByText("REZ ready")).toBeInTheDocument();
    expect(screen.getByText("Provider lifecycle ready")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Edit runtime settings" })).toHaveAttribute("href", "/model-tuning");
  });

  it("without enabled models asks for one; with no healthy service nothing is ready", async () => {
    start({
      "GET /api/models/catalog": { json: { models: [MODELS[3]] } },
      "GET /api/provider-services/status": { json: { services: [] } },
    });
    expect(await screen.findByText("Register a local model above to make it available to REZ.")).toBeInTheDocument();
    expect(screen.getByText("REZ not ready")).toBeInTheDocument();
    expect(screen.getByText("Provider lifecycle not ready")).toBeInTheDocument();
  });

  it("a failed load shows the reply's error", async () => {
    start({ "GET /api/provider-services/status": { status: 502, json: { error: "controller unreachable" } } });
    expect(await screen.findByRole("alert")).toHaveTextContent("controller unreachable");
  });
});
