// The serving sections' rules: the memory-reserve form and the patch it makes, the GPU
// placement form and its change-only patch, the lease lines, provider service ids, and the
// fit and suggestion texts.
import type {
  GpuPlacement,
  Guardrail,
  GuardrailLane,
  GuardrailPatch,
  LeaseHolder,
  ModelFit,
  PlacementLane,
  PlacementPatch,
  Suggestion,
} from "../../../api/serving";
import { formatMiB } from "../../../lib/format";
import { groupedNumber } from "../../../lib/localFormat";

/** Below this VRAM reserve the display and other apps can lose their memory. */
export const LOW_RESERVE_MIB = 64;

type Parsed = { kind: "blank" } | { kind: "number"; value: number } | { kind: "invalid" };
const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

function parse(text: string): Parsed {
  const trimmed = text.trim();
  if (trimmed === "") return { kind: "blank" };
  return NUMBER.test(trimmed) ? { kind: "number", value: Number(trimmed) } : { kind: "invalid" };
}

const numberText = (value: number | undefined): string => (value === undefined ? "" : String(value));

export type ReserveForm = { vram: string; ram: string; cpu: string; mode: string; lanes: Record<string, string> };

function storedLaneMap(guardrail: Guardrail): Record<string, number> {
  return guardrail.policy.vramReserveMiBByLane;
}

export function laneLabel(lane: GuardrailLane): string {
  return (lane.name || lane.laneId) + " reserve (MiB)";
}

/** The form as the stored policy fills it: a card shows its stored entry, else its own reserve. */
export function reserveForm(guardrail: Guardrail): ReserveForm {
  const { policy } = guardrail;
  const stored = storedLaneMap(guardrail);
  const fraction = policy.maxCpuLayerFraction;
  return {
    vram: numberText(policy.vramReserveMiB),
    ram: numberText(policy.ramReserveMiB),
    cpu: fraction === undefined ? "" : String(Math.round(fraction * 100)),
    mode: policy.mode || "enforce",
    lanes: Object.fromEntries(
      guardrail.gpuLanes.map((lane) => [
        lane.laneId,
        lane.laneId in stored ? String(stored[lane.laneId]) : numberText(lane.vramReserveMiB),
      ]),
    ),
  };
}

/** A typed number that differs from what the field started with; null when unchanged or blank. */
function changedNumber(text: string, initial: string): number | null {
  const typed = parse(text);
  if (typed.kind !== "number") return null;
  const before = parse(initial);
  return before.kind === "number" && before.value === typed.value ? null : typed.value;
}

/**
 * The patch holds only what the user changed from the stored policy, so a fresh form and a
 * form with the stored values typed back both give an empty patch. `invalid` names the
 * fields whose text is not a number; they never reach the patch.
 */
export function reservePatch(form: ReserveForm, guardrail: Guardrail): { patch: GuardrailPatch; invalid: string[] } {
  const initial = reserveForm(guardrail);
  const patch: GuardrailPatch = {};
  const invalid: string[] = [];
  const check = (text: string, label: string) => {
    if (parse(text).kind === "invalid") invalid.push(label);
  };

  check(form.vram, "VRAM reserve (MiB)");
  const vram = changedNumber(form.vram, initial.vram);
  if (vram !== null) patch.vramReserveMiB = vram;
  check(form.ram, "RAM reserve (MiB)");
  const ram = changedNumber(form.ram, initial.ram);
  if (ram !== null) patch.ramReserveMiB = ram;

  const stored = storedLaneMap(guardrail);
  const lanes = { ...stored };
  for (const lane of guardrail.gpuLanes) {
    const text = form.lanes[lane.laneId] ?? "";
    const typed = parse(text);
    if (typed.kind === "invalid") {
      invalid.push(laneLabel(lane));
      continue;
    }
    // A card enters the map only when the user changed it; a blanked card leaves it.
    if (typed.kind === "blank") {
      if (parse(initial.lanes[lane.laneId] ?? "").kind !== "blank") delete lanes[lane.laneId];
      continue;
    }
    const changed = changedNumber(text, initial.lanes[lane.laneId] ?? "");
    if (changed !== null) lanes[lane.laneId] = changed;
  }
  const sameLanes =
    Object.keys(lanes).length === Object.keys(stored).length && Object.entries(lanes).every(([lane, value]) => stored[lane] === value);
  if (!sameLanes) patch.vramReserveMiBByLane = lanes;

  check(form.cpu, "Most layers allowed on the CPU (%)");
  const cpu = changedNumber(form.cpu, initial.cpu);
  const storedFraction = guardrail.policy.maxCpuLayerFraction;
  if (cpu !== null && (storedFraction === undefined || Math.abs(cpu / 100 - storedFraction) > 0.000000001))
    patch.maxCpuLayerFraction = cpu / 100;

  if (form.mode !== initial.mode) patch.mode = form.mode;
  return { patch, invalid };
}

/** Whether the VRAM reserve or a card reserve is typed below the low-reserve threshold. */
export function needsLowReserveAck(form: ReserveForm): boolean {
  return [form.vram, ...Object.values(form.lanes)].some((text) => {
    const typed = parse(text);
    return typed.kind === "number" && typed.value < LOW_RESERVE_MIB;
  });
}

/** "Reset to defaults": every policy value back to Corvane's own. */
export const RESET_PATCH: GuardrailPatch = {
  mode: null,
  vramReserveMiB: null,
  vramReserveMiBByLane: null,
  ramReserveMiB: null,
  maxCpuLayerFraction: null,
  cudaOverheadMiB: null,
};

export type PlacementForm = { strategy: string; preferredLane: string; measureSpeed: string; maxLoadedModels: string };

export const DEFAULT_MAX_LOADED = 8;

export function placementForm(placement: GpuPlacement): PlacementForm {
  const { settings } = placement;
  return {
    strategy: settings.strategy ?? "",
    preferredLane: settings.preferredLanes[0] ?? "",
    measureSpeed: settings.measureSpeed ?? "",
    maxLoadedModels: String(settings.maxLoadedModels ?? DEFAULT_MAX_LOADED),
  };
}

/** Only the changed settings; `invalid` when the model count is not a whole number from 1 to 64. */
export function placementPatch(form: PlacementForm, placement: GpuPlacement): { patch: PlacementPatch; invalid: boolean } {
  const initial = placementForm(placement);
  const patch: PlacementPatch = {};
  if (form.strategy !== initial.strategy) patch.strategy = form.strategy;
  if (form.preferredLane !== initial.preferredLane) patch.preferredLanes = form.preferredLane === "" ? null : [form.preferredLane];
  if (form.measureSpeed !== initial.measureSpeed) patch.measureSpeed = form.measureSpeed;
  const typed = parse(form.maxLoadedModels);
  const count = typed.kind === "number" ? typed.value : Number.NaN;
  const invalid = !(Number.isInteger(count) && count >= 1 && count <= 64);
  if (!invalid && count !== Number(initial.maxLoadedModels)) patch.maxLoadedModels = count;
  return { patch, invalid };
}

export function laneName(lane: PlacementLane): string {
  const name = lane.name ?? "";
  return name === "" ? lane.laneId : name + " (" + lane.laneId + ")";
}

/** Grouped MiB digits without the unit, for lines that name the unit themselves. */
export function mib(value: number | undefined): string {
  return value === undefined ? "?" : groupedNumber(Math.round(value));
}

export function holderLine(holder: LeaseHolder): string {
  const size = holder.needMiB ?? holder.minMiB;
  const learned =
    holder.sizeSource === "learned"
      ? " (learned from " + (holder.samples !== undefined ? String(holder.samples) : "recent") + " runs; hint " + mib(holder.minMiB) + ")"
      : "";
  return (holder.app ?? "") + " · " + (holder.kind ?? "") + " · " + mib(size) + " MiB" + learned;
}

/** The provider lifecycle's service id of each local provider. */
export const SERVICE_OF: Record<string, string> = { "llama-server": "llamaserver", "lm-studio": "lmstudio", ollama: "ollama" };

export function suggestionText(suggestion: Suggestion): string {
  return (
    "context " +
    (suggestion.contextLength ?? "") +
    ", KV cache " +
    (suggestion.kvCacheType ?? "") +
    ", " +
    (suggestion.gpuLayers ?? "") +
    " GPU layers"
  );
}

export function fitText(fit: ModelFit): string {
  const reason = fit.reason ?? "";
  if (fit.fits === true)
    return "Fits now" + (fit.vramHeadroomMiB !== undefined ? " (" + formatMiB(fit.vramHeadroomMiB) + " to spare)" : "");
  if (fit.fits === false) {
    return (
      "Won't fit right now" +
      (fit.vramMiB !== undefined ? ": needs about " + formatMiB(fit.vramMiB) : "") +
      (reason !== "" ? " · " + reason : "")
    );
  }
  return "Can't tell yet whether it fits" + (reason !== "" ? ": " + reason : "");
}

/** The placement patch that sets one model's override; an empty strategy or card inherits the placement's own. */
export function overridePatch(modelId: string, strategy: string, lane: string): PlacementPatch {
  const entry: { strategy?: string; preferredLanes?: string[] } = {};
  if (strategy !== "") entry.strategy = strategy;
  if (lane !== "") entry.preferredLanes = [lane];
  return { perModel: { [modelId]: entry } };
}

/** The placement patch that removes one model's override. */
export const overrideRemoval = (modelId: string): PlacementPatch => ({ perModel: { [modelId]: null } });
