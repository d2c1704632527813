// The model settings' rules: the providers and their folder notes, what a registration sends,
// the texts of a registered model and of an app task's effective choice, a loop's patch, and
// a tool profile's form and what its save sends.
import type { CatalogModel } from "../../../api/modelCatalog";
import type { AppTask, LoopPatch, LoopValues, ModelRegistration, ToolProfileRecord, ToolProfileSave } from "../../../api/modelSettings";
import { modelName } from "../../models";
import { isRecord } from "../../../lib/readers";
import { groupedNumber } from "../../../lib/localFormat";

export const FOLDER_PROVIDERS = [
  { id: "ollama", label: "Ollama", note: "Ordered model-store folders. The first folder is passed to Corvane-managed Ollama launches." },
  {
    id: "lm-studio",
    label: "LM Studio",
    note: "Ordered model-library folders. LM Studio may also need its own library setting or restart.",
  },
  {
    id: "llama-server",
    label: "llama-server",
    note: "Search roots for user-supplied GGUF files. Registered models still keep their exact file path.",
  },
] as const;

export const REGISTRABLE = [
  { id: "lm-studio", label: "LM Studio" },
  { id: "ollama", label: "Ollama" },
  { id: "tressolan", label: "Tressolan" },
] as const;

export type Registration = {
  provider: string;
  model: string;
  endpoint: string;
  creator: string;
  source: string;
  embedding: boolean;
  artifactPath: string;
  quantization: string;
  contextLength: string;
};

export const EMPTY_REGISTRATION: Registration = {
  provider: "lm-studio",
  model: "",
  endpoint: "",
  creator: "",
  source: "",
  embedding: false,
  artifactPath: "",
  quantization: "",
  contextLength: "",
};

const WHOLE_NUMBER = /^\d+$/;

export function canRegister(form: Registration): boolean {
  if (form.model.trim() === "") return false;
  if (form.provider !== "tressolan") return true;
  return form.artifactPath.trim() !== "" && form.quantization.trim() !== "" && WHOLE_NUMBER.test(form.contextLength.trim());
}

/** The provider and trimmed model, plus only the fields that are filled and belong to the provider. */
export function registrationBody(form: Registration): ModelRegistration {
  const tressolan = form.provider === "tressolan";
  const body: ModelRegistration = { provider: form.provider, model: form.model.trim() };
  const optional = (key: "endpoint" | "creator" | "source" | "artifactPath" | "weightQuantization", value: string) => {
    if (value.trim() !== "") body[key] = value.trim();
  };
  optional("endpoint", form.endpoint);
  if (!tressolan) optional("creator", form.creator);
  optional("source", form.source);
  if (!tressolan && form.embedding) body.modelType = "embeddings";
  if (tressolan) {
    optional("artifactPath", form.artifactPath);
    optional("weightQuantization", form.quantization);
    if (form.contextLength.trim() !== "") body.contextLength = Number(form.contextLength.trim());
  }
  return body;
}

/** A catalog model as these sections read it: its options and declared context are part of the catalog reply. */
export type SettingsModel = CatalogModel;

/** An option's value as text; only texts, numbers and booleans count. */
export function optionText(model: SettingsModel, key: string): string | null {
  const options = model.options ?? {};
  const value = options[key];
  return typeof value === "string" || typeof value === "number" || typeof value === "boolean" ? String(value) : null;
}

const grouped = (value: string): string => {
  const number = Number(value);
  return value.trim() !== "" && Number.isFinite(number) ? groupedNumber(number) : value;
};

export function contextText(model: SettingsModel): string {
  const declared =
    typeof model.contextLength === "number" || typeof model.contextLength === "string"
      ? String(model.contextLength)
      : optionText(model, "num_ctx");
  return declared === null || declared === "" ? "not declared" : grouped(declared) + " tokens";
}

export function runtimeText(model: SettingsModel): string {
  const kv = optionText(model, "llama_k_cache_quantization_type") ?? optionText(model, "kv_cache_type");
  const parallel = optionText(model, "parallel");
  return (
    (kv === null ? "KV cache not declared" : "KV cache " + kv) +
    (parallel === null ? "" : " · " + parallel + (parallel === "1" ? " slot" : " slots"))
  );
}

/** The line below an app task's selector: what it uses now, and why. */
export function effectiveText(task: AppTask, models: CatalogModel[]): string {
  const effective = task.effective ?? {};
  const roleLabel = task.roleLabel ?? "";
  if (effective.source === "none" || effective.source === undefined)
    return "No model is set. Choose one here or set the " + roleLabel + " default.";
  const id = effective.modelId ?? "";
  const model = models.find((candidate) => candidate.id === id);
  const name = model === undefined ? id : modelName(model);
  const runProfile = effective.runProfile?.id ?? "";
  const origin =
    effective.source === "assignment" ? (runProfile !== "" ? "run profile " + runProfile : "chosen here") : roleLabel + " default";
  const issue = effective.issue ?? "";
  return "Using " + name + " (" + origin + ")" + (issue === "" ? "" : ". " + issue + ".");
}

export const LOOP_FIELDS = [
  { key: "contextLength", label: "Context (tokens)", name: "Context for " },
  { key: "gpuLayers", label: "GPU layers", name: "GPU layers for " },
] as const;

export const KV_CACHE_TYPES = ["f16", "q8_0", "q4_0"] as const;

export type LoopFields = { contextLength: string; kvCacheType: string; gpuLayers: string };

/**
 * The patch of one loop: a blank number field is null, the KV cache "Model's own" is null. A
 * text that is not a number is refused with its field's name instead of clearing the setting.
 */
export function loopPatch(fields: LoopFields): { patch: LoopPatch } | { errors: string[] } {
  const errors: string[] = [];
  const numberOf = (text: string, label: string): number | null => {
    const trimmed = text.trim();
    if (trimmed === "") return null;
    const value = Number(trimmed);
    if (!Number.isFinite(value)) errors.push(label + " must be a number.");
    return value;
  };
  const contextLength = numberOf(fields.contextLength, "Context (tokens)");
  const gpuLayers = numberOf(fields.gpuLayers, "GPU layers");
  if (errors.length > 0) return { errors };
  return { patch: { contextLength, kvCacheType: fields.kvCacheType === "" ? null : fields.kvCacheType, gpuLayers } };
}

export function storedLoopFields(loop: LoopValues | undefined): LoopFields {
  return { contextLength: loop?.contextLength ?? "", kvCacheType: loop?.kvCacheType ?? "", gpuLayers: loop?.gpuLayers ?? "" };
}

export type ToolProfileForm = {
  mode: "create" | "edit";
  /** The id the edit is saved under (edit mode). */
  original: string;
  id: string;
  label: string;
  description: string;
  toolkit: string;
  allowed: string;
  instructions: string;
  policy: string;
};

/** The form for a clone (create mode, id "{id}-copy") or an edit of the profile. */
export function profileForm(profile: ToolProfileRecord, mode: "create" | "edit"): ToolProfileForm {
  const id = profile.id ?? "";
  return {
    mode,
    original: id,
    id: mode === "create" ? id + "-copy" : id,
    label: profile.label ?? "",
    description: profile.description ?? "",
    toolkit: profile.toolkit.join(", "),
    allowed: profile.policy.allowedTools.join(", "),
    instructions: profile.instructions ?? "",
    policy: JSON.stringify(profile.policy.rest, null, 2),
  };
}

const splitList = (text: string): string[] =>
  text
    .split(",")
    .map((entry) => entry.trim())
    .filter((entry) => entry !== "");

/** What "Save profile" sends, or the refusal: the policy must be a JSON object (blank is an empty one). */
export function profileSave(form: ToolProfileForm): { save: ToolProfileSave } | { error: string } {
  let parsed: unknown = {};
  if (form.policy.trim() !== "") {
    try {
      parsed = JSON.parse(form.policy);
    } catch {
      return { error: "Policy must be valid JSON." };
    }
  }
  if (!isRecord(parsed)) return { error: "Policy must be valid JSON." };
  const { allowedTools: _typed, ...policy } = parsed;
  const allowed = splitList(form.allowed);
  if (allowed.length > 0) policy.allowedTools = allowed;
  return {
    save: {
      id: form.id.trim(),
      label: form.label,
      description: form.description,
      toolkit: splitList(form.toolkit),
      instructions: form.instructions,
      policy,
    },
  };
}
