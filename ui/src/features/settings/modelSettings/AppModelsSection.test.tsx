import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { createFetchDouble, type Answer } from "../../../test/http";
import { CATALOG_CHANGED_EVENT, signalCatalogChanged } from "../../models";
import { AppModelsSection } from "./AppModelsSection";

let signals = 0;
const count = () => (signals += 1);
afterEach(() => {
  window.removeEventListener(CATALOG_CHANGED_EVENT, count);
  signals = 0;
});

const MODELS = [
  { id: "qwen3-coder/q4", model: "qwen3-coder", provider: "llama-server", modelType: "llm" },
  { id: "nomic", model: "nomic-embed-text", provider: "ollama", modelType: "embedding" },
  { id: "bge", model: "bge-m3", provider: "lm-studio", modelType: "embeddings" },
];
const task = (fields: Record<string, unknown>) => ({
  roleLabel: "Coding",
  role: "coding",
  assigned: null,
  effective: { source: "none" },
  ...fields,
});
const APPS = [
  {
    app: "corvane",
    label: "Corvane",
    tasks: [
      task({
        task: "loop",
        label: "Coding loop",
        assigned: "run-profile:coder",
        effective: { source: "assignment", runProfile: { id: "coder" }, modelId: "qwen3-coder/q4", issue: "Run profile coder is disabled" },
      }),
      task({
        task: "notes",
        label: "Notes",
        role: "general",
        roleLabel: "General",
        effective: { source: "role-default", modelId: "gone/model" },
      }),
    ],
  },
  {
    app: "brevanth",
    label: "Brevanth",
    tasks: [
      task({
        task: "search",
        label: "Memory search",
        role: "embedding",
        roleLabel: "Embedding",
        assigned: "nomic",
        effective: { source: "assignment", modelId: "nomic" },
      }),
    ],
  },
];

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({
    "GET /api/models/catalog": { json: { models: MODELS } },
    "GET /api/app-model-assignments": { json: { apps: APPS } },
    "GET /api/run-profiles": { json: { profiles: [{ id: "coder", label: "Local coder" }, { id: "bare" }] } },
    ...routes,
  });
  window.fetch = http.fetch;
  window.addEventListener(CATALOG_CHANGED_EVENT, count);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <AppModelsSection />
    </QueryClientProvider>,
  );
  return http;
}

const options = (name: string) =>
  [...screen.getByRole<HTMLSelectElement>("combobox", { name }).options].map((option) => [option.value, option.text]);

describe("app models", () => {
  it("offers each task the models of its role and, except for embeddings, the run profiles; says what is used", async () => {
    start({});
    await screen.findByRole("combobox", { name: "Model for Corvane Coding loop" });
    expect(options("Model for Corvane Coding loop")).toEqual([
      ["", "Follow the Coding default"],
      ["qwen3-coder/q4", "llama-server · qwen3-coder"],
      ["run-profile:coder", "Run profile · Local coder"],
      ["run-profile:bare", "Run profile · bare"],
    ]);
    expect(screen.getByRole("combobox", { name: "Model for Corvane Coding loop" })).toHaveValue("run-profile:coder");
    expect(options("Model for Brevanth Memory search")).toEqual([
      ["", "Follow the Embedding default"],
      ["nomic", "Ollama · nomic-embed-text"],
      ["bge", "LM Studio · bge-m3"],
    ]);
    expect(screen.getByText("Using qwen3-coder (run profile coder). Run profile coder is disabled.")).toBeInTheDocument();
    expect(screen.getByText("Using gone/model (General default)")).toBeInTheDocument();
    expect(screen.getByText("Using nomic-embed-text (chosen here)")).toBeInTheDocument();
  });

  it("saves a choice (null to follow the default), signals the catalog and reloads on the signal; a refusal shows its error", async () => {
    const chosen = APPS.map((app) =>
      app.app === "corvane" ? { ...app, tasks: [task({ task: "loop", label: "Coding loop" }), app.tasks[1]] } : app,
    );
    const http = start({
      "GET /api/app-model-assignments": [{ json: { apps: APPS } }, { json: { apps: chosen } }],
      "PUT /api/app-model-assignments": [{ json: { apps: chosen } }, { status: 200, json: { ok: true } }],
    });
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: "Model for Corvane Coding loop" }), "");
    expect(await screen.findByText("No model is set. Choose one here or set the Coding default.")).toBeInTheDocument();
    expect(http.of("PUT", "/api/app-model-assignments")[0]!.body).toEqual({ app: "corvane", task: "loop", modelId: null });
    expect(signals).toBe(1);
    await waitFor(() => expect(http.of("GET", "/api/app-model-assignments")).toHaveLength(2));

    await act(async () => signalCatalogChanged());
    await waitFor(() => expect(http.of("GET", "/api/models/catalog")).toHaveLength(3));

    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Model for Brevanth Memory search" }), "bge");
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save the model choice.");
    expect(signals).toBe(2);
  });

  it("an assignments reply without apps fails with its error", async () => {
    start({ "GET /api/app-model-assignments": { json: { error: "assignment store is migrating" } } });
    expect(await screen.findByRole("alert")).toHaveTextContent("assignment store is migrating");
  });
});
