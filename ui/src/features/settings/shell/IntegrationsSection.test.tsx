import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { IntegrationStatus } from "../../../api/settingsShell";
import { jsonResponse, serveOnWindow } from "../../../test/http";
import { cellState, cliLine } from "./integrationRules";
import { IntegrationsSection } from "./IntegrationsSection";
import { deferred, renderSection } from "../../../test/settingsSection";

const entry = (profile: string, state: string, side = "win"): IntegrationStatus => ({
  app: "corvane",
  client: "claude",
  side,
  profile,
  state,
});

describe("the integrations rules", () => {
  it.each([
    [[entry("connected", "anything")], "connected"],
    [[entry("prod", "configured")], "connected"],
    [[entry("prod", "mixed"), entry("prod", "outdated")], "connected"],
    [[entry("prod", "outdated"), entry("dev", "missing")], "outdated"],
    [[entry("not installed", "x"), entry("prod", "not installed")], "not installed"],
    [[entry("not installed", "x"), entry("prod", "missing")], "missing"],
    [[], "missing"],
    [[entry("prod", "configured", "wsl")], "missing"],
  ] as [IntegrationStatus[], string][])("reads the Windows-side cell of %j as %s", (status, state) => {
    expect(cellState(status, "corvane", "claude")).toBe(state);
  });

  it("quotes the runner and the script for PowerShell on win32 and for a POSIX shell elsewhere", () => {
    const win = { platform: "win32", runner: "C:\\Program Files\\Corvane's\\node.exe", script: "C:\\app\\lumvale.mjs" };
    expect(cliLine(win, "configure", ["claude", "codex"], { bothSides: true, dryRun: true })).toBe(
      "& 'C:\\Program Files\\Corvane''s\\node.exe' 'C:\\app\\lumvale.mjs' configure --app seldane,corvane,brevanth --client claude,codex --side both --dry-run",
    );
    const linux = { platform: "linux", runner: "/opt/it's/node", script: "/opt/app/lumvale.mjs" };
    expect(cliLine(linux, "disconnect", ["codex"])).toBe(
      "'/opt/it'\\''s/node' '/opt/app/lumvale.mjs' disconnect --app seldane,corvane,brevanth --client codex",
    );
  });
});

const STATUS = [
  { app: "seldane", client: "claude", profile: "prod", state: "configured" },
  { app: "corvane", client: "claude", profile: "prod", state: "outdated" },
  { app: "brevanth", client: "claude", profile: "connected", state: "x" },
  { app: "seldane", client: "codex", profile: "not installed", state: "not installed" },
  { app: "corvane", client: "codex", profile: "not installed", state: "not installed" },
  { app: "brevanth", client: "codex", profile: "not installed", state: "not installed" },
  { app: "seldane", client: "claude", side: "wsl", profile: "prod", state: "missing" },
];
const HEALTH = {
  seldane: { os: { state: "down" }, prod: { state: "up" } },
  corvane: { prod: { state: "up" } },
  brevanth: { os: { state: "starting" } },
};
const CLI = { platform: "linux", runner: "/opt/corvane/node", script: "/opt/corvane/lumvale-integrations.mjs" };
const reply = (overrides: Record<string, unknown> = {}) => ({
  status: STATUS,
  health: HEALTH,
  sides: { wsl: ["Ubuntu-24.04", "Debian"] },
  cli: CLI,
  ...overrides,
});
const rows = () =>
  within(screen.getByRole("table", { name: "Agent connections" }))
    .getAllByRole("row")
    .map((row) => [...row.querySelectorAll("th, td")].map((cell) => cell.textContent));

describe("the Integrations section", () => {
  it("shows each cell, connects the found clients with WSL, reports every result line and reloads", async () => {
    const user = userEvent.setup();
    const http = serveOnWindow({
      "GET /api/integrations": [
        { json: reply() },
        { json: reply({ status: STATUS.map((s) => ({ ...s, profile: s.profile === "not installed" ? s.profile : "connected" })) }) },
      ],
      "POST /api/integrations/apply": {
        json: {
          results: [
            { app: "corvane", client: "claude", side: "win", result: "changed", detail: "configured" },
            { app: "seldane", client: "claude", side: "wsl", result: "skipped", detail: "<i>permission</i> denied" },
            { app: "brevanth", client: "claude", result: "skipped", detail: { code: 13 } },
          ],
          backups: ["/home/a/.claude.json.bak"],
          wslError: "Debian is stopped",
        },
      },
      "POST /api/integrations/disconnect": { json: { results: [], backups: [] } },
    });
    renderSection(<IntegrationsSection />);
    await screen.findByRole("table", { name: "Agent connections" });
    expect(rows()).toEqual([
      ["App", "Running", "Claude Code", "Codex", "Claude Code (WSL)", "Codex (WSL)"],
      ["Seldane", "Not running", "Connected", "—", "Not connected", "Not connected"],
      ["Corvane", "Running", "Needs repair", "—", "Not connected", "Not connected"],
      ["Brevanth", "—", "Connected", "—", "Not connected", "Not connected"],
    ]);
    expect(screen.getByText("Found: Claude Code")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Disconnect agents" })).toBeInTheDocument();
    expect(screen.getByText(/ configure --app seldane,corvane,brevanth --client claude$/)).toBeInTheDocument();

    await user.click(screen.getByText("Advanced"));
    await user.click(screen.getByRole("checkbox", { name: "Also connect WSL (Ubuntu-24.04)" }));
    expect(
      screen.getByText(
        "'/opt/corvane/node' '/opt/corvane/lumvale-integrations.mjs' configure --app seldane,corvane,brevanth --client claude --side both --dry-run",
      ),
    ).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Connect agents" }));
    const lines = await screen.findByRole("status");
    expect([...lines.querySelectorAll("p")].map((p) => p.textContent)).toEqual([
      "Connected. Restart any open Claude Code or Codex sessions to pick up the change.",
      "Skipped Seldane for Claude Code in WSL: <i>permission</i> denied",
      'Skipped Brevanth for Claude Code: {"code":13}',
      "Backed up 1 client config file before editing.",
      "WSL wasn't connected: Debian is stopped",
    ]);
    expect(lines.querySelector("i")).toBeNull();
    expect(http.of("POST", "/api/integrations/apply")[0]?.body).toEqual({ clients: ["claude"], wsl: true });
    expect(await screen.findByRole("button", { name: "Repair / update" })).toBeInTheDocument();
    expect(http.of("GET", "/api/integrations")).toHaveLength(2);

    await user.click(screen.getByRole("button", { name: "Disconnect agents" }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent(/^Already disconnected\.$/));
  });

  it("says when no client is found, and a newer reply is never replaced by an older one", async () => {
    const user = userEvent.setup();
    const slow = deferred<Response>();
    const none = STATUS.map((s) => ({ ...s, profile: "not installed", state: "not installed" }));
    serveOnWindow({
      "GET /api/integrations": [{ json: reply() }, () => slow.promise, { json: reply({ status: none, sides: { wsl: [] }, cli: CLI }) }],
    });
    renderSection(<IntegrationsSection />);
    expect(await screen.findByText("Found: Claude Code")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    expect(
      await screen.findByText("Neither Claude Code nor Codex was found for this user. Install one, run it once, then refresh."),
    ).toBeInTheDocument();
    await act(async () => slow.resolve(jsonResponse(200, reply())));
    expect(screen.queryByText(/^Found:/)).toBeNull();
    expect(screen.queryByText("CLI commands")).toBeNull();
    expect(screen.queryByRole("button", { name: "Connect agents" })).toBeNull();
  });

  it("shows a failed load, and a failed change, as text", async () => {
    const user = userEvent.setup();
    serveOnWindow({
      "GET /api/integrations": [{ status: 502, body: "" }, { json: reply({ sides: {} }) }],
      "POST /api/integrations/apply": { status: 409, json: { error: "Claude Code is running; close it first" } },
    });
    renderSection(<IntegrationsSection />);
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 502");
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await user.click(await screen.findByRole("button", { name: "Connect agents" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Claude Code is running; close it first");
    expect(screen.queryByText("Advanced")).toBeNull();
  });
});
