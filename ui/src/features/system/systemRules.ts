// The System screens' rules: status tones, sizes, capability texts, node registration, the
// node form and what a save sends, metric formats, and the trend chip and sparkline.
import type { MeshNode, MeshNodeSave, TrendPoint, WorkerEntry } from "../../api/system";
import { toText } from "../../lib/text";
import { finiteOrNull, isRecord } from "../../lib/readers";

export type Tone = "green" | "amber" | "red" | "grey";

export function statusTone(status: string | undefined, stale?: boolean): Tone {
  if (stale === true) return "amber";
  if (status === "healthy" || status === "ok" || status === "online") return "green";
  if (status === "degraded") return "amber";
  if (status === "unhealthy") return "red";
  return "grey";
}

function positive(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

/** Megabytes as a size: nothing when missing or 0, whole gigabytes from 1024. */
export function formatMegabytes(mb: unknown): string {
  const value = positive(mb);
  if (value === null) return "";
  return value >= 1024 ? Math.round(value / 1024) + " GB" : value + " MB";
}

function texts(value: unknown): string[] {
  return Array.isArray(value)
    ? value
        .filter((item) => item !== null && item !== undefined)
        .map((item) => toText(item))
        .filter((item) => item !== "")
    : [];
}

// Capabilities are a free-form map from the worker or the node's hints; they are read here,
// leniently, field by field.
type GpuDevice = { deviceIndex?: unknown; gpu?: unknown; vramMb?: unknown; freeVramMb?: unknown; available?: unknown };
type Capabilities = Record<string, unknown> & { gpuDevices?: unknown };

function devices(capabilities: Capabilities): GpuDevice[] {
  return Array.isArray(capabilities.gpuDevices) ? (capabilities.gpuDevices.filter(isRecord) as GpuDevice[]) : [];
}

function capabilitiesOf(value: unknown): Capabilities | null {
  return isRecord(value) ? value : null;
}

/** One line about a machine: "wildcard" without capabilities. */
export function capabilitySummary(value: unknown): string {
  const capabilities = capabilitiesOf(value);
  if (capabilities === null) return "wildcard";
  const parts: string[] = [];
  const add = (text: string) => {
    if (text !== "") parts.push(text);
  };
  add(toText(capabilities.machineId));
  add(toText(capabilities.cpuName));
  const threads = positive(capabilities.cpuThreadCount);
  if (threads !== null) add(threads + " threads");
  const ram = formatMegabytes(capabilities.systemMemoryMb);
  if (ram !== "") add(ram + " RAM");
  const cards = devices(capabilities);
  if (cards.length > 0) {
    add(
      cards.length +
        " GPUs: " +
        cards.map((card) => [toText(card.gpu), formatMegabytes(card.vramMb)].filter((t) => t !== "").join(" ")).join(", "),
    );
  } else {
    const vram = formatMegabytes(capabilities.gpuMemoryMb);
    add(
      [toText(capabilities.gpuName), vram === "" ? "" : vram + " VRAM", toText(capabilities.gpuBackend)]
        .filter((t) => t !== "")
        .join(" · "),
    );
  }
  return parts.join(" · ");
}

export function capabilityChips(value: unknown): string[] {
  const capabilities = capabilitiesOf(value);
  if (capabilities === null) return ["wildcard"];
  const lanes = Array.isArray(capabilities.modelLanes) ? capabilities.modelLanes.filter(isRecord) : [];
  const chips = [
    ...texts(capabilities.languages),
    ...texts(capabilities.tools),
    ...texts(capabilities.tags),
    ...lanes.map(
      (lane) =>
        toText(lane.modelId) + (lane.sampleCount !== undefined && lane.sampleCount !== null ? " n=" + toText(lane.sampleCount) : ""),
    ),
  ];
  const context = positive(capabilities.maxContextTokens);
  if (context !== null) chips.push(Math.round(context / 1000) + "k ctx");
  return chips;
}

export function gpuChips(value: unknown): string[] {
  const capabilities = capabilitiesOf(value);
  if (capabilities === null) return [];
  return devices(capabilities).map((card) => {
    let chip = card.deviceIndex !== undefined && card.deviceIndex !== null ? "GPU " + toText(card.deviceIndex) + " · " : "";
    chip += toText(card.gpu);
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

const numberText = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? String(value) : "");
const listText = (value: unknown) => texts(value).join(", ");

/** The form for a node; secrets are never filled in, only whether one is stored. */
export function nodeForm(node: MeshNode | null): NodeForm {
  const hints: Record<string, unknown> = node === null ? NEW_NODE_HINTS : isRecord(node.capabilityHints) ? node.capabilityHints : {};
  const mapping = node?.workspaceMappings?.[0];
  const source: MeshNode = node ?? { os: "windows", authMethod: "password", capacity: 1, enabled: true };
  return {
    id: source.id ?? "",
    label: source.label ?? "",
    host: source.host ?? "",
    port: numberText(source.port),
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
    machineId: toText(hints.machineId),
    cpuName: toText(hints.cpuName),
    cpuCoreCount: numberText(hints.cpuCoreCount),
    cpuThreadCount: numberText(hints.cpuThreadCount),
    systemMemoryMb: numberText(hints.systemMemoryMb),
    gpuName: toText(hints.gpuName),
    gpuBackend: typeof hints.gpuBackend === "string" ? hints.gpuBackend : "",
    gpuMemoryMb: numberText(hints.gpuMemoryMb),
    languages: listText(hints.languages),
    tools: listText(hints.tools),
    tags: listText(hints.tags),
    notes: source.notes ?? "",
    capabilityJson: JSON.stringify(hints, null, 2),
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
  const hints: Record<string, unknown> = { ...parsed };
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
  return number === null ? missing : number.toLocaleString("en-US");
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

export function formatLocalDateTime(value: unknown): string {
  if (typeof value !== "string" && typeof value !== "number") return "";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? toText(value) : date.toLocaleString();
}

export function formatLocalTime(value: unknown): string {
  if (typeof value !== "string" && typeof value !== "number") return "";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? toText(value) : date.toLocaleTimeString();
}

export function formatLocalDate(value: unknown): string {
  if (typeof value !== "string" && typeof value !== "number") return "";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? toText(value) : date.toLocaleDateString();
}

/** The CPU and memory a node's hints name, for its card. */
export function hintsCpuAndRam(hints: unknown): { cpuName: string; ramMb: unknown } {
  const record = capabilitiesOf(hints);
  return { cpuName: toText(record?.cpuName), ramMb: record?.systemMemoryMb };
}
