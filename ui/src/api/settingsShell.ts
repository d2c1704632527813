// The settings screen's local-API calls outside the model and storage areas: the coding-client
// integrations, the crash-diagnostics preference, the lifecycle queue behind the update's busy
// warning, and the database panel (info, preview, register, remove, export, prepare-switch).
import { apiRequest, pathSegment, type ApiReply } from "./request";
import { replyFailure } from "./replies";
import { isRecord, recordList } from "../lib/readers";

export const settingsShellKeys = {
  integrations: ["settings", "integrations"] as const,
  crashDiagnostics: ["settings", "crash-diagnostics"] as const,
  busyWarning: ["settings", "busy-warning"] as const,
  database: ["settings", "database"] as const,
};

// --- integrations ------------------------------------------------------------------

export interface IntegrationStatus {
  app: string;
  client: string;
  side: string;
  profile: unknown;
  state: unknown;
}

export interface IntegrationsCli {
  platform: string;
  runner: string;
  script: string;
}

export interface Integrations {
  status: IntegrationStatus[];
  /** Per app: {os: {state}, prod: {state}}. */
  health: Record<string, unknown>;
  wslDistributions: string[];
  cli: IntegrationsCli | null;
}

function readIntegrations(data: unknown): Integrations | null {
  if (!isRecord(data) || !Array.isArray(data.status)) return null;
  const status = data.status.filter(isRecord).map((entry) => ({
    app: String(entry.app ?? ""),
    client: String(entry.client ?? ""),
    side: typeof entry.side === "string" && entry.side !== "" ? entry.side : "win",
    profile: entry.profile,
    state: entry.state,
  }));
  const sides = isRecord(data.sides) ? data.sides : {};
  const wsl = Array.isArray(sides.wsl) ? sides.wsl.filter((name): name is string => typeof name === "string" && name !== "") : [];
  const cli = isRecord(data.cli) && typeof data.cli.runner === "string" && typeof data.cli.script === "string"
    ? { platform: typeof data.cli.platform === "string" ? data.cli.platform : "", runner: data.cli.runner, script: data.cli.script }
    : null;
  return { status, health: isRecord(data.health) ? data.health : {}, wslDistributions: wsl, cli };
}

export async function fetchIntegrations(signal?: AbortSignal): Promise<Integrations> {
  const reply = await apiRequest("/api/integrations", { signal });
  if (!reply.ok) throw replyFailure(reply, "Could not load the agent connections.");
  const integrations = readIntegrations(reply.data);
  if (integrations === null) throw new Error("The agent connections could not be read.");
  return integrations;
}

export interface IntegrationResult {
  app: string;
  client: string;
  side: string;
  result: unknown;
  detail: unknown;
}

export interface IntegrationChange {
  results: IntegrationResult[];
  backups: number;
  wslError: string | null;
}

export type IntegrationAction = "apply" | "disconnect";

export async function changeIntegrations(action: IntegrationAction, clients: string[], wsl: boolean): Promise<IntegrationChange> {
  const reply = await apiRequest("/api/integrations/" + action, { method: "POST", body: { clients, wsl } });
  if (!reply.ok) throw replyFailure(reply, action === "apply" ? "Could not connect the agents." : "Could not disconnect the agents.");
  const data = isRecord(reply.data) ? reply.data : {};
  const results = (recordList<Record<string, unknown>>(data.results, "results") ?? []).map((entry) => ({
    app: String(entry.app ?? ""),
    client: String(entry.client ?? ""),
    side: typeof entry.side === "string" && entry.side !== "" ? entry.side : "win",
    result: entry.result,
    detail: entry.detail,
  }));
  return {
    results,
    backups: Array.isArray(data.backups) ? data.backups.length : 0,
    wslError: typeof data.wslError === "string" && data.wslError !== "" ? data.wslError : null,
  };
}

// --- crash diagnostics -------------------------------------------------------------

function unreachable(reply: ApiReply): Error {
  if (isRecord(reply.data) && typeof reply.data.error === "string" && reply.data.error.trim() !== "") {
    return new Error(reply.data.error);
  }
  return new Error(reply.status > 0 ? "Could not reach the app (HTTP " + reply.status + ")" : "Could not reach the app");
}

/** On only when the reply says exactly true. */
export async function fetchCrashDiagnostics(signal?: AbortSignal): Promise<boolean> {
  const reply = await apiRequest("/api/diagnostics-preferences", { signal });
  if (!reply.ok) throw unreachable(reply);
  return isRecord(reply.data) && reply.data.crashDiagnosticsEnabled === true;
}

/** The stored value; a reply that does not say it is a failed save. */
export async function saveCrashDiagnosticsPreference(enabled: boolean): Promise<boolean> {
  const reply = await apiRequest("/api/diagnostics-preferences", { method: "PUT", body: { crashDiagnosticsEnabled: enabled } });
  if (!reply.ok) throw unreachable(reply);
  const stored = isRecord(reply.data) ? reply.data.crashDiagnosticsEnabled : undefined;
  if (typeof stored !== "boolean") throw new Error("The app did not say whether crash diagnostics are on.");
  return stored;
}

// --- the busy warning before an update ---------------------------------------------

/** The warning text for running and waiting model jobs; null when none. */
export function busyWarningText(running: number, queued: number): string | null {
  if (running + queued === 0) return null;
  const parts: string[] = [];
  if (running > 0) parts.push(running === 1 ? "1 model job is running" : running + " model jobs are running");
  if (queued > 0) parts.push(queued + " waiting");
  const end = running + queued === 1 ? ". Updating restarts Corvane and will stop it." : ". Updating restarts Corvane and will stop them.";
  return parts.join(" and ") + end;
}

/** Any failure counts as no warning: the warning must never stand in the way of an update. */
export async function fetchBusyWarning(signal?: AbortSignal): Promise<string | null> {
  try {
    const reply = await apiRequest("/api/v1/model-lifecycle/queue?" + new URLSearchParams({ limit: "200" }).toString(), { signal });
    if (!reply.ok || !isRecord(reply.data)) return null;
    const jobs = recordList<Record<string, unknown>>(reply.data.jobs, "jobs") ?? [];
    const count = (status: string) => jobs.filter((job) => job.status === status).length;
    return busyWarningText(count("running"), count("queued"));
  } catch (reason) {
    if (signal?.aborted) throw reason;
    return null;
  }
}

// --- the database panel ------------------------------------------------------------

export interface DatabaseEntry {
  id: string;
  label: string;
  path: string;
}

export interface DatabaseInfo {
  active: { path: string; sizeBytes: unknown; schemaVersion: unknown; durableRecords: number; machines: number };
  switchAllowed: boolean;
  switchReason: string | null;
  databases: DatabaseEntry[];
}

function readDatabaseInfo(data: unknown): DatabaseInfo | null {
  if (!isRecord(data) || !isRecord(data.active)) return null;
  const active = data.active;
  if (typeof active.path !== "string") return null;
  const counts = isRecord(active.counts) ? active.counts : {};
  const durable = typeof counts.durable_records === "number" && Number.isFinite(counts.durable_records) ? counts.durable_records : 0;
  const switching = isRecord(data.switch) ? data.switch : {};
  const databases = (recordList<Record<string, unknown>>(data.databases, "databases") ?? [])
    .filter((entry) => typeof entry.path === "string" && (typeof entry.id === "string" || typeof entry.id === "number"))
    .map((entry) => ({ id: String(entry.id), label: typeof entry.label === "string" ? entry.label : "", path: entry.path as string }));
  return {
    active: {
      path: active.path,
      sizeBytes: active.sizeBytes,
      schemaVersion: active.schemaVersion,
      durableRecords: durable,
      machines: Array.isArray(active.machines) ? active.machines.length : 0,
    },
    switchAllowed: switching.allowed === true,
    switchReason: typeof switching.reason === "string" && switching.reason !== "" ? switching.reason : null,
    databases,
  };
}

export async function fetchDatabaseInfo(signal?: AbortSignal): Promise<DatabaseInfo> {
  const reply = await apiRequest("/api/database/info", { signal });
  if (!reply.ok) throw replyFailure(reply, "Could not load the database information.");
  const info = readDatabaseInfo(reply.data);
  if (info === null) throw new Error("The database information could not be read.");
  return info;
}

export type DatabasePreview =
  | { blocked: string }
  | { blocked: null; schemaVersion: unknown; sizeBytes: unknown; durableRecords: number; warnings: string[] };

export async function previewDatabase(path: string): Promise<DatabasePreview> {
  const reply = await apiRequest("/api/database/import/preview", { method: "POST", body: { path } });
  if (!reply.ok) throw replyFailure(reply, "Could not check the file.");
  const data = isRecord(reply.data) ? reply.data : {};
  if (typeof data.blocked === "string" && data.blocked !== "") return { blocked: data.blocked };
  const file = isRecord(data.file) ? data.file : {};
  const counts = isRecord(file.counts) ? file.counts : {};
  return {
    blocked: null,
    schemaVersion: file.schemaVersion,
    sizeBytes: file.sizeBytes,
    durableRecords: typeof counts.durable_records === "number" ? counts.durable_records : 0,
    warnings: Array.isArray(data.warnings) ? data.warnings.map((warning) => (typeof warning === "string" ? warning : JSON.stringify(warning))) : [],
  };
}

export async function registerDatabase(path: string): Promise<void> {
  const reply = await apiRequest("/api/database/register", { method: "POST", body: { path } });
  if (!reply.ok) throw replyFailure(reply, "Could not add the database.");
}

export async function removeDatabase(id: string): Promise<void> {
  const reply = await apiRequest("/api/database/entries/" + pathSegment(id), { method: "DELETE" });
  if (!reply.ok) throw replyFailure(reply, "Could not remove the database from the list.");
}

export interface DatabaseExport {
  path: string;
  sizeBytes: unknown;
  sha256: string;
}

export async function exportDatabase(directory: string): Promise<DatabaseExport> {
  const reply = await apiRequest("/api/database/export", { method: "POST", body: { directory } });
  if (!reply.ok) throw replyFailure(reply, "Could not export the database.");
  const data = isRecord(reply.data) ? reply.data : {};
  if (typeof data.path !== "string" || typeof data.sha256 !== "string") throw new Error("The export did not say where it saved the copy.");
  return { path: data.path, sizeBytes: data.sizeBytes, sha256: data.sha256 };
}

export async function prepareDatabaseSwitch(id: string): Promise<void> {
  const reply = await apiRequest("/api/database/prepare-switch", { method: "POST", body: { id } });
  if (!reply.ok) throw replyFailure(reply, "Could not prepare the switch.");
}
