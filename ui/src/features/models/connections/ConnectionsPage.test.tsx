import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { createFetchDouble, type Answer } from "../../../test/http";
import { installFakeBridge } from "../../../test/fakeBridge";
import { expectWindowed } from "../../../test/windowing";
import { ConnectionsPage } from "./ConnectionsPage";
import { renderAt } from "../../../test/render";

const KINDS = ["anthropic", "openai", "deepseek", "google", "groq", "together", "fireworks", "openai-compat"];

const ANTHROPIC = {
  id: "anthropic/main",
  providerId: "anthropic",
  label: "Anthropic (team)",
  apiKeyEnv: "ANTHROPIC_API_KEY",
  baseUrl: "https://api.anthropic.com",
  enabled: true,
  models: [
    { id: "claude-sonnet-4-5", displayName: "Claude Sonnet 4.5", enabled: true },
    { id: "team/claude:haiku", displayName: "team/claude:haiku", enabled: false },
  ],
};
const OPENAI = { id: "openai-1", providerId: "openai", label: "OpenAI", apiKeyEnv: "OPENAI_API_KEY", enabled: false, models: [] };
const COMPAT = { id: "compat", providerId: "openai-compat", label: "LAN", apiKeyEnv: "OPENAI_COMPAT_API_KEY", enabled: true, models: [] };

const supported = { supported: true, configured: false };
const CODER = {
  providers: [
    { id: "anthropic", label: "Anthropic", capable: true, models: ["claude-sonnet-4-5"] },
    { id: "deepseek", label: "DeepSeek", capable: true, models: ["deepseek-v4-pro", "deepseek-v4-flash"] },
    { id: "openai", label: "OpenAI", capable: false, reason: "Needs an Anthropic-compatible API." },
  ],
  cloudProvider: { provider: "anthropic", model: "claude-sonnet-4-5" },
};
const ALLOWANCES = {
  allowances: [
    { scope: "all", dailyUsd: 5 },
    { scope: "anthropic", perJobUsd: 1.5 },
  ],
  effective: { anthropic: { perJobUsd: 1.5, source: "anthropic" }, deepseek: { dailyUsd: 5, source: "all" } },
};
const PRICES = [
  {
    provider: "anthropic",
    model: "claude-sonnet-4-5",
    seeded: true,
    rates: [{ id: "flat", label: "Flat", usdPerMillion: { input: 3, cachedInput: 0.3, output: 15 } }],
    sourceUrl: "https://www.anthropic.com/pricing#api",
    sourceDate: "2026-11-02",
  },
  {
    provider: "deepseek",
    model: "deepseek-v4-flash",
    seeded: false,
    rates: [{ id: "flat", label: "Flat", usdPerMillion: { input: 0.27, output: 1.1 } }],
    sourceUrl: "javascript:alert(1)",
    sourceDate: "2026-12-01",
  },
];

function routes(overrides: Record<string, Answer | Answer[]> = {}): Record<string, Answer | Answer[]> {
  const credentials: Record<string, Answer> = {};
  for (const kind of KINDS) credentials["GET /api/provider-credentials/" + kind] = { json: supported };
  return {
    "GET /api/admin/connections": { json: { connections: [ANTHROPIC, OPENAI, COMPAT] } },
    ...credentials,
    "GET /api/provider-credentials/anthropic": { json: { supported: true, configured: true } },
    "GET /api/provider-credentials/deepseek": { json: { supported: true, configured: false, runtime: { "rez-manual": true } } },
    "GET /api/local-coder": { json: CODER },
    "GET /api/cloud-allowances": { json: ALLOWANCES },
    "GET /api/cloud-prices": { json: { rows: PRICES } },
    ...overrides,
  };
}

function start(overrides: Record<string, Answer | Answer[]> = {}) {
  const http = createFetchDouble(routes(overrides));
  window.fetch = http.fetch;
  renderAt("/connections", <ConnectionsPage />);
  return http;
}

const card = (label: string) => within(screen.getByRole("list", { name: "Providers" })).getByRole("listitem", { name: label });
const drawer = () => screen.getByRole("dialog");
const loaded = () => screen.findByRole("list", { name: "Providers" });

describe("the connections screen", () => {
  it("loads, then shows one card per provider with its status, key, allowance and delegated coding", async () => {
    const http = start({ "GET /api/provider-credentials/groq": { status: 500, json: {} } });
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    await loaded();
    const cards = within(screen.getByRole("list", { name: "Providers" })).getAllByRole("listitem", { name: /./ });
    expect(cards.map((item) => item.getAttribute("aria-label"))).toEqual([
      "Anthropic",
      "OpenAI",
      "DeepSeek",
      "Google",
      "Groq",
      "Together AI",
      "Fireworks AI",
      "OpenAI Compatible",
    ]);

    const anthropic = card("Anthropic");
    expect(anthropic).toHaveTextContent("Anthropic2 modelsClaude models — Opus, Sonnet, HaikuAPI key saved");
    expect(within(anthropic).getByText("$1.50 per job. Over a limit a job waits for a one-use approval.")).toBeInTheDocument();
    expect(anthropic).toHaveTextContent("Used for delegated coding (claude-sonnet-4-5)");
    expect(within(anthropic).getByRole("button", { name: "Configure" })).toBeInTheDocument();
    expect(anthropic).toHaveTextContent("Enabled");

    const openai = card("OpenAI");
    expect(openai).toHaveTextContent("Disabled");
    expect(openai).toHaveTextContent("$OPENAI_API_KEY");
    expect(openai).toHaveTextContent("Needs an Anthropic-compatible API.");
    expect(within(openai).queryByRole("region")).toBeNull();

    const deepseek = card("DeepSeek");
    expect(deepseek).toHaveTextContent("Not configured");
    expect(deepseek).toHaveTextContent("Using the all-providers default: $5.00 per day. Over a limit a job waits for a one-use approval.");
    expect(within(deepseek).getByRole("button", { name: "Use for delegated coding" })).toBeInTheDocument();
    expect(within(deepseek).getByRole("button", { name: "Set Up" })).toBeInTheDocument();
    expect(card("OpenAI Compatible")).toHaveTextContent("Configured");
    // A provider the delegated-coding view does not list has neither block.
    for (const label of ["Google", "Groq", "OpenAI Compatible"]) {
      expect(within(card(label)).queryByRole("region")).toBeNull();
      expect(within(card(label)).queryByRole("button", { name: "Use for delegated coding" })).toBeNull();
    }

    const all = screen.getByRole("region", { name: "All cloud providers (default)" });
    expect(all).toHaveTextContent("$5.00 per day. Over a limit a job waits for a one-use approval.");
    expect(within(all).getByRole("button", { name: "Save allowance" })).toBeDisabled();

    const prices = screen.getByRole("region", { name: "Model prices" });
    const rows = within(prices).getAllByRole("listitem");
    expect(rows[0]).toHaveTextContent(
      "anthropic/claude-sonnet-4-5seededFlat: in $3, cached $0.3, out $15read 2026-11-02www.anthropic.com/pricing#api",
    );
    expect(within(rows[0]!).queryByRole("button", { name: "Clear" })).toBeNull();
    const link = within(rows[0]!).getByRole("link", { name: "www.anthropic.com/pricing#api" });
    expect(link).toHaveAttribute("href", "https://www.anthropic.com/pricing#api");
    expect(link).toHaveAttribute("target", "_blank");
    expect(link).toHaveAttribute("rel", "noopener noreferrer");
    // A source that is not http(s) stays text.
    expect(within(rows[1]!).queryByRole("link")).toBeNull();
    expect(rows[1]).toHaveTextContent("javascript:alert(1)");
    expect(within(rows[1]!).getByRole("button", { name: "Clear" })).toBeInTheDocument();
    expect(within(prices).getByRole("combobox", { name: "Provider" })).toHaveValue("openai");
    expect(http.of("GET", "/api/admin/connections")[0]!.init?.cache).toBe("no-store");
  });

  it("opens a price's source outside the window through the shell", async () => {
    const bridge = installFakeBridge({ "shell|open": () => null });
    start();
    await userEvent.click(await screen.findByRole("link", { name: "www.anthropic.com/pricing#api" }));
    expect(bridge.callsOf("shell|open")).toEqual([{ path: "https://www.anthropic.com/pricing#api" }]);
  });

  it("shows why the page could not load", async () => {
    const cases: [answer: Answer, text: string][] = [
      [{ status: 500, json: { error: "registry locked" } }, "registry locked"],
      [{ status: 502, body: "" }, "HTTP 502"],
      [{ json: { items: [] } }, "Failed to load connections"],
    ];
    for (const [answer, text] of cases) {
      start({ "GET /api/admin/connections": answer });
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(screen.queryByRole("list", { name: "Providers" })).toBeNull();
      cleanup();
    }
    start({ "GET /api/cloud-prices": { status: 500, json: { error: "price list unreadable" } } });
    await loaded();
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not read the prices");
    expect(screen.queryByRole("region", { name: "Model prices" })).toBeNull();
  });

  it("adds a connection with its key: the key is saved first, then never shown again or logged", async () => {
    const logged = ["log", "info", "warn", "error", "debug"].map((name) => vi.spyOn(console, name as "log"));
    const secret = "sk-groq-7f3a9c1e";
    const http = start({
      "POST /api/provider-credentials/groq": { json: { message: "API key stored.", restartRequired: false } },
      "POST /api/admin/connections": { json: { ok: true } },
    });
    await loaded();
    await userEvent.click(within(card("Google")).getByRole("button", { name: "Set Up" }));
    expect(within(drawer()).getByRole("heading", { name: "New Connection" })).toBeInTheDocument();
    expect(within(drawer()).getByRole("textbox", { name: "Label" })).toHaveValue("Google");
    expect(within(drawer()).getByRole("textbox", { name: "Base URL (optional)" })).toHaveValue("https://generativelanguage.googleapis.com");
    expect(within(drawer()).getByRole("textbox", { name: "API key environment variable" })).toHaveValue("GOOGLE_API_KEY");

    const key = within(drawer()).getByLabelText("Provider API Key");
    expect(key).toHaveAttribute("type", "password");
    expect(key).toHaveAttribute("placeholder", "Paste your provider API key");
    expect(drawer()).toHaveTextContent(
      "Your key is encrypted with Windows user-scoped DPAPI and is never stored in the project or database.",
    );
    await userEvent.type(key, "typed before the provider changed");
    // Another provider: the key is dropped, the preset's variable and address are taken, the label is kept.
    await userEvent.selectOptions(within(drawer()).getByRole("combobox", { name: "Provider" }), "groq");
    expect(key).toHaveValue("");
    expect(within(drawer()).getByRole("textbox", { name: "Label" })).toHaveValue("Google");
    expect(within(drawer()).getByRole("textbox", { name: "Base URL (optional)" })).toHaveValue("https://api.groq.com/openai");
    expect(within(drawer()).getByRole("textbox", { name: "API key environment variable" })).toHaveValue("GROQ_API_KEY");
    await userEvent.clear(within(drawer()).getByRole("textbox", { name: "Label" }));
    await userEvent.selectOptions(within(drawer()).getByRole("combobox", { name: "Provider" }), "together");
    expect(within(drawer()).getByRole("textbox", { name: "Label" })).toHaveValue("Together AI");
    await userEvent.selectOptions(within(drawer()).getByRole("combobox", { name: "Provider" }), "groq");

    // The form's own checks, in order, before anything is sent.
    const label = within(drawer()).getByRole("textbox", { name: "Label" });
    await userEvent.clear(label);
    await userEvent.click(within(drawer()).getByRole("button", { name: "Add Connection" }));
    expect(within(drawer()).getByRole("alert")).toHaveTextContent("Give this connection a name.");
    await userEvent.type(label, "Groq (fast lane)");
    await userEvent.clear(within(drawer()).getByRole("textbox", { name: "API key environment variable" }));
    await userEvent.click(within(drawer()).getByRole("button", { name: "Add Connection" }));
    expect(within(drawer()).getByRole("alert")).toHaveTextContent("Environment variable name is required (Advanced).");
    await userEvent.type(within(drawer()).getByRole("textbox", { name: "API key environment variable" }), "GROQ_API_KEY");
    expect(http.requests.filter((request) => request.method !== "GET")).toEqual([]);

    await userEvent.type(key, secret);
    await userEvent.click(within(drawer()).getByRole("button", { name: "Show API key" }));
    expect(key).toHaveAttribute("type", "text");
    expect(within(drawer()).getByRole("button", { name: "Hide API key" })).toHaveAttribute("aria-pressed", "true");
    await userEvent.click(within(drawer()).getByRole("button", { name: "Add Connection" }));

    expect(await screen.findByText("Connection added.")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    const writes = http.requests.filter((request) => request.method !== "GET");
    expect(writes.map((request) => [request.method, request.url, request.body])).toEqual([
      ["POST", "/api/provider-credentials/groq", { apiKey: secret }],
      [
        "POST",
        "/api/admin/connections",
        { providerId: "groq", label: "Groq (fast lane)", apiKeyEnv: "GROQ_API_KEY", baseUrl: "https://api.groq.com/openai", enabled: true },
      ],
    ]);
    await waitFor(() => expect(http.of("GET", "/api/admin/connections").length).toBeGreaterThan(1));

    // Reopened, the panel is empty of the key; nothing on the page or in the console holds it.
    await userEvent.click(within(card("Groq")).getByRole("button", { name: "Set Up" }));
    expect(within(drawer()).getByLabelText("Provider API Key")).toHaveValue("");
    expect(document.body.innerHTML).not.toContain(secret);
    for (const spy of logged) expect(JSON.stringify(spy.mock.calls)).not.toContain(secret);
  });

  it("refuses a typed key where keys cannot be stored, and stops when the key save fails", async () => {
    const http = start({
      "GET /api/provider-credentials/together": { json: { supported: false, configured: false, detail: "No keyring is running." } },
      "POST /api/provider-credentials/google": [
        { status: 500, json: { error: "keyring locked" } },
        { status: 500, body: "" },
      ],
    });
    await loaded();
    await userEvent.click(within(card("Together AI")).getByRole("button", { name: "Set Up" }));
    expect(drawer()).toHaveTextContent("No keyring is running.");
    await userEvent.type(within(drawer()).getByLabelText("Provider API Key"), "tok-123");
    expect(within(drawer()).getByRole("button", { name: "Save API key" })).toBeDisabled();
    await userEvent.click(within(drawer()).getByRole("button", { name: "Add Connection" }));
    expect(within(drawer()).getByRole("alert")).toHaveTextContent("No keyring is running.");
    expect(http.requests.filter((request) => request.method !== "GET")).toEqual([]);
    await userEvent.click(within(drawer()).getByRole("button", { name: "Cancel" }));

    await userEvent.click(within(card("Google")).getByRole("button", { name: "Set Up" }));
    await userEvent.type(within(drawer()).getByLabelText("Provider API Key"), "AIza-key");
    await userEvent.click(within(drawer()).getByRole("button", { name: "Add Connection" }));
    expect(await within(drawer()).findByRole("alert")).toHaveTextContent("keyring locked");
    expect(http.of("POST", "/api/admin/connections")).toEqual([]);
    await userEvent.click(within(drawer()).getByRole("button", { name: "Save API key" }));
    expect(await within(drawer()).findByRole("alert")).toHaveTextContent("HTTP 500");
    // The page's red box says the same behind the panel; the typed key is still there to retry.
    expect(screen.getAllByRole("alert").map((alert) => alert.textContent)).toEqual(["HTTP 500", "HTTP 500"]);
    expect(within(drawer()).getByLabelText("Provider API Key")).toHaveValue("AIza-key");
    // Clicking beside the panel closes it.
    await userEvent.click(document.querySelector(".drawer-backdrop")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps a window of a provider's thousand discovered models; the last is there once scrolled to, and toggles", async () => {
    const models = Array.from({ length: 1000 }, (_, i) => ({ id: "model-" + i, displayName: "model-" + i, enabled: false }));
    const http = start({
      "GET /api/admin/connections": { json: { connections: [{ ...ANTHROPIC, models }, OPENAI, COMPAT] } },
      "POST /api/admin/connections/anthropic%2Fmain/models/model-999": { json: {} },
    });
    await loaded();
    await userEvent.click(within(card("Anthropic")).getByRole("button", { name: "Configure" }));
    const list = within(within(drawer()).getByRole("group", { name: "Discovered Models" })).getByRole("list", {
      name: "Discovered Models",
    });
    expectWindowed(list, 1000, "model-999");
    await userEvent.click(within(list).getByRole("checkbox", { name: "model-999" }));
    await waitFor(() => expect(http.of("POST", "/api/admin/connections/anthropic%2Fmain/models/model-999")).toHaveLength(1));
  });

  it("edits a connection: verifies it, toggles its discovered models, saves and deletes it", async () => {
    const http = start({
      "POST /api/admin/connections/anthropic%2Fmain/verify": [
        { json: { ok: false, error: "invalid x-api-key" } },
        { json: { ok: false } },
        { status: 503, json: {} },
        { json: { ok: true, models: [{}, {}, {}] } },
      ],
      "POST /api/admin/connections/anthropic%2Fmain/models/team%2Fclaude%3Ahaiku": { json: {} },
      "POST /api/admin/connections": [{ status: 400, json: { error: "baseUrl must be an http(s) address" } }, { json: { ok: true } }],
      "DELETE /api/admin/connections/anthropic%2Fmain": [{ status: 500, json: {} }, { json: { ok: true } }],
    });
    await loaded();
    await userEvent.click(within(card("Anthropic")).getByRole("button", { name: "Configure" }));
    expect(within(drawer()).getByRole("heading", { name: "Edit Connection" })).toBeInTheDocument();
    expect(within(drawer()).queryByRole("combobox", { name: "Provider" })).toBeNull();
    expect(within(drawer()).getByRole("textbox", { name: "Label" })).toHaveValue("Anthropic (team)");
    expect(within(drawer()).getByLabelText("Provider API Key")).toHaveAttribute("placeholder", "Saved key; enter a new key to replace");
    expect(drawer()).toHaveTextContent("A key is saved. It cannot be viewed here.");

    const verify = within(drawer()).getByRole("button", { name: "Verify" });
    for (const text of ["invalid x-api-key", "Verification failed", "Verification failed"]) {
      await userEvent.click(verify);
      expect(await within(drawer()).findByText(text)).toHaveAttribute("role", "alert");
    }
    await userEvent.click(verify);
    expect(await within(drawer()).findByText("Connected! Found 3 models.")).toHaveAttribute("role", "status");

    const models = within(drawer()).getByRole("group", { name: "Discovered Models" });
    expect(
      within(models)
        .getAllByRole("checkbox")
        .map((box) => [box.closest("label")!.textContent, (box as HTMLInputElement).checked]),
    ).toEqual([
      ["claude-sonnet-4-5 (Claude Sonnet 4.5)", true],
      ["team/claude:haiku", false],
    ]);
    await userEvent.click(within(models).getByRole("checkbox", { name: "team/claude:haiku" }));
    await waitFor(() => expect(http.of("POST", "/api/admin/connections/anthropic%2Fmain/models/team%2Fclaude%3Ahaiku")).toHaveLength(1));
    expect(http.of("POST", "/api/admin/connections/anthropic%2Fmain/models/team%2Fclaude%3Ahaiku")[0]!.body).toEqual({ enabled: true });

    await userEvent.clear(within(drawer()).getByRole("textbox", { name: "Base URL (optional)" }));
    await userEvent.click(within(drawer()).getByRole("checkbox", { name: "Enable for task routing" }));
    await userEvent.click(within(drawer()).getByRole("button", { name: "Save" }));
    expect(await within(drawer()).findByRole("alert")).toHaveTextContent("baseUrl must be an http(s) address");
    await userEvent.click(within(drawer()).getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Connection updated.")).toBeInTheDocument();
    expect(http.of("POST", "/api/admin/connections").at(-1)!.body).toEqual({
      id: "anthropic/main",
      providerId: "anthropic",
      label: "Anthropic (team)",
      apiKeyEnv: "ANTHROPIC_API_KEY",
      enabled: false,
    });
    expect(http.of("POST", "/api/provider-credentials/anthropic")).toEqual([]);

    await userEvent.click(within(card("Anthropic")).getByRole("button", { name: "Configure" }));
    await userEvent.click(within(drawer()).getByRole("button", { name: "Delete" }));
    expect(await within(drawer()).findByRole("alert")).toHaveTextContent("HTTP 500");
    await userEvent.click(within(drawer()).getByRole("button", { name: "Delete" }));
    expect(await screen.findByText("Connection removed.")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "×" }));
    expect(screen.queryByText("Connection removed.")).toBeNull();
  });

  it("saves a DeepSeek key, then applies it to the chat runtime, asking first while jobs run", async () => {
    const http = start({
      "GET /api/provider-credentials/deepseek": [
        { json: { supported: true, configured: false, runtime: { "rez-manual": true } } },
        // The key is stored, and no runtime reports running without it: the pending restart alone enables Apply.
        { json: { supported: true, configured: true, runtime: {} } },
        { json: { supported: true, configured: true, runtime: { "rez-manual": true } } },
      ],
      "POST /api/provider-credentials/deepseek": { json: { message: "stored", restartRequired: true } },
      "POST /api/provider-services/reset": [
        { status: 409, json: { providers: [{ reason: "jobs_in_flight", activeJobIds: ["job-7", "job-9"] }] } },
        { json: { providers: [] } },
      ],
    });
    await loaded();
    await userEvent.click(within(card("DeepSeek")).getByRole("button", { name: "Set Up" }));
    const runtimes = within(drawer()).getByRole("region", { name: "REZ runtimes" });
    expect(runtimes).toHaveTextContent("Key stored: no");
    expect(
      within(runtimes)
        .getAllByRole("listitem")
        .map((pill) => pill.textContent),
    ).toEqual(["REZ: not running", "REZ chat: has key", "REZ (isolated): not running"]);
    const apply = within(runtimes).getByRole("button", { name: "Apply to REZ" });
    expect(apply).toBeDisabled();

    await userEvent.type(within(drawer()).getByLabelText("Provider API Key"), "sk-deepseek-1");
    await userEvent.click(within(drawer()).getByRole("button", { name: "Save API key" }));
    expect(await screen.findByText("Key saved. Click Apply to REZ to use it.")).toBeInTheDocument();
    expect(within(drawer()).getByLabelText("Provider API Key")).toHaveValue("");
    await within(runtimes).findByText("Key stored: yes");
    expect(runtimes).toHaveTextContent("REZ chat: not running");
    expect(apply).toBeEnabled();

    await userEvent.click(apply);
    expect(await within(runtimes).findByText("2 job(s) are running (job-7, job-9). Restart anyway?")).toBeInTheDocument();
    await userEvent.click(within(runtimes).getByRole("button", { name: "Restart anyway" }));
    expect(await screen.findByText("REZ restarted with the saved key.")).toBeInTheDocument();
    expect(http.of("POST", "/api/provider-services/reset").map((request) => request.body)).toEqual([
      { services: ["rez-manual"] },
      { services: ["rez-manual"], force: true },
    ]);
    await within(runtimes).findByText("REZ chat: has key");
    expect(apply).toBeDisabled();
  });

  it("removes a saved key after asking, and reports a restart it needs", async () => {
    const http = start({
      "GET /api/provider-credentials/deepseek": { json: { supported: true, configured: true, runtime: { rez: true } } },
      "DELETE /api/provider-credentials/deepseek": [{ status: 500, json: {} }, { json: { restartRequired: true } }],
    });
    await loaded();
    await userEvent.click(within(card("DeepSeek")).getByRole("button", { name: "Set Up" }));
    await userEvent.click(within(drawer()).getByRole("button", { name: "Remove saved key" }));
    const confirm = within(drawer()).getByRole("group", { name: "Remove the saved key?" });
    await userEvent.click(within(confirm).getByRole("button", { name: "Keep" }));
    expect(http.of("DELETE", "/api/provider-credentials/deepseek")).toEqual([]);
    await userEvent.click(within(drawer()).getByRole("button", { name: "Remove saved key" }));
    await userEvent.click(within(drawer()).getByRole("button", { name: "Yes, remove" }));
    expect(await within(drawer()).findByRole("alert")).toHaveTextContent("HTTP 500");
    await userEvent.click(within(drawer()).getByRole("button", { name: "Yes, remove" }));
    expect(await screen.findByText("API key removed.")).toBeInTheDocument();
    expect(within(drawer()).getByRole("button", { name: "Apply to REZ" })).toBeEnabled();
  });

  it("sets and clears spend allowances, sending only the limits that parse", async () => {
    const http = start({
      "PUT /api/cloud-allowances/all": [
        { status: 400, json: {} },
        {
          json: {
            allowances: [
              { scope: "all", dailyUsd: 2.5 },
              { scope: "anthropic", perJobUsd: 1.5 },
            ],
            effective: { anthropic: { perJobUsd: 1.5, source: "anthropic" }, deepseek: { dailyUsd: 2.5, source: "all" } },
          },
        },
      ],
      "DELETE /api/cloud-allowances/anthropic": {
        json: { allowances: [{ scope: "all", dailyUsd: 5 }], effective: { anthropic: { dailyUsd: 5, source: "all" } } },
      },
    });
    await loaded();
    const all = screen.getByRole("region", { name: "All cloud providers (default)" });
    const save = within(all).getByRole("button", { name: "Save allowance" });
    await userEvent.type(within(all).getByRole("spinbutton", { name: "Per job (USD)" }), "-4");
    expect(save).toBeDisabled();
    await userEvent.type(within(all).getByRole("spinbutton", { name: "Per day (USD)" }), "2.5");
    expect(save).toBeEnabled();
    await userEvent.click(save);
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 400");
    await userEvent.click(save);
    await within(all).findByText("$2.50 per day. Over a limit a job waits for a one-use approval.");
    expect(http.of("PUT", "/api/cloud-allowances/all").map((request) => request.body)).toEqual([
      { dailyUsd: 2.5, actor: "corvane-ui" },
      { dailyUsd: 2.5, actor: "corvane-ui" },
    ]);
    expect(within(all).getByRole("spinbutton", { name: "Per day (USD)" })).toHaveValue(null);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(card("DeepSeek")).toHaveTextContent("Using the all-providers default: $2.50 per day.");

    await userEvent.click(within(card("Anthropic")).getByRole("button", { name: "Clear allowance" }));
    await within(card("Anthropic")).findByText(
      "Using the all-providers default: $5.00 per day. Over a limit a job waits for a one-use approval.",
    );
    expect(http.of("DELETE", "/api/cloud-allowances/anthropic")[0]!.body).toEqual({ actor: "corvane-ui" });
    expect(within(card("Anthropic")).queryByRole("button", { name: "Clear allowance" })).toBeNull();
  });

  it("chooses the delegated-coding provider with its first model, and warns when it has no key", async () => {
    const chosen = { ...CODER, cloudProvider: { provider: "deepseek", model: "deepseek-v4-pro" } };
    const http = start({
      "PUT /api/local-coder/cloud-provider": [{ status: 409, json: { error: "jobs are using the current provider" } }, { json: chosen }],
    });
    await loaded();
    const use = within(card("DeepSeek")).getByRole("button", { name: "Use for delegated coding" });
    await userEvent.click(use);
    expect(await screen.findByRole("alert")).toHaveTextContent("jobs are using the current provider");
    await userEvent.click(use);
    await within(card("DeepSeek")).findByText("Used for delegated coding (deepseek-v4-pro)");
    expect(card("DeepSeek")).toHaveTextContent("No API key is stored for DeepSeek, so delegated jobs on it will fail until you add one.");
    expect(within(card("Anthropic")).getByRole("button", { name: "Use for delegated coding" })).toBeInTheDocument();
    expect(http.of("PUT", "/api/local-coder/cloud-provider").at(-1)!.body).toEqual({
      provider: "deepseek",
      model: "deepseek-v4-pro",
      actor: "corvane-ui",
    });
  });

  it("saves a price once every needed field is filled, and clears a row that is not seeded", async () => {
    const added = {
      provider: "google",
      model: "gemini-2.5-pro",
      seeded: false,
      rates: [{ id: "flat", label: "Flat", usdPerMillion: { input: 1.25, output: 10 } }],
      sourceUrl: "https://ai.google.dev/pricing",
      sourceDate: "2026-12-10",
    };
    const http = start({
      "PUT /api/cloud-prices": [{ status: 422, json: { error: "sourceDate is in the future" } }, { json: { rows: [...PRICES, added] } }],
      "DELETE /api/cloud-prices": [{ status: 500, body: "" }, { json: { rows: [PRICES[0], added] } }],
    });
    await loaded();
    const prices = screen.getByRole("region", { name: "Model prices" });
    const save = within(prices).getByRole("button", { name: "Save price" });
    await userEvent.selectOptions(within(prices).getByRole("combobox", { name: "Provider" }), "google");
    await userEvent.type(within(prices).getByRole("textbox", { name: "Model" }), "  gemini-2.5-pro ");
    await userEvent.type(within(prices).getByRole("spinbutton", { name: "Input price" }), "1.25");
    await userEvent.type(within(prices).getByRole("spinbutton", { name: "Output price" }), "10");
    await userEvent.type(within(prices).getByRole("textbox", { name: "Source link" }), " https://ai.google.dev/pricing ");
    expect(save).toBeDisabled();
    await userEvent.type(within(prices).getByLabelText("Date read"), "2026-12-10");
    expect(save).toBeEnabled();
    await userEvent.clear(within(prices).getByRole("textbox", { name: "Model" }));
    await userEvent.type(within(prices).getByRole("textbox", { name: "Model" }), "   ");
    expect(save).toBeDisabled();
    await userEvent.type(within(prices).getByRole("textbox", { name: "Model" }), "gemini-2.5-pro");
    await userEvent.click(save);
    expect(await screen.findByRole("alert")).toHaveTextContent("sourceDate is in the future");
    await userEvent.click(save);
    await within(prices).findByText("google/gemini-2.5-pro");
    expect(http.of("PUT", "/api/cloud-prices").at(-1)!.body).toEqual({
      provider: "google",
      model: "gemini-2.5-pro",
      sourceUrl: "https://ai.google.dev/pricing",
      sourceDate: "2026-12-10",
      rates: [{ id: "flat", label: "Flat", usdPerMillion: { input: 1.25, output: 10 } }],
      actor: "corvane-ui",
    });
    expect(within(prices).getByRole("textbox", { name: "Model" })).toHaveValue("");

    const deepseekRow = within(prices).getByText("deepseek/deepseek-v4-flash").closest("li")!;
    await userEvent.click(within(deepseekRow).getByRole("button", { name: "Clear" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    await userEvent.click(within(deepseekRow).getByRole("button", { name: "Clear" }));
    await waitFor(() => expect(within(prices).queryByText("deepseek/deepseek-v4-flash")).toBeNull());
    expect(http.of("DELETE", "/api/cloud-prices").at(-1)!.body).toEqual({
      provider: "deepseek",
      model: "deepseek-v4-flash",
      actor: "corvane-ui",
    });
  });
});
