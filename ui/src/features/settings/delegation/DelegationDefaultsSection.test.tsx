import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { createFetchDouble, jsonResponse, type Answer } from "../../../test/http";
import { DelegationDefaultsSection } from "./DelegationDefaultsSection";
import { deferredAnswer } from "../../../test/deferred";

const VIEW = {
  delegationDefaults: { enabled: true, localModelConfigurationId: "coder-default", defaultLane: "local", maxAttempts: 3 },
  cloudProvider: { provider: "team/anthropic", model: "claude-sonnet-4-5" },
  providers: [
    { id: "team/anthropic", label: "Anthropic", capable: true, models: ["claude-sonnet-4-5", "claude-opus-4-1"] },
    { id: "deepseek", label: "DeepSeek", capable: true, models: ["deepseek-v4-pro", "deepseek-v4-flash"] },
    { id: "openai", label: "OpenAI", capable: false, reason: "Needs an Anthropic-compatible API." },
    { id: "google", label: "Google", capable: false, reason: "Needs an Anthropic-compatible API." },
    { id: "groq", label: "Groq", capable: false, reason: "<b>No tool calls.</b>" },
  ],
  localProfiles: [
    { id: "coder-default", provider: "llama-server", label: "Local coder", model: "qwen3-coder" },
    { id: "coder-large", provider: "llama-server", label: "Large coder", model: "gemma-3-27b" },
  ],
  localCoder: { model: "qwen3-coder", rezMode: "Qwen Worker", evidence: { summary: "19 of 20 passed" } },
  delegation: { cloudEffort: "high" },
};

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({
    "GET /api/local-coder": { json: VIEW },
    "GET /api/provider-credentials/team%2Fanthropic": { json: { configured: false } },
    "GET /api/provider-credentials/deepseek": { json: { configured: true } },
    ...routes,
  });
  window.fetch = http.fetch;
  const mount = () =>
    render(
      <QueryClientProvider client={createQueryClient()}>
        <DelegationDefaultsSection />
      </QueryClientProvider>,
    );
  return { ...http, mount, view: mount() };
}

const section = () => screen.getByRole("region", { name: "Delegated coding" });
const select = (name: string) => within(section()).getByRole<HTMLSelectElement>("combobox", { name });

describe("delegated coding", () => {
  it("shows the adopted coder, the lanes, the missing key and each shared reason once, as plain text", async () => {
    const http = start({ "GET /api/local-coder": [{ status: 503, json: { error: "controller is starting" } }, { json: VIEW }] });
    expect(await within(section()).findByRole("alert")).toHaveTextContent("controller is starting");
    http.view.unmount();

    // A later visit loads again.
    http.mount();
    await screen.findByText("Adopted local coder: qwen3-coder · Qwen Worker · 19 of 20 passed");
    const ready = section();
    expect(within(ready).getByRole("checkbox", { name: "Delegated coding enabled" })).toBeChecked();
    expect(within(ready).getByText("qwen3-coder · profile coder-default. The adopted REZ mode is retained.")).toBeInTheDocument();
    expect(
      [...within(ready).getByRole<HTMLSelectElement>("combobox", { name: "Local default model" }).options].map((option) => option.text),
    ).toEqual(["llama-server · Local coder (coder-default)", "llama-server · Large coder (coder-large)"]);
    const provider = within(ready).getByRole<HTMLSelectElement>("combobox", { name: "Provider" });
    expect([...provider.options].filter((option) => option.disabled).map((option) => option.text)).toEqual(["OpenAI", "Google", "Groq"]);
    expect(within(ready).getByRole<HTMLSelectElement>("combobox", { name: "Effort" }).value).toBe("high");
    expect(
      await within(ready).findByText("No API key is stored for Anthropic; add one on the Connections page before using this lane."),
    ).toBeInTheDocument();
    expect(within(ready).getByText("OpenAI, Google: Needs an Anthropic-compatible API.")).toBeInTheDocument();
    expect(within(ready).getByText("Groq: <b>No tool calls.</b>")).toBeInTheDocument();
    expect(ready.querySelector("b")).toBeNull();
  });

  it("shows a change at once, returns to the stored defaults when the save is refused, and sends every stored field", async () => {
    const refused = deferredAnswer();
    const saved = { ...VIEW, delegationDefaults: { ...VIEW.delegationDefaults, defaultLane: "cloud" } };
    const http = start({
      "PUT /api/local-coder/delegation-defaults": [
        refused.answer,
        { json: saved },
        { json: { ...saved, delegation: { cloudEffort: null } } },
      ],
    });
    await screen.findByText("Adopted local coder: qwen3-coder · Qwen Worker · 19 of 20 passed");

    await userEvent.selectOptions(select("Default lane for jobs without an override"), "cloud");
    expect(select("Default lane for jobs without an override").value).toBe("cloud");
    expect(within(section()).getByText("Saving…")).toBeInTheDocument();
    for (const control of [...within(section()).getAllByRole("combobox"), within(section()).getByRole("checkbox")])
      expect(control).toBeDisabled();
    refused.resolve(jsonResponse(409, { error: "settings store locked" }));
    expect(await within(section()).findByRole("alert")).toHaveTextContent("settings store locked");
    expect(select("Default lane for jobs without an override").value).toBe("local");

    await userEvent.selectOptions(select("Default lane for jobs without an override"), "cloud");
    await waitFor(() => expect(within(section()).queryByRole("alert")).toBeNull());
    await waitFor(() => expect(select("Effort")).toBeEnabled());
    await userEvent.selectOptions(select("Effort"), "Provider default");
    await waitFor(() => expect(http.of("PUT", "/api/local-coder/delegation-defaults")).toHaveLength(3));
    const [first, second, third] = http.of("PUT", "/api/local-coder/delegation-defaults").map((request) => request.body);
    const sent = {
      enabled: true,
      localModelConfigurationId: "coder-default",
      maxAttempts: 3,
      cloudProvider: "team/anthropic",
      cloudModel: "claude-sonnet-4-5",
      actor: "corvane-ui",
    };
    expect(first).toEqual({ ...sent, defaultLane: "cloud", effort: "high" });
    expect(second).toEqual(first);
    expect(third).toEqual({ ...sent, defaultLane: "cloud", effort: null });
    await waitFor(() => expect(select("Effort").value).toBe(""));
  });

  it("saves a cloud provider with its first model, asking for its key again; a refusal shows the cloud fallback", async () => {
    const http = start({
      "PUT /api/local-coder/delegation-defaults": [
        { json: { ...VIEW, cloudProvider: { provider: "deepseek", model: "deepseek-v4-pro" } } },
        { status: 500, body: "not json" },
      ],
    });
    await screen.findByText("No API key is stored for Anthropic; add one on the Connections page before using this lane.");
    await userEvent.selectOptions(select("Provider"), "deepseek");
    await waitFor(() => expect(select("Model").value).toBe("deepseek-v4-pro"));
    expect(http.of("PUT", "/api/local-coder/delegation-defaults")[0]!.body).toMatchObject({
      cloudProvider: "deepseek",
      cloudModel: "deepseek-v4-pro",
      effort: "high",
      defaultLane: "local",
    });
    await waitFor(() => expect(http.of("GET", "/api/provider-credentials/deepseek")).toHaveLength(1));
    await waitFor(() => expect(within(section()).queryByText(/No API key is stored/)).toBeNull());

    await waitFor(() => expect(select("Model")).toBeEnabled());
    await userEvent.selectOptions(select("Model"), "deepseek-v4-flash");
    expect(await within(section()).findByRole("alert")).toHaveTextContent("HTTP 500");
    expect(select("Model").value).toBe("deepseek-v4-pro");
  });

  it("without an adopted coder and with delegation on, the default lane cannot change and Local is not offered", async () => {
    const orphan = { ...VIEW, localCoder: null, delegationDefaults: { ...VIEW.delegationDefaults, defaultLane: "cloud" } };
    start({
      "GET /api/local-coder": { json: orphan },
      "PUT /api/local-coder/delegation-defaults": {
        json: { ...orphan, delegationDefaults: { ...orphan.delegationDefaults, enabled: false } },
      },
    });
    expect(await screen.findByText("No local coder adopted. Choose a measured REZ mode before using the local lane.")).toBeInTheDocument();
    const lane = select("Default lane for jobs without an override");
    expect(lane).toBeDisabled();
    expect(within(lane).getByRole("option", { name: "Local" })).toHaveProperty("disabled", true);
    await userEvent.click(within(section()).getByRole("checkbox", { name: "Delegated coding enabled" }));
    await waitFor(() => expect(select("Default lane for jobs without an override")).toBeEnabled());
  });

  it.each([
    [
      "without its defaults",
      { ...VIEW, delegationDefaults: "none" },
      "Could not load delegation settings. (delegationDefaults is not an object)",
    ],
    ["without its cloud provider", { ...VIEW, cloudProvider: null }, "cloudProvider is not an object"],
    ["with the reply's own error", { error: "view is being rebuilt" }, "view is being rebuilt"],
  ])("a view %s is the section's load failure, naming what was wrong", async (_name, reply, text) => {
    start({ "GET /api/local-coder": { json: reply } });
    expect(await within(section()).findByRole("alert")).toHaveTextContent(text);
  });
});
