// The settings screen's local-API calls outside the model and storage areas: the coding-client
// integrations, the crash-diagnostics preference, the lifecycle queue behind the update's busy
// warning, and the database panel (info, preview, register, remove, export, prepare-switch).
import { queryOptions } from "@tanstack/react-query";
import { apiCall, pathSegment, wording } from "./request";
import {
  failAt,
  mapped,
  optionalObject,
  leniently,
  listOfRecords,
  listReplyOfRecords,
  mapOf,
  object,
  optional,
  optionalBoolean,
  optionalNumber,
  orElse,
  string,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
  type Decoder,
} from "./decode";
import { isRecord } from "../lib/readers";

export const settingsShellKeys = {
  integrations: ["settings", "integrations"] as const,
  crashDiagnostics: ["settings", "crash-diagnostics"] as const,
  busyWarning: ["settings", "busy-warning"] as const,
  database: ["settings", "database"] as const,
};

// --- integrations ------------------------------------------------------------------

/** The Windows side unless the entry names another. */
const side: Decoder<string> = (value) => ({ ok: true, value: typeof value === "string" && value !== "" ? value : "win" });
const name = orElse(text, "");

const integrationStatus = object({ app: name, client: name, side, profile: text, state: text });
export type IntegrationStatus = Decoded<typeof integrationStatus>;

const cli = object({ platform: orElse(optional(string), ""), runner: string, script: string });
export type IntegrationsCli = Decoded<typeof cli>;

/** An app's running state: its os part, else its prod part. */
const partState = optionalObject(object({ state: text }));
const appParts = object({ os: partState, prod: partState });
export type AppHealth = Decoded<typeof appParts>;
const noAppHealth: AppHealth = {};
const appHealth = orElse(optionalObject(appParts), noAppHealth);

/** Names only: other items and empty names are none. */
const names: Decoder<string[]> = (value) => ({
  ok: true,
  value: Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string" && entry !== "") : [],
});

/** A CLI without its runner and script offers no command lines. */
const optionalCli: Decoder<IntegrationsCli | null> = (value, at) => {
  const result = optionalObject(cli)(value, at);
  return { ok: true, value: result.ok ? (result.value ?? null) : null };
};

const noHealth: Record<string, AppHealth> = {};
const integrations = object({
  status: listOfRecords(integrationStatus),
  health: orElse(optionalObject(mapOf(appHealth)), noHealth),
  sides: orElse(optionalObject(object({ wsl: names })), { wsl: [] as string[] }),
  cli: optionalCli,
});

export type Integrations = {
  status: IntegrationStatus[];
  /** Per app: its os and prod states. */
  health: Record<string, AppHealth>;
  wslDistributions: string[];
  cli: IntegrationsCli | null;
};

const integrationsReading = mapped(integrations, ({ status, health, sides, cli }): Integrations => ({
  status,
  health,
  wslDistributions: sides.wsl,
  cli,
}));

export function fetchIntegrations(signal?: AbortSignal): Promise<Integrations> {
  return apiCall("/api/integrations", {
    signal,
    decode: integrationsReading,
    fallback: "Could not load the agent connections.",
    malformed: { sentence: "The agent connections could not be read.", as: "replyErrorFirst" },
  });
}

const integrationResult = object({ app: name, client: name, side, result: text, detail: text });
export type IntegrationResult = Decoded<typeof integrationResult>;

// Every field has a reading when missing, so a change always decodes.
const integrationChange = object({
  results: (value, at) => {
    const results = listReplyOfRecords("results", integrationResult)(value, at);
    return { ok: true, value: results.ok ? results.value : [] };
  },
  backups: (value) => ({ ok: true, value: Array.isArray(value) ? value.length : 0 }),
  wslError: (value) => ({ ok: true, value: typeof value === "string" && value !== "" ? value : null }),
});

export interface IntegrationChange {
  results: IntegrationResult[];
  backups: number;
  wslError: string | null;
}

export type IntegrationAction = "apply" | "disconnect";

export function changeIntegrations(action: IntegrationAction, clients: string[], wsl: boolean): Promise<IntegrationChange> {
  return apiCall("/api/integrations/" + action, {
    method: "POST",
    body: { clients, wsl },
    decode: integrationChange,
    bodyAsObject: true,
    fallback: action === "apply" ? "Could not connect the agents." : "Could not disconnect the agents.",
  });
}

// --- crash diagnostics -------------------------------------------------------------

const UNREACHABLE = "Could not reach the app";

/** On only when the reply says exactly true. */
const crashDiagnosticsOn = leniently((value) => isRecord(value) && value.crashDiagnosticsEnabled === true);

const storedCrashDiagnostics: Decoder<boolean> = (value, at) =>
  isRecord(value) && typeof value.crashDiagnosticsEnabled === "boolean"
    ? { ok: true, value: value.crashDiagnosticsEnabled }
    : failAt(at, "does not say whether crash diagnostics are on");

export function fetchCrashDiagnostics(signal?: AbortSignal): Promise<boolean> {
  return apiCall("/api/diagnostics-preferences", {
    signal,
    decode: crashDiagnosticsOn,
    fallback: UNREACHABLE,
    refused: wording.fallbackHttpStatus,
  });
}

/** The stored value; a reply that does not say it is a failed save. */
export function saveCrashDiagnosticsPreference(enabled: boolean): Promise<boolean> {
  return apiCall("/api/diagnostics-preferences", {
    method: "PUT",
    body: { crashDiagnosticsEnabled: enabled },
    decode: storedCrashDiagnostics,
    fallback: UNREACHABLE,
    refused: wording.fallbackHttpStatus,
    malformed: { sentence: "The app did not say whether crash diagnostics are on.", as: "fallback" },
  });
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

/** The queue's jobs by status; a queue without a readable list has none. */
const queueReply = object({
  jobs: (value, at) => {
    const jobs = listReplyOfRecords("jobs", object({ status: unknownValue }))(value, at);
    return { ok: true, value: jobs.ok ? jobs.value : [] };
  },
});

const queueWarning = mapped(queueReply, ({ jobs }) => {
  const count = (status: string) => jobs.filter((job) => job.status === status).length;
  return busyWarningText(count("running"), count("queued"));
});

/** Any failure counts as no warning: the warning must never stand in the way of an update. */
export async function fetchBusyWarning(signal?: AbortSignal): Promise<string | null> {
  try {
    return await apiCall("/api/v1/model-lifecycle/queue?" + new URLSearchParams({ limit: "200" }).toString(), {
      signal,
      decode: queueWarning,
      fallback: "Could not read the model queue.",
      whenRefused: { value: null },
      malformed: { value: null },
    });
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

/** A count of saved records: a finite number, else none. */
const durableCount = orElse(optionalObject(object({ durable_records: orElse(optionalNumber, 0) })), { durable_records: 0 });

const databaseEntry: Decoder<DatabaseEntry | undefined> = (value) => {
  if (!isRecord(value) || typeof value.path !== "string" || (typeof value.id !== "string" && typeof value.id !== "number"))
    return { ok: true, value: undefined };
  return { ok: true, value: { id: String(value.id), label: typeof value.label === "string" ? value.label : "", path: value.path } };
};

const switchState = object({ allowed: optionalBoolean, reason: text });

const noSwitch: Decoded<typeof switchState> = {};
const databaseInfo = object({
  active: object({
    path: string,
    sizeBytes: optionalNumber,
    schemaVersion: text,
    counts: durableCount,
    machines: (value) => ({ ok: true, value: Array.isArray(value) ? value.length : 0 }),
  }),
  switch: orElse(optionalObject(switchState), noSwitch),
  databases: (value, at) => {
    const entries = listReplyOfRecords("databases", databaseEntry)(value, at);
    return { ok: true, value: entries.ok ? entries.value.filter((entry) => entry !== undefined) : [] };
  },
});

export interface DatabaseInfo {
  active: { path: string; sizeBytes?: number; schemaVersion?: string; durableRecords: number; machines: number };
  switchAllowed: boolean;
  switchReason: string | null;
  databases: DatabaseEntry[];
}

const databaseInfoReading = mapped(databaseInfo, ({ active, switch: switching, databases }): DatabaseInfo => {
  const { counts, ...rest } = active;
  return {
    active: { ...rest, durableRecords: counts.durable_records },
    switchAllowed: switching.allowed === true,
    switchReason: switching.reason !== undefined && switching.reason !== "" ? switching.reason : null,
    databases,
  };
});

export function fetchDatabaseInfo(signal?: AbortSignal): Promise<DatabaseInfo> {
  return apiCall("/api/database/info", {
    signal,
    decode: databaseInfoReading,
    fallback: "Could not load the database information.",
    malformed: { sentence: "The database information could not be read.", as: "replyErrorFirst" },
  });
}

export type DatabasePreview =
  { blocked: string } | { blocked: null; schemaVersion?: string; sizeBytes?: number; durableRecords: number; warnings: string[] };

const previewReply = object({
  file: orElse(optionalObject(object({ schemaVersion: text, sizeBytes: optionalNumber, counts: durableCount })), {
    counts: { durable_records: 0 },
  }),
  warnings: textListOrEmpty,
});

const shownPreview = mapped(previewReply, ({ file, warnings }): DatabasePreview => {
  const { counts, ...shown } = file;
  return { blocked: null, ...shown, durableRecords: counts.durable_records, warnings };
});

// Every field of a preview has a reading when missing, so a preview that is not blocked always decodes.
const databasePreview: Decoder<DatabasePreview> = (value, at) =>
  isRecord(value) && typeof value.blocked === "string" && value.blocked !== ""
    ? { ok: true, value: { blocked: value.blocked } }
    : shownPreview(value, at);

export function previewDatabase(path: string): Promise<DatabasePreview> {
  return apiCall("/api/database/import/preview", {
    method: "POST",
    body: { path },
    decode: databasePreview,
    bodyAsObject: true,
    fallback: "Could not check the file.",
    malformed: "replyErrorFirst",
  });
}

export async function registerDatabase(path: string): Promise<void> {
  await apiCall("/api/database/register", {
    method: "POST",
    body: { path },
    decode: unknownValue,
    fallback: "Could not add the database.",
  });
}

export async function removeDatabase(id: string): Promise<void> {
  await apiCall("/api/database/entries/" + pathSegment(id), {
    method: "DELETE",
    decode: unknownValue,
    fallback: "Could not remove the database from the list.",
  });
}

const databaseExport = object({ path: string, sizeBytes: optionalNumber, sha256: string });
export type DatabaseExport = Decoded<typeof databaseExport>;

export function exportDatabase(directory: string): Promise<DatabaseExport> {
  return apiCall("/api/database/export", {
    method: "POST",
    body: { directory },
    decode: databaseExport,
    fallback: "Could not export the database.",
    malformed: { sentence: "The export did not say where it saved the copy.", as: "fallback" },
  });
}

export async function prepareDatabaseSwitch(id: string): Promise<void> {
  await apiCall("/api/database/prepare-switch", {
    method: "POST",
    body: { id },
    decode: unknownValue,
    fallback: "Could not prepare the switch.",
  });
}

export const settingsShellQueries = {
  crashDiagnostics: queryOptions({ queryKey: settingsShellKeys.crashDiagnostics, queryFn: ({ signal }) => fetchCrashDiagnostics(signal) }),
  integrations: queryOptions({ queryKey: settingsShellKeys.integrations, queryFn: ({ signal }) => fetchIntegrations(signal) }),
  busyWarning: queryOptions({ queryKey: settingsShellKeys.busyWarning, queryFn: ({ signal }) => fetchBusyWarning(signal), staleTime: 0 }),
  database: queryOptions({ queryKey: settingsShellKeys.database, queryFn: ({ signal }) => fetchDatabaseInfo(signal) }),
};
