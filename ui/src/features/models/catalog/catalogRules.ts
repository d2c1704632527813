// The catalog's rules: roles and which models each accepts, provider labels, the location
// text of a choice, the defaults that are sent, variant requests and the value formats.
import type { CatalogModel, DefaultsBody, RoleChoices } from "../../../api/modelCatalog";
import { toText } from "../../../lib/text";
import { stringOf } from "../../../lib/readers";

export const ROLES = [
  { id: "assistant", label: "Assistant" },
  { id: "coding", label: "Coding" },
  { id: "reasoning", label: "Reasoning" },
  { id: "general", label: "General" },
  { id: "embedding", label: "Embedding" },
] as const;

/** Coding has one app-wide default only: provider defaults never carry it. */
export const PROVIDER_ROLES = ROLES.filter((role) => role.id !== "coding");

const PROVIDER_LABELS: Record<string, string> = {
  "llama-server": "llama-server",
  "lm-studio": "LM Studio",
  ollama: "Ollama",
  tressolan: "Tressolan",
};

/** The local providers, in the order of the provider-defaults block. */
export const LOCAL_PROVIDERS = ["ollama", "lm-studio", "llama-server"] as const;

export const CONTEXT_WINDOWS = [
  { label: "32K", tokens: 32768 },
  { label: "64K", tokens: 65536 },
  { label: "128K", tokens: 131072 },
  { label: "192K", tokens: 196608 },
  { label: "256K", tokens: 262144 },
] as const;

export function providerLabel(provider: unknown): string {
  const id = toText(provider);
  return PROVIDER_LABELS[id] ?? id;
}

export function roleLabel(role: unknown): string {
  const id = toText(role);
  return ROLES.find((candidate) => candidate.id === id)?.label ?? id;
}

export function modelName(model: CatalogModel): string {
  return stringOf(model.model) || stringOf(model.id);
}

export function isEmbeddingModel(model: CatalogModel): boolean {
  return model.modelType === "embedding" || model.modelType === "embeddings";
}

/** The models a role accepts: embedding takes only embedding models, every other role only the rest. */
export function eligibleModels(models: CatalogModel[], role: string, provider?: string): CatalogModel[] {
  return models.filter(
    (model) => typeof model.id === "string" && model.id !== "" && isEmbeddingModel(model) === (role === "embedding") && (provider === undefined || model.provider === provider),
  );
}

export function firstFolder(locations: unknown, provider: string): string | null {
  if (typeof locations !== "object" || locations === null) return null;
  const folders = (locations as Record<string, unknown>)[provider];
  const first = Array.isArray(folders) ? folders.find((folder) => typeof folder === "string" && folder !== "") : undefined;
  return typeof first === "string" ? first : null;
}

export function locationText(model: CatalogModel | undefined, locations: unknown): string {
  if (model === undefined) return "No model selected";
  const path = stringOf(model.artifactPath);
  if (path !== "") return path + " (exact registered file)";
  const provider = stringOf(model.provider);
  if (provider === "tressolan") return (stringOf(model.endpoint) || "endpoint not configured") + " (externally managed Tressolan server)";
  const label = providerLabel(provider);
  const folder = firstFolder(locations, provider);
  if (folder !== null) return folder + " (configured " + label + " folder, passed when Corvane starts " + label + ")";
  return "Managed by " + label + " (no folder configured in Settings)";
}

function choicesOf(value: unknown, withoutCoding: boolean): RoleChoices {
  const out: RoleChoices = {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) return out;
  for (const [role, id] of Object.entries(value)) {
    if (withoutCoding && role === "coding") continue;
    if (typeof id === "string" && id !== "") out[role] = id;
  }
  return out;
}

/** The editor's starting choices from the catalog's `defaults` block. */
export function initialChoices(defaults: unknown): DefaultsBody {
  const block = typeof defaults === "object" && defaults !== null ? (defaults as Record<string, unknown>) : {};
  const providerDefaults: Record<string, RoleChoices> = {};
  const perProvider = block.providerDefaults;
  if (typeof perProvider === "object" && perProvider !== null && !Array.isArray(perProvider)) {
    for (const [provider, roles] of Object.entries(perProvider)) providerDefaults[provider] = choicesOf(roles, true);
  }
  return { defaults: choicesOf(block.defaults, false), providerDefaults };
}

/** What a save sends: chosen roles only, no "coding" per provider, no provider left without a choice. */
export function defaultsBody(choices: DefaultsBody): DefaultsBody {
  const providerDefaults: Record<string, RoleChoices> = {};
  for (const [provider, roles] of Object.entries(choices.providerDefaults)) {
    const kept = choicesOf(roles, true);
    if (Object.keys(kept).length > 0) providerDefaults[provider] = kept;
  }
  return { defaults: choicesOf(choices.defaults, false), providerDefaults };
}

/** Variant bases: llama-server and Tressolan profiles. */
export function variantBases(models: CatalogModel[]): CatalogModel[] {
  return models.filter((model) => typeof model.id === "string" && (model.provider === "llama-server" || model.provider === "tressolan"));
}

export function variantRequest(base: CatalogModel, tokens: number, acknowledge: boolean): { tressolan: boolean; body: Record<string, unknown> } {
  if (base.provider === "tressolan") return { tressolan: true, body: { baseId: base.id, contextLength: tokens } };
  const body: Record<string, unknown> = { baseId: base.id, suffix: "ctx" + tokens / 1024 + "k", contextLength: tokens };
  if (acknowledge) body.acknowledgeUnverifiedFit = true;
  return { tressolan: false, body };
}

/** A refresh change's value: a missing one "not recorded", a bool "yes" or "no". */
export function changeValue(value: unknown): string {
  if (value === undefined || value === null || value === "") return "not recorded";
  if (typeof value === "boolean") return value ? "yes" : "no";
  return toText(value);
}

export function hashKindLabel(kind: unknown): string {
  if (kind === "verified-artifact-sha256") return "Verified file SHA-256";
  if (kind === "declared-provider-identity") return "Declared provider identity";
  return "Identity hash";
}

export function headBadge(head: unknown): string {
  if (head === "mtp") return "MTP head";
  if (head === "mtpstripped") return "MTP head removed";
  return "No MTP head";
}

export function plural(count: number, one: string, many: string): string {
  return count + " " + (count === 1 ? one : many);
}

/** Bytes as GiB (2^30) with two decimals; "—" when not a number. */
export function formatGibibytes(bytes: unknown): string {
  return typeof bytes === "number" && Number.isFinite(bytes) ? (bytes / 2 ** 30).toFixed(2) + " GiB" : "—";
}

/** Bytes as GB (10^9) with two decimals; "—" when not a number. */
export function formatGigabytes2(bytes: unknown): string {
  return typeof bytes === "number" && Number.isFinite(bytes) ? (bytes / 1e9).toFixed(2) + " GB" : "—";
}

/** The chips of the loop-assignments list for one model. */
export function loopAssignmentChips(model: CatalogModel): string[] {
  const assignments = typeof model.assignments === "object" && model.assignments !== null ? (model.assignments as Record<string, unknown>) : {};
  const appWide = Array.isArray(assignments.appWide) ? assignments.appWide : Array.isArray(model.roles) ? model.roles : [];
  const chips = appWide.map((role) => "App-wide: " + roleLabel(role));
  const fallbacks = Array.isArray(assignments.providerFallback) ? assignments.providerFallback : [];
  for (const entry of fallbacks) {
    const [provider, role] = toText(entry).split(":");
    if (provider && role) chips.push(providerLabel(provider) + " fallback: " + roleLabel(role));
  }
  return chips;
}

/** A library model's head as a suffix of its size line. */
export function headSuffix(head: unknown): string {
  if (head === "mtp") return " · MTP head";
  if (head === "mtpstripped") return " · MTP head removed";
  return " · no MTP head";
}

type Copy = { role?: unknown; verified?: unknown; matchedBy?: unknown; hardLinks?: unknown; ollamaTags?: unknown };

/** "{role}" with "?" when matched by name only, " · {n} links" when hard-linked, " · {tags}" for Ollama. */
export function copyText(copy: Copy): string {
  let out = toText(copy.role) + (copy.verified === true ? "" : "?");
  if (typeof copy.hardLinks === "number" && copy.hardLinks > 1) out += " · " + copy.hardLinks + " links";
  const tags = Array.isArray(copy.ollamaTags) ? copy.ollamaTags.map((tag) => toText(tag)).filter(Boolean) : [];
  if (tags.length > 0) out += " · " + tags.join(", ");
  return out;
}

export function copyTooltip(copy: Copy): string {
  return copy.verified === true ? "hash-verified (" + toText(copy.matchedBy) + ")" : "matched by name, not hash-verified";
}

export function untrackedBytes(untracked: { bytes?: unknown }[]): number {
  return untracked.reduce((sum, entry) => sum + (typeof entry.bytes === "number" && Number.isFinite(entry.bytes) ? entry.bytes : 0), 0);
}
