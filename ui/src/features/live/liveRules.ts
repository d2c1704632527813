// The rules of the live activity page, kept apart from its markup.
import type { Capabilities } from "../../api/capabilities";
import type { JobTrace, LiveFeed, MeshNode, SeriesPoint, ToolStep, TraceEvent, Worker } from "../../api/live";
import { finiteOrNull } from "../../lib/readers";

export type Selection = { id: string; archived: boolean };

/** A row's id for the trace paths: its full id, else its short one. */
export function rowId(row: { id?: string; fullId?: string }): string {
  return row.fullId || row.id || "";
}

/** The job a feed refresh shows: the newest running one when following, else the pick, else the first recent job. */
export function chooseJob(selection: Selection | null, followNewest: boolean, feed: LiveFeed): Selection | null {
  const newest = feed.running.at(-1);
  if (followNewest && newest !== undefined) {
    const id = rowId(newest);
    if (id !== "") return { id, archived: false };
  }
  if (selection !== null) return selection;
  const first = feed.recent[0];
  const id = first === undefined ? "" : rowId(first);
  return id === "" ? null : { id, archived: false };
}

/** The calls of a trace: the most any of its records tells, and how many of them are detailed. */
export function callCount(trace: JobTrace): { calls: number; detailed: number } {
  const detailed = trace.events.filter((event) => event.kind === "call").length;
  let calls = Math.max(detailed, trace.toolSequence.length);
  for (const row of trace.telemetry) {
    if (row.key === "toolCalls" && typeof row.value === "number" && Number.isFinite(row.value)) calls = Math.max(calls, row.value);
  }
  return { calls, detailed };
}

export function callCountText(trace: JobTrace): string {
  const { calls, detailed } = callCount(trace);
  return calls + " calls" + (detailed < calls ? " (" + detailed + " detailed)" : "");
}

export function barPercent(value: unknown, max: unknown): number {
  const v = finiteOrNull(value);
  const m = finiteOrNull(max);
  if (v === null || m === null || v === 0 || m === 0) return 0;
  return Math.min(100, Math.round((100 * v) / m));
}

const dash = (value: unknown) => (finiteOrNull(value) === null ? "–" : String(value));

export function stageClock(row: { wallSeconds?: unknown; limitSeconds?: unknown }): { percent: number; text: string } {
  return { percent: barPercent(row.wallSeconds, row.limitSeconds), text: dash(row.wallSeconds) + " s / " + dash(row.limitSeconds) + " s" };
}

export function toolBudget(row: { toolCalls?: unknown; maxToolCalls?: unknown }): { percent: number; text: string } {
  const max = finiteOrNull(row.maxToolCalls) ?? 20;
  return { percent: barPercent(row.toolCalls, max), text: dash(row.toolCalls) + " / " + max };
}

/** "HH:MM:SS" of an ISO time. */
export function timeOfDay(startedAt: string | undefined): string {
  return (startedAt ?? "").slice(11, 19);
}

/** "MM-DD HH:MM:SS" of an ISO time. */
export function monthDayTime(startedAt: string | undefined): string {
  return (startedAt ?? "").replace("T", " ").slice(5, 19);
}

export function pagerText(offset: number, shown: number, total: number): string {
  const from = total === 0 ? 0 : offset + 1;
  return from + "–" + (offset + shown) + " of " + total;
}

export function nextSort(current: { sort: string; dir: "asc" | "desc" }, key: string): { sort: string; dir: "asc" | "desc" } {
  if (current.sort === key) return { sort: key, dir: current.dir === "desc" ? "asc" : "desc" };
  return { sort: key, dir: "desc" };
}

/** Toggles an id in the picked list, which keeps the last two. */
export function togglePick(picked: string[], id: string): string[] {
  if (picked.includes(id)) return picked.filter((entry) => entry !== id);
  return [...picked, id].slice(-2);
}

export type Sparkline = { points: string; min: number; max: number };

/** The 90 × 20 polyline of a series, or null for fewer than two points. */
export function sparkline(points: SeriesPoint[]): Sparkline | null {
  const [head, last] = [points[0], points.at(-1)];
  if (points.length < 2 || head === undefined || last === undefined) return null;
  const first = head.t;
  const span = Math.max(1, last.t - first);
  const values = points.map((point) => point.v);
  const min = Math.min(...values);
  const max = Math.max(...values);
  const coords = points.map((point) => {
    const x = ((point.t - first) / span) * 88 + 1;
    const y = max === min ? 10 : 18 - ((point.v - min) / (max - min)) * 16;
    return round(x) + "," + round(y);
  });
  return { points: coords.join(" "), min, max };
}

const round = (value: number) => Math.round(value * 100) / 100;
const gigabytes = (mb: number) => (mb / 1024).toFixed(1);

/** One line per advertised GPU of a worker or node. */
export function gpuLines(capabilities: Capabilities | undefined): string[] {
  const devices = capabilities?.gpuDevices ?? [];
  if (devices.length > 0) {
    return devices.map(
      (device) =>
        (typeof device.deviceIndex === "number" ? "GPU " + device.deviceIndex + " · " : "") +
        (device.gpu ?? "") +
        (device.vramMb !== undefined ? " · " + gigabytes(device.vramMb) + " GB" : "") +
        (device.freeVramMb !== undefined ? " · " + gigabytes(device.freeVramMb) + " GB free" : ""),
    );
  }
  const name = capabilities?.gpuName ?? "";
  if (name === "") return [];
  const memory = capabilities?.gpuMemoryMb;
  return [name + (memory !== undefined ? " · " + gigabytes(memory) + " GB" : "")];
}

export type WorkerCard = { id: string; label: string; stale: boolean; source: string; host: string; gpus: string[] };

/** The remote workers the runner reports, then the configured mesh nodes. */
export function workerCards(workers: Worker[], nodes: MeshNode[]): WorkerCard[] {
  const remote = workers
    .filter((worker) => worker.endpoint !== "local")
    .map((worker) => ({
      id: "worker-" + (worker.name ?? ""),
      label: worker.name ?? "",
      stale: worker.stale === true,
      source: "runner report",
      host: worker.endpoint || "remote worker",
      gpus: gpuLines(worker.capabilities),
    }));
  const configured = nodes.map((node) => ({
    id: "node-" + (node.id ?? ""),
    label: node.label || node.id || "",
    stale: node.enabled !== true,
    source: "configured capability hints",
    host: node.host ?? "",
    gpus: gpuLines(node.capabilityHints),
  }));
  return [...remote, ...configured];
}

/** The tool-sequence entries past the detailed calls, as their summary lines. */
export function remainingSteps(trace: Pick<JobTrace, "events" | "toolSequence">): { key: string; text: string }[] {
  const calls = trace.events.filter((event) => event.kind === "call").length;
  return trace.toolSequence
    .filter((step) => (step.index ?? 0) > calls)
    .map((step: ToolStep, position) => {
      const parts = ["#" + (step.index ?? "") + " " + (step.name ?? "")];
      if (step.findPattern) parts.push(" · find " + step.findPattern);
      if (step.editMode) parts.push(" · " + step.editMode);
      if (step.identicalToPrevious === true) parts.push(" · repeats prior call");
      if (step.resultStatus) parts.push(" · " + step.resultStatus);
      if (step.verifierPassed === true) parts.push(" · verifier passed");
      return { key: (step.index ?? "") + ":" + position, text: parts.join("") };
    });
}

export function telemetryKey(row: { group?: string; key?: string }): string {
  return (row.group ?? "") + "." + (row.key ?? "");
}

/** The telemetry rows whose value differs from the last load's. */
export function changedTelemetry(
  previous: ReadonlyMap<string, string>,
  trace: JobTrace,
): { changed: Set<string>; values: Map<string, string> } {
  const values = new Map<string, string>();
  const changed = new Set<string>();
  for (const row of trace.telemetry) {
    const key = telemetryKey(row);
    const value = String(row.value ?? "");
    values.set(key, value);
    // The first load of a job has nothing to differ from.
    if (previous.size > 0 && previous.get(key) !== value) changed.add(key);
  }
  return { changed, values };
}

export type TimelineEntry =
  | { key: string; kind: "call"; event: TraceEvent; call: number }
  | { key: string; kind: "result"; event: TraceEvent }
  | { key: string; kind: "model"; text: string; turn: number };

// FNV-1a over the text: a short, stable digest for a key, never for anything else.
function digest(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return (hash >>> 0).toString(36) + "." + text.length;
}

// An event's key without its repeat count, kept per event: a refreshed trace shares the events
// it still holds, so only new ones are digested.
const eventBases = new WeakMap<TraceEvent, string>();
function eventBase(event: TraceEvent): string {
  let base = eventBases.get(event);
  if (base === undefined) {
    base = (event.kind ?? "") + "\u0000" + (event.name ?? "") + "\u0000" + digest(event.text ?? "");
    eventBases.set(event, base);
  }
  return base;
}

/**
 * The timeline's entries, each keyed by what it is (kind, tool, text, and which repeat of that
 * same entry it is) rather than by where it stands, so a trace that grows or loses its oldest
 * entries keeps the key, and the drawn row, of every entry it still holds.
 */
export function timelineEntries(trace: Pick<JobTrace, "events" | "modelText">): TimelineEntry[] {
  // The first of its kind keeps the bare base (which ends in its text's length, never in "#" and a
  // number): a trace of 20,000 events then builds no second string for most of them.
  const seen = new Map<string, number>();
  const keyOf = (base: string) => {
    const repeat = seen.get(base);
    seen.set(base, repeat === undefined ? 1 : repeat + 1);
    return repeat === undefined ? base : base + "#" + repeat;
  };
  const { events, modelText } = trace;
  const entries: TimelineEntry[] = new Array<TimelineEntry>(events.length);
  let call = 0;
  for (const [index, event] of events.entries()) {
    const key = keyOf(eventBase(event));
    if (event.kind === "call") {
      call += 1;
      entries[index] = { key, kind: "call", event, call };
    } else entries[index] = { key, kind: "result", event };
  }
  for (const [index, text] of modelText.entries()) {
    entries.push({ key: keyOf("model\u0000" + digest(text)), kind: "model", text, turn: index + 1 });
  }
  return entries;
}
