// How the agent-connections panel reads the integrations reply: each cell's state, the
// columns, what was found, the result lines after a change, and the CLI command lines.
import type {
  AppHealth,
  IntegrationAction,
  IntegrationChange,
  IntegrationStatus,
  Integrations,
  IntegrationsCli,
} from "../../../api/settingsShell";

export const APPS = [
  { id: "seldane", label: "Seldane" },
  { id: "corvane", label: "Corvane" },
  { id: "brevanth", label: "Brevanth" },
] as const;

export const CLIENTS = [
  { id: "claude", label: "Claude Code" },
  { id: "codex", label: "Codex" },
] as const;

export type CellState = "connected" | "outdated" | "not installed" | "missing";

const labelOf = (list: readonly { id: string; label: string }[], id: string) => list.find((entry) => entry.id === id)?.label ?? id;
export const appLabel = (id: string) => labelOf(APPS, id);
export const clientLabel = (id: string) => labelOf(CLIENTS, id);

export function cellState(status: IntegrationStatus[], app: string, client: string, side = "win"): CellState {
  const entries = status.filter((entry) => entry.app === app && entry.client === client && entry.side === side);
  const prodIn = (entry: IntegrationStatus, states: string[]) => entry.profile === "prod" && states.includes(entry.state ?? "");
  if (entries.some((entry) => entry.profile === "connected" || prodIn(entry, ["configured", "mixed"]))) return "connected";
  if (entries.some((entry) => prodIn(entry, ["outdated"]))) return "outdated";
  if (entries.length > 0 && entries.every((entry) => entry.profile === "not installed" || entry.state === "not installed"))
    return "not installed";
  return "missing";
}

export const CELL_TEXT: Record<CellState, string> = {
  connected: "Connected",
  outdated: "Needs repair",
  "not installed": "—",
  missing: "Not connected",
};

export function sidesOf(status: IntegrationStatus[]): string[] {
  return status.some((entry) => entry.side === "wsl") ? ["win", "wsl"] : ["win"];
}

export function runningText(health: Record<string, AppHealth>, app: string): string {
  const entry = health[app];
  const os = entry?.os?.state;
  const state = os !== undefined && os !== "" ? os : entry?.prod?.state;
  if (state === "up") return "Running";
  if (state === "down") return "Not running";
  return "—";
}

/** The clients found for this user: not "not installed" on the Windows side for some app. */
export function foundClients(integrations: Integrations): string[] {
  return CLIENTS.filter((client) => APPS.some((app) => cellState(integrations.status, app.id, client.id) !== "not installed")).map(
    (client) => client.id,
  );
}

export function everyFoundConnected(integrations: Integrations, found: string[]): boolean {
  return found.every((client) => APPS.every((app) => cellState(integrations.status, app.id, client) === "connected"));
}

export function anyFoundConnected(integrations: Integrations, found: string[]): boolean {
  const sides = sidesOf(integrations.status);
  return found.some((client) =>
    APPS.some((app) => sides.some((side) => cellState(integrations.status, app.id, client, side) === "connected")),
  );
}

export function resultLines(action: IntegrationAction, change: IntegrationChange): string[] {
  const changed = change.results.some((result) => result.result === "changed");
  const lines = [
    action === "apply"
      ? changed
        ? "Connected. Restart any open Claude Code or Codex sessions to pick up the change."
        : "Everything was already connected."
      : changed
        ? "Disconnected. Lumvale MCP servers and lifecycle hooks were removed; other client settings were preserved."
        : "Already disconnected.",
  ];
  for (const result of change.results) {
    if (result.result !== "skipped") continue;
    const where = clientLabel(result.client) + (result.side === "wsl" ? " in WSL" : "");
    lines.push("Skipped " + appLabel(result.app) + " for " + where + ": " + (result.detail ?? ""));
  }
  if (change.backups > 0)
    lines.push("Backed up " + change.backups + " client config " + (change.backups === 1 ? "file" : "files") + " before editing.");
  if (change.wslError !== null) lines.push("WSL wasn't connected: " + change.wslError);
  return lines;
}

/** A single-quoted shell word: PowerShell doubles a quote inside, POSIX shells close, escape and reopen. */
function quoted(text: string, platform: string): string {
  return "'" + (platform === "win32" ? text.replaceAll("'", "''") : text.replaceAll("'", "'\\''")) + "'";
}

export function cliLine(
  cli: IntegrationsCli,
  verb: "configure" | "disconnect",
  clients: string[],
  { bothSides = false, dryRun = false } = {},
): string {
  const words = [verb, "--app seldane,corvane,brevanth", "--client " + clients.join(",")];
  if (bothSides) words.push("--side both");
  if (dryRun) words.push("--dry-run");
  const head = quoted(cli.runner, cli.platform) + " " + quoted(cli.script, cli.platform) + " ";
  return (cli.platform === "win32" ? "& " : "") + head + words.join(" ");
}
