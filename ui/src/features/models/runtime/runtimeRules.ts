// The runtime tab's rules: the editor's starting state for a profile, its field rules, what a
// tuned copy sends, residency against the model servers, and the value formats.
import type { InferencePreset, Profile, ProfileEntry, ServerInfo, SmokeReceipt, TunedProfileBody } from "../../../api/modelRuntime";
import type { JsonObject } from "../../../lib/json";
import { recordOf } from "../../../lib/readers";

export const TASK_CLASSES = [
  { id: "coding", label: "General coding" },
  { id: "coding_bugfix", label: "Bug fix" },
  { id: "coding_single_file", label: "Single-file implementation" },
  { id: "coding_multi_file", label: "Multi-file change" },
  { id: "coding_mechanical", label: "Mechanical edit" },
  { id: "coding_config_error", label: "Configuration / error path" },
  { id: "coding_retrieval", label: "Retrieval-heavy coding" },
  { id: "code_review", label: "Code review" },
  { id: "test_generation", label: "Test generation" },
] as const;
export const DEFAULT_TASK_CLASS = "coding_bugfix";

export const SAMPLING_NUMBERS = [
  "temperature",
  "topP",
  "topK",
  "minP",
  "typicalP",
  "repeatPenalty",
  "presencePenalty",
  "frequencyPenalty",
  "seed",
] as const;
export const REASONING_EFFORTS = ["low", "medium", "high", "xhigh", "max"] as const;
export const QUANT_CONTEXTS = [8192, 16384, 32768, 65536] as const;
export const LOCAL_BACKENDS = new Set(["llama-server", "ollama", "lm-studio"]);
/** The preset choice that stands for a typed custom preset id. */
export const CUSTOM = "__custom__";

type Settings = JsonObject;

export type { Profile };
export const profileId = (profile: Profile | undefined): string => profile?.entry.id ?? "";

export function defaultPresetId(entry: ProfileEntry): string {
  const haystack = [entry.id ?? "", entry.model ?? "", entry.displayName ?? ""].join(" ");
  return /qwen/i.test(haystack) ? "unsloth_nonthinking_general" : "provider_default";
}

export type EditorState = {
  presetChoice: string;
  customId: string;
  taskClass: string;
  settings: Settings;
  options: JsonObject;
  endpoint: string;
  systemPrompt: string;
  sourceUrl: string;
  newId: string;
};

/** The settings a task class starts from: its task preset, else the profile's sampling. */
export function taskSettings(entry: ProfileEntry, taskClass: string): Settings {
  // A task preset is a settings map kept as it came; one that is no record counts as none.
  const preset = recordOf(entry.taskPresets[taskClass]);
  if (Object.keys(preset).length > 0) return { ...preset };
  return { ...entry.sampling };
}

export function editorStateFor(profile: Profile, taskClass: string, presets: InferencePreset[]): EditorState {
  const entry = profile.entry;
  const fallback = defaultPresetId(entry);
  const assigned = entry.taskPresetProvenance[taskClass]?.samplingProfileId ?? "";
  const known = (id: string) => presets.find((preset) => preset.id === id);
  const preset = known(assigned) ?? (assigned === "" ? known(fallback) : undefined);
  let settings = taskSettings(entry, taskClass);
  if (Object.keys(settings).length === 0) settings = { ...(known(assigned)?.settings ?? known(fallback)?.settings ?? {}) };
  const presetChoice = assigned === "" ? fallback : known(assigned) ? assigned : CUSTOM;
  return {
    presetChoice,
    customId: presetChoice === CUSTOM ? assigned : "",
    taskClass,
    settings,
    options: { ...entry.options },
    endpoint: entry.endpoint ?? "",
    systemPrompt: entry.systemPrompt || (preset?.systemPrompt ?? ""),
    sourceUrl: preset?.sourceUrl ?? "",
    newId: (entry.id ?? "") + "-tuned",
  };
}

/** The custom preset id as typed: lower case, every other character "_", at most 80. */
export function customPresetId(typed: string): string {
  return typed
    .toLowerCase()
    .replace(/[^a-z0-9_]/g, "_")
    .slice(0, 80);
}

export const PRESET_ID = /^[a-z0-9_]{1,80}$/;

/** A number field: empty removes the key; a text that is no number leaves the settings as they were. */
export function withNumber(settings: Settings, key: string, typed: string): Settings {
  const next = { ...settings };
  if (typed.trim() === "") {
    delete next[key];
    return next;
  }
  const value = Number(typed);
  if (!Number.isFinite(value)) return settings;
  next[key] = value;
  return next;
}

export function withStops(settings: Settings, typed: string): Settings {
  const next = { ...settings };
  const stops = typed
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
  if (stops.length === 0) delete next.stop;
  else next.stop = stops;
  return next;
}

export type ThinkingMode = "default" | "off" | "on";
export function thinkingMode(settings: Settings): ThinkingMode {
  return settings.noThink === true ? "off" : settings.noThink === false ? "on" : "default";
}
export function withThinking(settings: Settings, mode: ThinkingMode): Settings {
  const next = { ...settings };
  if (mode === "default") delete next.noThink;
  else next.noThink = mode === "off";
  return next;
}

/** What "Save new model profile with this assignment" sends, or the refusal text. */
export function tunedProfileBody(
  profile: Profile,
  state: EditorState,
  presets: InferencePreset[],
): { body: TunedProfileBody } | { error: string } {
  const entry = profile.entry;
  const presetId = state.presetChoice === CUSTOM ? state.customId : state.presetChoice;
  if (!PRESET_ID.test(presetId)) return { error: "Use a custom inference preset ID with lowercase letters, digits, and underscores." };
  const presetIds = new Set(presets.map((preset) => preset.id));
  const taskPresets: JsonObject = {};
  for (const [key, value] of Object.entries(entry.taskPresets)) if (!presetIds.has(key)) taskPresets[key] = value;
  taskPresets[state.taskClass] = state.settings;
  const preset = presets.find((candidate) => candidate.id === presetId);
  return {
    body: {
      endpoint: state.endpoint,
      options: state.options,
      sampling: entry.sampling,
      taskPresets,
      taskClass: state.taskClass,
      samplingProfileId: presetId,
      systemPrompt: state.systemPrompt,
      saveAs: state.newId.trim(),
      sourceUrl: state.sourceUrl.trim() || (preset?.sourceUrl ?? ""),
      note: "Inference preset " + presetId + " assigned to " + state.taskClass + " in Model Tuning UI",
    },
  };
}

/** A copy may be saved only under a new id: the baseline is never overwritten. */
export function canSaveCopy(newId: string, selectedId: string): boolean {
  const id = newId.trim();
  return id !== "" && id !== selectedId;
}

export function normalisedEndpoint(endpoint: string): string {
  return endpoint.replace(/\/+$/, "").replace(/\/v1$/, "").replace(/\/+$/, "");
}

const withoutLatest = (name: string) => name.replace(/:latest$/, "");

export type Residency = "resident" | "not resident" | "unknown";
export function residency(profile: Profile, servers: ServerInfo[]): Residency {
  const entry = profile.entry;
  const endpoint = entry.endpoint ?? "";
  const server = servers.find(
    (candidate) =>
      candidate.backend === profile.backend &&
      (endpoint === "" || normalisedEndpoint(candidate.endpoint ?? "") === normalisedEndpoint(endpoint)),
  );
  if (server === undefined) return "unknown";
  const model = entry.model ?? "";
  const loaded = server.loadedModels;
  return loaded.some((name) => name === model || withoutLatest(name) === withoutLatest(model)) ? "resident" : "not resident";
}

export { formatMiB } from "../../../lib/format";

export function kvLabel(type: string | undefined): string {
  const text = type ?? "";
  if (text === "" || text.toLowerCase() === "f16") return "F16";
  return text.replace(/_0$/, "").toUpperCase();
}

export function tokensPerSecond(value: number | undefined): string | null {
  return value !== undefined ? value.toFixed(1) + " tok/s" : null;
}

export function smokeReport(model: string, receipt: SmokeReceipt): string {
  const rate = receipt.decodeTps !== undefined ? " at " + receipt.decodeTps.toFixed(1) + " tok/s" : "";
  return "Smoke benchmark completed for " + model + "; result is provisional" + rate + ".";
}

/** The presets' settings applied by "Apply preset". */
export function applyPreset(state: EditorState, preset: InferencePreset): EditorState {
  return {
    ...state,
    settings: { ...preset.settings },
    systemPrompt: preset.systemPrompt || state.systemPrompt,
    sourceUrl: preset.sourceUrl || state.sourceUrl,
  };
}
