import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { deferred } from "../../../test/deferred";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { PreferencesPage } from "../PreferencesPage";
import { renderSection } from "../../../test/settingsSection";
import { LocalAiProviderSection } from "./LocalAiProviderSection";

const DETECTED = {
  providers: [
    {
      provider: "llama-server",
      running: true,
      installed: true,
      version: "b5000",
      modelCount: 1,
      compat: { status: "tested", message: "Tested with this build." },
    },
    {
      provider: "ollama",
      running: true,
      installed: true,
      modelCount: 3,
      compat: { status: "untested", message: "Version 0.9 was not tested." },
    },
    { provider: "lm-studio", running: false, installed: true, compat: { status: "not-applicable", message: "hidden" } },
  ],
};
const CHOICE = { provider: "llama-server", explicit: false, defaultProvider: "llama-server" };

function show(routes: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow(routes);
  const onProviderChange = vi.fn();
  render(
    <QueryClientProvider client={createQueryClient()}>
      <LocalAiProviderSection onProviderChange={onProviderChange} />
    </QueryClientProvider>,
  );
  return { http, onProviderChange };
}

describe("the local AI provider section", () => {
  it("lists what it found with status, badge, note and compatibility, and reports the choice to the page", async () => {
    const { onProviderChange } = show({ "GET /api/providers/detect": { json: DETECTED }, "GET /api/providers/choice": { json: CHOICE } });
    expect(screen.getByRole("status")).toHaveTextContent("Looking for local AI on this computer…");
    const group = await screen.findByRole("radiogroup", { name: "Local AI provider" });
    const option = (name: string) => within(group).getByRole("radio", { name }).closest("label")!;
    expect(within(group).getByRole("radio", { name: "Use llama-server" })).toBeChecked();
    expect(option("Use llama-server")).toHaveTextContent(
      "llama-serverRecommended · managed by CorvaneRunning · vb5000 · 1 modelRecommended. Corvane downloads, verifies and updates this runtime, so it stays under our control.Tested with this build.",
    );
    expect(within(option("Use llama-server")).getByText("Tested with this build.")).toHaveClass("local-ai__compat--tested");
    expect(option("Use Ollama")).toHaveTextContent("OllamaRunning · 3 models");
    expect(within(option("Use Ollama")).getByText("Version 0.9 was not tested.")).toHaveClass("local-ai__compat--untested");
    expect(option("Use Ollama")).not.toHaveTextContent("managed by Corvane");
    expect(option("Use LM Studio")).toHaveTextContent("Installed, not running");
    expect(option("Use LM Studio")).not.toHaveTextContent("hidden");
    expect(onProviderChange).toHaveBeenLastCalledWith("llama-server");
  });

  it("saves another choice once, with the options off meanwhile, and shows its guide; the chosen one sends nothing", async () => {
    const reply = deferred<Response>();
    const { http, onProviderChange } = show({
      "GET /api/providers/detect": {
        json: { providers: [...DETECTED.providers, { provider: "ollama-next", running: false, installed: false }] },
      },
      "GET /api/providers/choice": { json: CHOICE },
      "PUT /api/providers/choice": () => reply.promise,
    });
    const llama = await screen.findByRole("radio", { name: "Use llama-server" });
    await userEvent.click(llama);
    expect(http.of("PUT", "/api/providers/choice")).toHaveLength(0);
    expect(screen.getByRole("radio", { name: "Use ollama-next" }).closest("label")).toHaveTextContent(
      "ollama-nextNot found on this computer",
    );
    await userEvent.click(screen.getByRole("radio", { name: "Use Ollama" }));
    await waitFor(() => expect(screen.getByRole("radio", { name: "Use LM Studio" })).toBeDisabled());
    expect(http.of("PUT", "/api/providers/choice").map((request) => request.body)).toEqual([{ provider: "ollama" }]);
    reply.resolve(
      jsonResponse(200, {
        provider: "ollama",
        explicit: true,
        defaultProvider: "llama-server",
        guide: "Start Ollama before you run agents.",
      }),
    );
    expect(await screen.findByText("Start Ollama before you run agents.")).toHaveClass("alert--warning");
    expect(screen.getByRole("radio", { name: "Use Ollama" })).toBeChecked();
    expect(screen.getByRole("radio", { name: "Use LM Studio" })).toBeEnabled();
    expect(onProviderChange).toHaveBeenLastCalledWith("ollama");
  });

  it("says why it failed: the failing reply's status, the save's error, or its own sentence", async () => {
    show({
      "GET /api/providers/detect": { json: DETECTED },
      "GET /api/providers/choice": [{ status: 502, json: { error: "ignored" } }, { json: CHOICE }],
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 502");
    expect(screen.queryByRole("radiogroup")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Check again" }));
    await screen.findByRole("radiogroup", { name: "Local AI provider" });
    expect(screen.queryByRole("alert")).toBeNull();

    window.fetch = serveOnWindow({
      "GET /api/providers/detect": { json: DETECTED },
      "GET /api/providers/choice": { json: CHOICE },
      "PUT /api/providers/choice": [
        { status: 409, json: { error: "A model is loading; try again when it is done." } },
        { status: 200, body: "not json" },
      ],
    }).fetch;
    await userEvent.click(screen.getByRole("radio", { name: "Use Ollama" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("A model is loading; try again when it is done.");
    await userEvent.click(screen.getByRole("radio", { name: "Use Ollama" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Could not save that choice."));
    expect(screen.getByRole("radio", { name: "Use llama-server" })).toBeChecked();
  });
});

describe("the Preferences page with the provider section", () => {
  it("shows Local AI only while llama-server is the chosen provider", async () => {
    serveOnWindow({
      "GET /api/providers/detect": { json: DETECTED },
      "GET /api/providers/choice": { json: { ...CHOICE, provider: "ollama" } },
      "PUT /api/providers/choice": { json: CHOICE },
      "GET /api/runtime/status": { json: { installed: [] } },
      "GET /api/llama-models/setup": { json: { recommendations: [] } },
    });
    renderSection(<PreferencesPage />);
    // The page starts on llama-server until the section has read the choice.
    expect(screen.getByRole("heading", { name: "Local AI" })).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Local AI" })).toBeNull());
    expect(screen.getByRole("radio", { name: "Use Ollama" })).toBeChecked();
    await userEvent.click(screen.getByRole("radio", { name: "Use llama-server" }));
    expect(await screen.findByRole("heading", { name: "Local AI" })).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: "Set up local AI" })).toBeInTheDocument();
  });
});
