// One typed function per shell or framework command the page uses. Screens call these,
// never the bridge, so a command's name and argument shape live in one place.
import { isRecord, recordOf } from "../lib/readers";
import { invoke, isNative, listen, type UnlistenFn } from "./bridge";

export interface ApiConfig {
  base: string;
  token: string;
}

export interface BackendStatus {
  ready: boolean;
  phase: string;
  /** Set once a service has stopped after start-up: the page can only wait for a restart. */
  error?: string;
}

export function asBackendStatus(value: unknown): BackendStatus | null {
  if (!isRecord(value)) return null;
  const { ready, phase, error } = value;
  if (typeof ready !== "boolean" || typeof phase !== "string") return null;
  return typeof error === "string" ? { ready, phase, error } : { ready, phase };
}

/** The local API's base and token; null when the shell has none to give. */
export async function getApiConfig(): Promise<ApiConfig | null> {
  const reply = await invoke("get_api_config");
  if (!isRecord(reply)) return null;
  const { base, token } = reply;
  // The shell answers an empty base when it could not learn the API's address.
  if (typeof base !== "string" || base === "" || typeof token !== "string") return null;
  return { base, token };
}

export async function backendStatus(): Promise<BackendStatus> {
  const reply = asBackendStatus(await invoke("backend_status"));
  if (reply === null) throw new Error("backend_status gave no status");
  return reply;
}

export function onBackendStatus(handler: (status: BackendStatus) => void): Promise<UnlistenFn> {
  return listen("backend-status", (event) => {
    const status = asBackendStatus(event.payload);
    if (status !== null) handler(status);
  });
}

/** Extra browser arguments for a new window; a failure counts as none. */
export async function windowBrowserArgs(): Promise<string | null> {
  try {
    const reply = await invoke("window_browser_args");
    return typeof reply === "string" && reply !== "" ? reply : null;
  } catch {
    return null;
  }
}

/** The stored shared session text, or null when there is none or it cannot be read. */
export async function readSharedAuth(): Promise<string | null> {
  try {
    const reply = await invoke("read_shared_auth");
    return typeof reply === "string" ? reply : null;
  } catch {
    return null;
  }
}

/**
 * True only when the credential store took the record. A refusal rejects with the shell's
 * reason (the store's own, such as a locked keyring), so the page can say what to do.
 */
export async function writeSharedAuth(content: string): Promise<boolean> {
  return (await invoke("write_shared_auth", { content })) === true;
}

export async function clearSharedAuth(): Promise<boolean> {
  try {
    return (await invoke("clear_shared_auth")) === true;
  } catch {
    return false;
  }
}

// --- Pellwick engine ---------------------------------------------------------------

/** The engine status as discovery and restart report it. */
export interface EngineStatus {
  available: boolean;
  compatible: boolean;
  version?: string | null;
  protocol?: number | null;
  reason?: string | null;
  host_url?: string | null;
  foreign_engine?: boolean;
}

export async function discoverPellwickEngine(): Promise<unknown> {
  return invoke("discover_pellwick_engine");
}

/** What the shell says of a restarted engine: whether it came up compatible, else why not. */
export interface EngineRestart {
  compatible: boolean;
  reason?: string;
}

// An answer that is no object, or lacks `compatible: true`, is an engine that did not come up.
function asEngineRestart(reply: unknown): EngineRestart {
  if (!isRecord(reply)) return { compatible: false };
  const { compatible, reason } = reply;
  return typeof reason === "string" ? { compatible: compatible === true, reason } : { compatible: compatible === true };
}

export async function restartPellwickEngine(): Promise<EngineRestart> {
  return asEngineRestart(await invoke("restart_pellwick_engine"));
}

/** The engine challenge signed with the host secret; refused for any window but the main one. */
export async function signPellwickHostChallenge(challenge: string): Promise<string> {
  const reply = await invoke("sign_pellwick_host_challenge", { challenge });
  if (typeof reply !== "string") throw new Error("sign_pellwick_host_challenge gave no response text");
  return reply;
}

// --- framework commands -----------------------------------------------------------

export async function listWindowLabels(): Promise<string[]> {
  const reply = await invoke("window|get_all_windows");
  return Array.isArray(reply) ? reply.filter((label): label is string => typeof label === "string") : [];
}

export async function unminimizeWindow(label: string): Promise<void> {
  await invoke("window|unminimize", { label });
}

export async function focusWindow(label: string): Promise<void> {
  await invoke("window|set_focus", { label });
}

export async function closeWindow(label: string): Promise<void> {
  await invoke("window|close", { label });
}

/** Sets the calling window's theme; null follows the system. */
export async function setWindowTheme(value: "light" | "dark" | null): Promise<void> {
  await invoke("window|set_theme", { value });
}

export interface WebviewWindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  resizable: boolean;
  minimizable: boolean;
  maximizable: boolean;
  closable: boolean;
  decorations: boolean;
  center: boolean;
  additionalBrowserArgs?: string;
}

/** Resolves once the window exists; rejects with the framework's error text. */
export async function createWebviewWindow(options: WebviewWindowOptions): Promise<void> {
  await invoke("webview|create_webview_window", { options });
}

/** The event the framework sends every page when a window is destroyed, with its label. */
export const WINDOW_DESTROYED_EVENT = "window://destroyed";

export function onWindowDestroyed(handler: (label: string) => void): Promise<UnlistenFn> {
  return listen(WINDOW_DESTROYED_EVENT, (event) => {
    const payload = event.payload;
    const label = typeof payload === "string" ? payload : recordOf(payload).label;
    if (typeof label === "string") handler(label);
  });
}

/** The folder chosen in the native folder picker, or null when the user cancelled. */
export async function pickFolder(title: string): Promise<string | null> {
  const reply = await invoke("dialog|open", { options: { directory: true, multiple: false, title } });
  return typeof reply === "string" && reply !== "" ? reply : null;
}

/** Opens an http(s) address in the default browser. */
export async function shellOpen(url: string): Promise<void> {
  await invoke("shell|open", { path: url });
}

export async function deepLinkIsRegistered(protocol: string): Promise<boolean> {
  return (await invoke("deep-link|is_registered", { protocol })) === true;
}

export async function deepLinkRegister(protocol: string): Promise<void> {
  await invoke("deep-link|register", { protocol });
}

function asLinkList(value: unknown): string[] {
  if (typeof value === "string") return [value];
  return Array.isArray(value) ? value.filter((link): link is string => typeof link === "string") : [];
}

export function onDeepLink(handler: (links: string[]) => void): Promise<UnlistenFn> {
  return listen("deep-link://new-url", (event) => handler(asLinkList(event.payload)));
}

export { isNative };

// --- settings: ports, startup, updates, about, database switch -------------------

/** The engine port as the shell resolves it (`current`), what is saved, and what runs. */
export interface PellwickPortSettings {
  current: number;
  saved: number | null;
  default: number;
  envOverride: boolean;
  running: number | null;
}

const isPort = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 65535;

function asPortSettings(command: string, reply: unknown): PellwickPortSettings {
  if (isRecord(reply)) {
    const { current, saved, default: fallback, envOverride, running } = reply;
    if (isPort(current) && isPort(fallback) && (saved === null || isPort(saved)) && (running === null || isPort(running))) {
      return { current, saved, default: fallback, envOverride: envOverride === true, running };
    }
  }
  throw new Error(command + " gave no port settings");
}

export async function getPellwickPortSettings(): Promise<PellwickPortSettings> {
  return asPortSettings("get_pellwick_port_settings", await invoke("get_pellwick_port_settings"));
}

export async function setPellwickEnginePort(port: number): Promise<PellwickPortSettings> {
  return asPortSettings("set_pellwick_engine_port", await invoke("set_pellwick_engine_port", { port }));
}

export async function resetPellwickEnginePort(): Promise<PellwickPortSettings> {
  return asPortSettings("reset_pellwick_engine_port", await invoke("reset_pellwick_engine_port"));
}

function asBoolean(command: string, reply: unknown): boolean {
  if (typeof reply !== "boolean") throw new Error(command + " gave no answer");
  return reply;
}

export async function autostartStatus(): Promise<boolean> {
  return asBoolean("autostart_status", await invoke("autostart_status"));
}

/** Resolves to the state the shell read back afterwards, not the one asked for. */
export async function autostartSet(enabled: boolean): Promise<boolean> {
  return asBoolean("autostart_set", await invoke("autostart_set", { enabled }));
}

export type UpdateChannel = "release" | "beta";

export const isUpdateChannel = (value: unknown): value is UpdateChannel => value === "release" || value === "beta";

function asChannel(command: string, reply: unknown): UpdateChannel {
  if (!isUpdateChannel(reply)) throw new Error(command + " gave no update channel");
  return reply;
}

export async function updateGetChannel(): Promise<UpdateChannel> {
  return asChannel("update_get_channel", await invoke("update_get_channel"));
}

/** Resolves to the channel the shell stored. */
export async function updateSetChannel(channel: UpdateChannel): Promise<UpdateChannel> {
  return asChannel("update_set_channel", await invoke("update_set_channel", { channel }));
}

export interface UpdateCheck {
  currentVersion: string;
  channel: string;
  status: "up-to-date" | "ahead" | "available";
  latestVersion: string;
  releaseNotes: string | null;
  isCritical: boolean;
  unsupported: boolean;
  installerAvailable: boolean;
  manualNote: string | null;
  sequence: number;
}

const UPDATE_STATUSES: ReadonlySet<unknown> = new Set<UpdateCheck["status"]>(["up-to-date", "ahead", "available"]);
const isUpdateStatus = (value: unknown): value is UpdateCheck["status"] => UPDATE_STATUSES.has(value);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

export async function updateCheck(channel: UpdateChannel): Promise<UpdateCheck> {
  const reply = await invoke("update_check", { channel });
  const record = recordOf(reply);
  const { currentVersion, status, latestVersion } = record;
  if (typeof currentVersion !== "string" || typeof latestVersion !== "string" || !isUpdateStatus(status)) {
    throw new Error("update_check gave no update check");
  }
  return {
    currentVersion,
    channel: typeof record.channel === "string" ? record.channel : channel,
    status,
    latestVersion,
    releaseNotes: textOrNull(record.releaseNotes),
    isCritical: record.isCritical === true,
    unsupported: record.unsupported === true,
    installerAvailable: record.installerAvailable === true,
    manualNote: textOrNull(record.manualNote),
    sequence: typeof record.sequence === "number" ? record.sequence : 0,
  };
}

export interface InstallOutcome {
  kind: string;
  message: string;
}

export async function updateInstall(channel: UpdateChannel, accessToken: string | null): Promise<InstallOutcome> {
  const reply = await invoke("update_install", { channel, accessToken });
  const record = recordOf(reply);
  if (typeof record.message !== "string") throw new Error("update_install gave no outcome");
  return { kind: typeof record.kind === "string" ? record.kind : "", message: record.message };
}

export interface UpdateProgress {
  downloaded: number;
  total: number;
}

export function onUpdateProgress(handler: (progress: UpdateProgress) => void): Promise<UnlistenFn> {
  return listen("update-progress", (event) => {
    const payload = event.payload;
    if (!isRecord(payload)) return;
    const { downloaded, total } = payload;
    if (typeof downloaded === "number" && typeof total === "number") handler({ downloaded, total });
  });
}

export interface AboutInfo {
  version: string | null;
  buildProfile: string | null;
}

export async function appAbout(): Promise<AboutInfo> {
  const reply = await invoke("app_about");
  const record = recordOf(reply);
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
  return { version: text(record.version), buildProfile: text(record.buildProfile) };
}

/** Answers at once; the shell then stops its services and starts again on the chosen database. */
export async function switchDatabase(): Promise<void> {
  await invoke("switch_database");
}

// --- file picker -------------------------------------------------------------------

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The file chosen in the native file picker (one file), or null when the user cancelled. */
export async function pickFile(title: string, filters: FileFilter[] = []): Promise<string | null> {
  const reply = await invoke("dialog|open", { options: { directory: false, multiple: false, title, filters } });
  return typeof reply === "string" && reply !== "" ? reply : null;
}
