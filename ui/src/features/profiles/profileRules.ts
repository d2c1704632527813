// The Profiles screens' rules: lifecycle state and actions, the run and sampling forms,
// JSON texts that must hold objects, the slots that use a run profile, and when an import
// may be applied.
import type { Assignment, ImportResult, LifecycleAction, RunProfile, RunProfileSave, SamplingProfile } from "../../api/profiles";
import { isRecord } from "../../lib/readers";
import { parseJsonObject, type JsonObject } from "../../lib/json";

export const REZ_MODES = [
  "Standard mode",
  "PTC mode",
  "Minimal mode",
  "Qwen Worker",
  "Qwen Deterministic Edit",
  "Qwen Worker Edit",
] as const;
export const DEFAULT_REZ_MODE = "Qwen Worker";

type Lifecycled = { enabled?: unknown; archived?: unknown };

export function lifecycleState(record: Lifecycled): "archived" | "disabled" | "enabled" {
  if (record.archived === true) return "archived";
  return record.enabled === false ? "disabled" : "enabled";
}

/** The buttons a record offers, as [label, action]. */
export function lifecycleActions(record: Lifecycled): [string, LifecycleAction][] {
  const state = lifecycleState(record);
  if (state === "archived") return [["Restore", "restore"]];
  return [state === "enabled" ? ["Disable", "disable"] : ["Enable", "enable"], ["Archive", "archive"]];
}

export type RunProfileForm = {
  id: string;
  label: string;
  modelConfigurationId: string;
  rezMode: string;
  samplingProfileId: string;
  toolProfileId: string;
};

export const EMPTY_RUN_FORM: RunProfileForm = {
  id: "",
  label: "",
  modelConfigurationId: "",
  rezMode: DEFAULT_REZ_MODE,
  samplingProfileId: "",
  toolProfileId: "",
};

/** A row in the form: as it is ("Edit") or as a new copy ("Duplicate"). */
export function runProfileForm(profile: RunProfile, copy: boolean): RunProfileForm {
  const id = profile.id ?? "";
  const label = profile.label ?? "";
  return {
    id: copy ? id + "-copy" : id,
    label: copy ? label + " copy" : label,
    modelConfigurationId: profile.modelConfigurationId ?? "",
    rezMode: profile.rezMode || DEFAULT_REZ_MODE,
    samplingProfileId: profile.samplingProfileId ?? "",
    toolProfileId: profile.toolProfileId ?? "",
  };
}

export function runProfileFromForm(form: RunProfileForm): RunProfileSave {
  const profile: RunProfileSave = {
    id: form.id.trim(),
    label: form.label.trim(),
    modelConfigurationId: form.modelConfigurationId,
    rezMode: form.rezMode,
  };
  if (form.samplingProfileId !== "") profile.samplingProfileId = form.samplingProfileId;
  if (form.toolProfileId !== "") profile.toolProfileId = form.toolProfileId;
  return profile;
}

export type SamplingForm = { id: string; label: string; settings: string };

export const EMPTY_SAMPLING_FORM: SamplingForm = { id: "", label: "", settings: JSON.stringify({ temperature: 0.2 }, null, 2) };

export function samplingForm(profile: SamplingProfile, copy: boolean): SamplingForm {
  const settings = isRecord(profile.settings) ? profile.settings : {};
  return { id: (profile.id ?? "") + (copy ? "-copy" : ""), label: profile.label ?? "", settings: JSON.stringify(settings, null, 2) };
}

/**
 * A JSON text that must hold an object: the parser's message when it does not parse, and
 * "{name} must be an object" when it parses to anything else, so nothing odd is sent.
 */
export function parseObject(text: string, name: string): JsonObject {
  const value = parseJsonObject(text);
  if (value === null) throw new Error(name + " must be an object");
  return value;
}

/** The slots whose assignment names the profile, joined by ", "; "-" when none. */
export function usedBy(profileId: string | undefined, assignments: readonly Assignment[]): string {
  const slots = assignments.filter((assignment) => assignment.runProfileId === profileId).map((assignment) => assignment.slot ?? "");
  return slots.length > 0 ? slots.join(", ") : "-";
}

/** Apply only after a preview, and with its conflicts either absent or to be replaced. */
export function canApply(result: ImportResult | null, replaceConflicts: boolean): boolean {
  return result !== null && result.dryRun && (result.conflicts.length === 0 || replaceConflicts);
}

export const BUNDLE_FILE_NAME = "corvane-configuration.json";

export function bundleFileText(bundle: unknown): string {
  return JSON.stringify(bundle, null, 2) + "\n";
}
