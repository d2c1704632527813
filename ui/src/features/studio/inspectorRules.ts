// How the inspector's fields turn what was typed into a node's new configuration. Each
// function answers null when the input changes nothing or is not taken.
import type { CatalogModel } from "../../api/workflows";
import { isRecord } from "../../lib/readers";
import type { WorkflowNode } from "./model/types";

/**
 * A node's configuration as the workflow reply brings it. Opaque on purpose: it is free-form and
 * sent back whole, keys the Studio does not know included, so each rule below checks the type of
 * the one key it reads.
 */
export type Config = NonNullable<WorkflowNode["config"]>;

function without(config: Config, key: string): Config {
  const { [key]: _removed, ...rest } = config;
  return rest;
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** A whole number written plainly ("2048", " 2048 "), else null. */
export function wholeNumber(text: string): number | null {
  const trimmed = text.trim();
  if (!/^-?\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isSafeInteger(value) ? value : null;
}

/** Context field: blank removes `runtime`, a whole number different from the current one sets it; anything else is ignored. */
export function contextCommit(config: Config, text: string): Config | null {
  if (text.trim() === "") return Object.hasOwn(config, "runtime") ? without(config, "runtime") : null;
  const value = wholeNumber(text);
  if (value === null) return null;
  const current = isRecord(config.runtime) ? config.runtime.contextLength : undefined;
  return current === value ? null : { ...config, runtime: { contextLength: value } };
}

export function contextText(config: Config): string {
  const value = isRecord(config.runtime) ? config.runtime.contextLength : undefined;
  return typeof value === "number" ? String(value) : "";
}

/** Maximum iterations: only a whole number from 1 to 100 is sent. */
export function iterationsCommit(config: Config, text: string): Config | null {
  const value = wholeNumber(text);
  if (value === null || value < 1 || value > 100 || config.maxIterations === value) return null;
  return { ...config, maxIterations: value };
}

export function iterationsText(config: Config): string {
  return typeof config.maxIterations === "number" ? String(config.maxIterations) : "1";
}

/** Verification commands: one per line, trimmed, blank lines dropped; none removes the key. */
export function verificationCommit(config: Config, text: string): Config | null {
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const next = lines.length === 0 ? without(config, "verificationCommands") : { ...config, verificationCommands: lines };
  return sameJson(next, config) ? null : next;
}

export function verificationText(config: Config): string {
  const commands = config.verificationCommands;
  return Array.isArray(commands) ? commands.filter((c): c is string => typeof c === "string").join("\n") : "";
}

/** Rubric: trimmed; blank removes the key. */
export function rubricCommit(config: Config, text: string): Config | null {
  const rubric = text.trim();
  const next = rubric === "" ? without(config, "rubric") : { ...config, rubric };
  return sameJson(next, config) ? null : next;
}

export function rubricText(config: Config): string {
  return typeof config.rubric === "string" ? config.rubric : "";
}

export function toolProfileCommit(config: Config, profileId: string): Config | null {
  const next = profileId === "" ? without(config, "toolProfileId") : { ...config, toolProfileId: profileId };
  return sameJson(next, config) ? null : next;
}

export function flagCommit(config: Config, key: string, on: boolean): Config {
  return on ? { ...config, [key]: true } : without(config, key);
}

export type JsonCommit = { ok: true; config: Config | null } | { ok: false; error: string };

/** Configuration (JSON): blank means {}; anything but a JSON object is refused with a text. */
export function jsonCommit(config: Config, text: string): JsonCommit {
  if (text.trim() === "") return { ok: true, config: sameJson(config, {}) ? null : {} };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  if (!isRecord(parsed)) return { ok: false, error: "Configuration must be a JSON object." };
  return { ok: true, config: sameJson(parsed, config) ? null : parsed };
}

export function jsonText(config: Config): string {
  return JSON.stringify(config, null, 2);
}

/** One position field's text as a whole canvas unit, or null when it is not a number. */
export function positionValue(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text.trim());
  return Number.isFinite(value) ? Math.round(value) : null;
}

// --- model evidence ---------------------------------------------------------------

const percent = (rate: number) => Math.round(rate * 100);

function measured(model: CatalogModel): model is CatalogModel & { evidence: { passRate: number; sampleCount: number } } {
  return typeof model.evidence?.passRate === "number" && typeof model.evidence.sampleCount === "number";
}

export function modelOptionLabel(model: CatalogModel): string {
  const base = `${model.id} — ${model.provider}/${model.model}`;
  if (!measured(model)) return base;
  const { passRate, sampleCount, vramTier } = model.evidence;
  return `${base} · ${percent(passRate)}% coding (${sampleCount} tasks, ${vramTier ?? "unknown"} VRAM)`;
}

/** Catalogue models measured on coding at the machine's tier, strongest first. */
export function strongestOption(models: CatalogModel[], hardwareTier: string): CatalogModel | undefined {
  return models
    .filter(measured)
    .filter((model) => model.evidence.domain === "coding" && model.evidence.vramTier === hardwareTier)
    .sort((a, b) => b.evidence.passRate - a.evidence.passRate || b.evidence.sampleCount - a.evidence.sampleCount)[0];
}

export function evidenceText(
  assigned: CatalogModel | undefined,
  assignedId: string | undefined,
  models: CatalogModel[],
  hardwareTier: string,
): string {
  if (assigned !== undefined && measured(assigned)) {
    const { passRate, sampleCount, vramTier } = assigned.evidence;
    return `Measured coding results: ${percent(passRate)}% pass across ${sampleCount} coding tasks on the ${vramTier ?? hardwareTier} VRAM tier. You choose whether to assign this model.`;
  }
  if (assignedId === undefined) {
    const best = strongestOption(models, hardwareTier);
    if (best !== undefined && measured(best)) {
      return `Strongest measured option: ${best.id} — ${percent(best.evidence.passRate)}% pass across ${best.evidence.sampleCount} coding tasks on the ${hardwareTier} VRAM tier. This is evidence only; the model remains unassigned until you choose it.`;
    }
  }
  return `No matching coding benchmark evidence for this model on the detected ${hardwareTier} VRAM tier. Review available models and their evidence before choosing.`;
}
