// The intake screen's arithmetic and texts, kept apart from React so the fit gate, the
// verdicts and the run figures can be checked on their own.
import type { IntakeHardware, IntakeModel, IntakePlan, IntakeResult, IntakeRun, IntakeSource } from "../../../api/models";
import { formatGigabytes } from "../../../lib/format";

export const DEFAULT_HEADROOM = 1.3;

export type Category = "new" | "measured" | "tooLarge" | "skipped";

/** The categories in the order the tiles show them. */
export const CATEGORIES: readonly Category[] = ["new", "measured", "tooLarge", "skipped"];
export const CATEGORY_LABELS: Record<Category, string> = { new: "new", measured: "measured", tooLarge: "too large", skipped: "skipped" };

export interface FitRow {
  category: Category;
  name: string;
  /** Width of the bar in % of its track; null when the row draws no bar. */
  barPercent: number | null;
  /** The bar's label, or "size unavailable". */
  sizeLabel: string;
  verdict: string;
}

export interface FitGate {
  /** VRAM in GB (MB / 1024); null when the plan has no usable figure. */
  vramGb: number | null;
  /** The factor the arithmetic used: the plan's, else 1.3. */
  headroom: number;
  ceilingGb: number | null;
  /** Where the ceiling marker stands, in % of each track; null without a VRAM figure. */
  markerPercent: number | null;
  rows: FitRow[];
  counts: Record<Category, number>;
}

function positive(value: number | undefined): number | null {
  return value !== undefined && value > 0 ? value : null;
}

export function headroomOf(plan: IntakePlan): number {
  return positive(plan.headroomFactor) ?? DEFAULT_HEADROOM;
}

function verdictOf(category: Category, reason: string | undefined): string {
  if (category === "skipped") return reason ?? "skipped";
  if (category === "tooLarge") return "queue bigger tier";
  if (category === "new") return "benchmark me";
  return "measured";
}

/**
 * The VRAM fit gate of a plan. Without a VRAM figure (0 or missing) there is no ceiling to
 * draw against, so no row gets a bar and every fit is unknown.
 */
export function fitGate(plan: IntakePlan): FitGate {
  const vramMb = positive(plan.vramMb);
  const vramGb = vramMb === null ? null : vramMb / 1024;
  const headroom = headroomOf(plan);
  const ceilingGb = vramGb === null ? null : vramGb * headroom;
  const lists: [Category, IntakeModel[]][] = [
    ["new", plan.newModels],
    ["measured", plan.alreadyMeasured],
    ["tooLarge", plan.tooLarge],
  ];
  const skipped = plan.skipped;
  let scale = ceilingGb === null ? 0 : ceilingGb * 1.1;
  for (const [, models] of lists) {
    for (const model of models) {
      const bytes = positive(model.sizeBytes);
      if (bytes !== null) scale = Math.max(scale, bytes / 1e9);
    }
  }
  const rows: FitRow[] = [];
  const row = (category: Category, model: IntakeModel, reason?: string) => {
    const bytes = positive(model.sizeBytes);
    const drawn = bytes !== null && ceilingGb !== null;
    const parameterSize = model.parameterSize;
    const known = parameterSize !== undefined && parameterSize !== "";
    const sizeLabel = drawn ? formatGigabytes(bytes) + (known ? " · " + parameterSize : "") : "size unavailable";
    const verdict = verdictOf(category, reason);
    rows.push({
      category,
      name: model.name ?? "—",
      // A skipped model's size is not part of the scale; its bar stays inside the track.
      barPercent: drawn ? Math.min(100, Math.max(2, (bytes / 1e9 / scale) * 100)) : null,
      sizeLabel,
      verdict: drawn || category === "skipped" ? verdict : "fit unknown · " + verdict,
    });
  };
  for (const [category, models] of lists) {
    for (const model of models) row(category, model);
  }
  for (const entry of skipped) row("skipped", entry.model, entry.reason);
  return {
    vramGb,
    headroom,
    ceilingGb,
    markerPercent: ceilingGb === null ? null : (ceilingGb / scale) * 100,
    rows,
    counts: {
      new: plan.newModels.length,
      measured: plan.alreadyMeasured.length,
      tooLarge: plan.tooLarge.length,
      skipped: skipped.length,
    },
  };
}

/** "{gpu or "GPU"} · {VRAM, whole} GB · ceiling ×{headroom}". */
export function fitGateHeading(gate: FitGate, gpu: string | undefined): string {
  const name = gpu === undefined || gpu === "" ? "GPU" : gpu;
  const vram = gate.vramGb === null ? "VRAM unknown" : gate.vramGb.toFixed(0) + " GB";
  return name + " · " + vram + " · ceiling ×" + String(gate.headroom);
}

/** The footnote under the gate; null without a VRAM figure. */
export function fitGateFootnote(gate: FitGate): string | null {
  if (gate.vramGb === null || gate.ceilingGb === null) return null;
  return (
    " VRAM ceiling (" +
    gate.ceilingGb.toFixed(1) +
    " GB = " +
    gate.vramGb.toFixed(0) +
    " × " +
    String(gate.headroom) +
    ") — models past it spill heavily and are queued for a bigger tier."
  );
}

// --- hardware profile -------------------------------------------------------------------

function mbAsGib(value: number | undefined): string | null {
  const mb = positive(value);
  return mb === null ? null : (mb / 1024).toFixed(1) + " GiB";
}

function known(value: string | undefined): value is string {
  return value !== undefined && value !== "";
}

export interface HardwareFacts {
  cpu: string;
  gpus: string;
  vram: string;
  ram: string;
  operatingSystem: string;
}

export function hardwareFacts(hardware: IntakeHardware): HardwareFacts {
  const cpu = known(hardware.cpu) ? hardware.cpu + (known(hardware.cpuArchitecture) ? " · " + hardware.cpuArchitecture : "") : "Unknown";
  const devices = hardware.gpuDevices;
  const gpus =
    devices.length > 0
      ? devices
          .map((device) => {
            const memory = mbAsGib(device.vramMb);
            return (device.gpu ?? "GPU") + (memory === null ? " (memory unknown)" : " (" + memory + ")");
          })
          .join(" · ")
      : known(hardware.gpu)
        ? hardware.gpu
        : "Unknown";
  return {
    cpu,
    gpus,
    vram: mbAsGib(hardware.vramMb) ?? "Unknown",
    ram: mbAsGib(hardware.ramMb) ?? "Unknown",
    operatingSystem: known(hardware.operatingSystem) ? hardware.operatingSystem : "Unknown",
  };
}

export function fitEstimateNote(gate: FitGate): string {
  const figure = gate.vramGb === null ? "no VRAM figure" : gate.vramGb.toFixed(1) + " GiB VRAM";
  return (
    "The fit estimate uses " +
    figure +
    ". This profile describes the Corvane host/runtime; a configured provider endpoint may run on another machine, so the estimate is not a remote-host admission check."
  );
}

// --- providers --------------------------------------------------------------------------

const PROVIDER_NAMES: Record<string, string> = { "llama-server": "llama-server", ollama: "Ollama", "lm-studio": "LM Studio" };

export function providerName(provider: string | undefined): string {
  const id = provider ?? "—";
  return PROVIDER_NAMES[id] ?? id;
}

export type SourceState = "reachable" | "unreachable" | "checking";

export function sourceState(source: IntakeSource): SourceState {
  if (source.reachable === true) return "reachable";
  if (source.reachable === undefined) return "checking";
  return "unreachable";
}

function count(value: number | undefined): number {
  return value !== undefined && value > 0 ? value : 0;
}

export function sourceLine(source: IntakeSource): string {
  const state = sourceState(source);
  if (state === "checking") return "checking";
  if (state === "unreachable") return "not reachable";
  const unregistered = count(source.unregisteredModelCount);
  return (
    (source.modelCount ?? "0") + " configured models" + (unregistered > 0 ? " · " + unregistered + " discovered but not registered" : "")
  );
}

export function hasUnregistered(sources: IntakeSource[]): boolean {
  return sources.some((source) => count(source.unregisteredModelCount) > 0);
}

// --- runs -------------------------------------------------------------------------------

export type RunTone = "good" | "partial" | "none";

export interface ResultBar {
  model: string;
  suite: string;
  widthPercent: number;
  tone: RunTone;
  figures: string;
}

/** A result's bar: at least 4 % wide; green from 0.7, amber above 0, red at 0. */
export function resultBar(result: IntakeResult): ResultBar {
  const passed = typeof result.passed === "number" ? result.passed : null;
  const total = typeof result.total === "number" ? result.total : null;
  const given = result.passRate ?? null;
  const rate = Math.min(1, Math.max(0, given ?? (passed !== null && total !== null && total > 0 ? passed / total : 0)));
  return {
    model: result.model ?? "—",
    suite: result.suiteId ?? "—",
    widthPercent: Math.max(rate * 100, 4),
    tone: rate >= 0.7 ? "good" : rate > 0 ? "partial" : "none",
    figures: Math.round(rate * 100) + "% (" + String(result.passed ?? "—") + "/" + String(result.total ?? "—") + ")",
  };
}

export function runStateText(run: IntakeRun): string {
  if (run.state === "running") return "— in progress";
  if (run.state === "error") return "— failed";
  return "— complete";
}

/** While a run has no results yet: what it is about to benchmark. */
export function loadingModelsText(run: IntakeRun): string {
  const toBenchmark = run.benchmarkModelCount;
  const fresh = run.newModelCount;
  let detail = "";
  if (toBenchmark !== undefined) detail = " — " + toBenchmark + (toBenchmark === 1 ? " model" : " models") + " to benchmark";
  else if (fresh !== undefined) detail = " — " + fresh + " new to benchmark";
  return "Loading models" + detail + "…";
}

/** "{n} now dominated — run corvane prune", or null when the run names none. */
export function dominatedText(run: IntakeRun): string | null {
  const dominated = run.dominated ?? [];
  return dominated.length > 0 ? dominated.length + " now dominated — run corvane prune" : null;
}
