// The System screens' rules: status tones, sizes, capability texts, node registration, the
// node form and what a save sends, metric formats, and the trend chip and sparkline.
import { NO_CAPABILITIES, readCapabilities, type Capabilities } from "../../api/capabilities";
import type { MeshNode, MeshNodeSave, TrendPoint, WorkerEntry } from "../../api/system";
import { finiteOrNull, isRecord } from "../../lib/readers";
import { groupedNumber, localDate, localDateTime, localTime } from "../../lib/localFormat";

export type Tone = "green" | "amber" | "red" | "grey";

export function statusTone(status: string | undefined, stale?: boolean): Tone {
  if (stale === true) return "amber";
  if (status === "healthy" || status === "ok" || status === "online") return "green";
  if (status === "degraded") return "amber";
  if (status === "unhealthy") return "red";
  return "grey";
}

function positive(value: number | undefined): number | null {
  return value !== undefined && value > 0 ? value : null;
}

/** Megabytes as a size: nothing when missing or 0, whole gigabytes from 1024. */
export function formatMegabytes(mb: unknown): string {
  const value = positive(finiteOrNull(mb) ?? undefined);
  if (value === null) return "";
  return value >= 1024 ? Math.round(value / 1024) + " GB" : value + " MB";
}

/** One line about a machine: "wildcard" without capabilities. */
export function capabilitySummary(capabilities: Capabilities | undefined): string {
  if (capabilities === undefined) return "wildcard";
  const parts: string[] = [];
  const add = (text: string) => {
    if (text !== "") parts.push(text);
  };
  add(capabilities.machineId ?? "");
  add(capabilities.cpuName ?? "");
  const threads = positive(capabilities.cpuThreadCount);
  if (threads !== null) add(threads + " threads");
  const ram = formatMegabytes(capabilities.systemMemoryMb);
  if (ram !== "") add(ram + " RAM");
  const cards = capabilities.gpuDevices;
  if (cards.length > 0) {
    add(
      cards.length +
        " GPUs: " +
        cards.map((card) => [card.gpu ?? "", formatMegabytes(card.vramMb)].filter((t) => t !== "").join(" ")).join(", "),
    );
  } else {
    const vram = formatMegabytes(capabilities.gpuMemoryMb);
    add([capabilities.gpuName ?? "", vram === "" ? "" : vram + " VRAM", capabilities.gpuBackend ?? ""].filter((t) => t !== "").join(" · "));
  }
  return parts.join(" · ");
}

export function capabilityChips(capabilities: Capabilities | undefined): string[] {
  if (capabilities === undefined) return ["wildcard"];
  const chips = [
    ...capabilities.languages,
    ...capabilities.tools,
    ...capabilities.tags,
    ...capabilities.modelLanes.map((lane) => (lane.modelId ?? "") + (lane.sampleCount !== undefined ? " n=" + lane.sampleCount : "")),
  ];
  const context = positive(capabilities.maxContextTokens);
  if (context !== null) chips.push(Math.round(context / 1000) + "k ctx");
  return chips;
}

export function gpuChips(capabilities: Capabilities | undefined): string[] {
  if (capabilities === undefined) return [];
  return capabilities.gpuDevices.map((card) => {
    let chip = card.deviceIndex !== undefined ? "GPU " + card.deviceIndex + " · " : "";
    chip += card.gpu ?? "";
    const size = formatMegabytes(card.vramMb);
    if (size !== "") chip += " · " + size;
    const free = formatMegabytes(card.freeVramMb);
    if (free !== "") chip += " · " + free + " free";
    if (card.available === false) chip += " · unavailable";
    return chip;
  });
}

export type Registration = { label: "registered" | "stale" | "not registered"; tone: Tone };

/** Whether the runner a node starts has registered: by its runner name, else its id. */
export function registrationState(node: MeshNode, runners: readonly WorkerEntry[]): Registration {
  const runnerName = (node.runnerName ?? "").trim() || (node.id ?? "");
  const runner = runners.find((candidate) => (candidate.name ?? "") === runnerName);
  if (runner === undefined) return { label: "not registered", tone: "grey" };
  return runner.stale === true ? { label: "stale", tone: "amber" } : { label: "registered", tone: "green" };
}

/** A worker card's title: its name, else its worker id, else "Worker {n}" (n from 1). */
export function workerTitle(entry: WorkerEntry, index: number): string {
  return entry.name || entry.workerId || "Worker " + (index + 1);
}

export const NODE_OS = ["windows", "linux", "macos", "unknown"] as const;
export const NODE_AUTH = ["password", "ssh_key", "token"] as const;
export const GPU_BACKENDS = ["cpu", "cuda", "rocm", "metal", "unknown"] as const;

export type NodeForm = {
  id: string;
  label: string;
  host: string;
  port: string;
  os: string;
  username: string;
  authMethod: string;
  password: string;
  controllerAuthToken: string;
  controllerEndpoint: string;
  runnerName: string;
  capacity: string;
  enabled: boolean;
  controllerPath: string;
  workerPath: string;
  machineId: string;
  cpuName: string;
  cpuCoreCount: string;
  cpuThreadCount: string;
  systemMemoryMb: string;
  gpuName: string;
  gpuBackend: string;
  gpuMemoryMb: string;
  languages: string;
  tools: string;
  tags: string;
  notes: string;
  capabilityJson: string;
  /** Whether the loaded node has these secrets stored (the fields themselves start empty). */
  passwordConfigured: boolean;
  controllerAuthTokenConfigured: boolean;
};

const NEW_NODE_HINTS = {
  machineId: "",
  cpuName: "",
  gpuName: "",
  gpuBackend: "cpu",
  tags: ["lan"],
  languages: ["typescript", "javascript", "markdown", "json"],
  tools: ["git"],
  verificationModes: ["exact_text", "anchor_neighborhood"],
  modelLanes: [],
};

const NEW_NODE_CAPABILITIES = readCapabilities(NEW_NODE_HINTS);

const numberText = (value: number | undefined) => (value !== undefined ? String(value) : "");

/** The form for a node; secrets are never filled in, only whether one is stored. */
export function nodeForm(node: MeshNode | null): NodeForm {
  // The JSON field holds the hints whole; the other fields show what they name.
  const json = node === null ? NEW_NODE_HINTS : isRecord(node.capabilityHints) ? node.capabilityHints : {};
  const hints = (node === null ? NEW_NODE_CAPABILITIES : node.hints) ?? NO_CAPABILITIES;
  const mapping = node?.workspaceMappings?.[0];
  const source: MeshNode = node ?? { os: "windows", authMethod: "password", capacity: 1, enabled: true };
  return {
    id: source.id ?? "",
    label: source.label ?? "",
    host: source.host ?? "",
    port: typeof source.port === "number" ? String(source.port) : "",
    os: source.os || "windows",
    username: source.username ?? "",
    authMethod: source.authMethod || "password",
    password: "",
    controllerAuthToken: "",
    controllerEndpoint: source.controllerEndpoint ?? "",
    runnerName: source.runnerName ?? "",
    capacity: numberText(source.capacity),
    enabled: source.enabled !== false,
    controllerPath: mapping?.controllerPath ?? "",
    workerPath: mapping?.workerPath ?? "",
    machineId: hints.machineId ?? "",
    cpuName: hints.cpuName ?? "",
    cpuCoreCount: numberText(hints.cpuCoreCount),
    cpuThreadCount: numberText(hints.cpuThreadCount),
    systemMemoryMb: numberText(hints.systemMemoryMb),
    gpuName: hints.gpuName ?? "",
    gpuBackend: hints.gpuBackendName ?? "",
    gpuMemoryMb: numberText(hints.gpuMemoryMb),
    languages: hints.languages.join(", "),
    tools: hints.tools.join(", "),
    tags: hints.tags.join(", "),
    notes: source.notes ?? "",
    capabilityJson: JSON.stringify(json, null, 2),
    passwordConfigured: source.passwordConfigured === true,
    controllerAuthTokenConfigured: source.controllerAuthTokenConfigured === true,
  };
}

/**
 * A typed number that must be positive: null when the field is blank; a text that is not a
 * positive number is refused, so a typo never clears a stored value.
 */
function typedPositive(text: string, label: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value <= 0) throw new Error(label + " must be a positive number");
  return value;
}

function splitList(text: string): string[] {
  return text
    .split(",")
    .map((item) => item.trim())
    .filter((item) => item !== "");
}

/** What "Save" sends for the form, or a failure naming the field that is wrong. */
export function nodeFromForm(form: NodeForm): MeshNodeSave {
  let parsed: unknown = {};
  if (form.capabilityJson.trim() !== "") parsed = JSON.parse(form.capabilityJson);
  // Sending {} in place of a list or a number would wipe the stored hints.
  if (!isRecord(parsed)) throw new Error("Capability JSON must be an object");
  const hints: MeshNodeSave["capabilityHints"] = { ...parsed };
  const setText = (key: string, text: string) => {
    if (text.trim() !== "") hints[key] = text.trim();
  };
  const setNumber = (key: string, text: string, label: string) => {
    const value = typedPositive(text, label);
    if (value !== null) hints[key] = value;
  };
  const setList = (key: string, text: string) => {
    const list = splitList(text);
    if (list.length > 0) hints[key] = list;
  };
  setText("machineId", form.machineId);
  setText("cpuName", form.cpuName);
  setNumber("cpuCoreCount", form.cpuCoreCount, "CPU cores");
  setNumber("cpuThreadCount", form.cpuThreadCount, "CPU threads");
  setNumber("systemMemoryMb", form.systemMemoryMb, "RAM MB");
  setText("gpuName", form.gpuName);
  setNumber("gpuMemoryMb", form.gpuMemoryMb, "VRAM MB");
  hints.gpuBackend =
    form.gpuBackend.trim() || (typeof parsed.gpuBackend === "string" && parsed.gpuBackend.trim() !== "" ? parsed.gpuBackend : "unknown");
  setList("languages", form.languages);
  setList("tools", form.tools);
  setList("tags", form.tags);

  const id = form.id.trim();
  const port = typedPositive(form.port, "Port");
  const capacity = typedPositive(form.capacity, "Capacity");
  const node: MeshNodeSave = {
    id,
    host: form.host.trim(),
    os: form.os || "windows",
    authMethod: form.authMethod || "password",
    runnerName: form.runnerName.trim() || id,
    capacity: capacity ?? 1,
    enabled: form.enabled,
    workspaceMappings:
      form.controllerPath.trim() !== "" && form.workerPath.trim() !== ""
        ? [{ controllerPath: form.controllerPath.trim(), workerPath: form.workerPath.trim() }]
        : [],
    capabilityHints: hints,
  };
  if (form.label.trim() !== "") node.label = form.label.trim();
  if (port !== null) node.port = port;
  if (form.username.trim() !== "") node.username = form.username.trim();
  if (form.controllerEndpoint.trim() !== "") node.controllerEndpoint = form.controllerEndpoint.trim();
  if (form.notes.trim() !== "") node.notes = form.notes.trim();
  // Write-only: sent only when typed, so a stored secret stays when the field is left empty.
  if (form.password !== "") node.password = form.password;
  if (form.controllerAuthToken !== "") node.controllerAuthToken = form.controllerAuthToken;
  return node;
}

// Metrics.

const missing = "—";

export function formatCount(value: unknown): string {
  const number = finiteOrNull(value);
  return number === null ? missing : groupedNumber(number);
}

export function formatSuccessRate(value: unknown): string {
  const rate = finiteOrNull(value);
  return rate === null ? missing : (rate * 100).toFixed(1) + "%";
}

export function formatAverageDuration(value: unknown): string {
  const ms = finiteOrNull(value);
  if (ms === null) return missing;
  return ms < 1000 ? Math.round(ms) + "ms" : (ms / 1000).toFixed(1) + "s";
}

// Trends.

export type TrendChip = { text: string; direction: "up" | "down" | "flat" };

/** The change of pass rate in points: "+" from 0, and never "-0pp". */
export function trendChip(delta: unknown): TrendChip {
  const value = finiteOrNull(delta) ?? 0;
  const direction = value > 0.01 ? "up" : value < -0.01 ? "down" : "flat";
  const points = Math.round(value * 100);
  if (points === 0) return { text: (value >= 0 ? "+" : "") + "0pp", direction };
  return { text: (value >= 0 ? "+" : "") + points + "pp", direction };
}

export const SPARKLINE = { width: 320, height: 56, goal: 0.7 } as const;

export type SparkPoint = { x: number; y: number; rate: number; n: string | undefined; runAt: string | number | undefined };

/** The points of a trend's history in the sparkline's box; entries without a rate are skipped. */
export function sparklinePoints(history: readonly TrendPoint[] = []): SparkPoint[] {
  const entries = history.filter((entry): entry is TrendPoint & { passRate: number } => entry.passRate !== undefined);
  const span = Math.max(1, entries.length - 1);
  return entries.map((entry, index) => {
    const rate = Math.min(1, Math.max(0, entry.passRate));
    return { x: 4 + (index / span) * 312, y: sparkY(rate), rate, n: entry.n, runAt: entry.runAt };
  });
}

export function sparkY(rate: number): number {
  return 52 - rate * 48;
}

type Moment = string | number | undefined;

// A time as the reader's locale writes it; one that is no date is shown as it came.
function formatMoment(value: Moment, write: (date: Date) => string): string {
  if (value === undefined) return "";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? String(value) : write(date);
}

export const formatLocalDateTime = (value: Moment) => formatMoment(value, localDateTime);
export const formatLocalTime = (value: Moment) => formatMoment(value, localTime);
export const formatLocalDate = (value: Moment) => formatMoment(value, localDate);

/** The CPU and memory a node's hints name, for its card. */
export function hintsCpuAndRam(hints: Capabilities | undefined): { cpuName: string; ramMb: number | undefined } {
  return { cpuName: hints?.cpuName ?? "", ramMb: hints?.systemMemoryMb };
}
