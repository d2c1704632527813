// The catalog's rules: roles and which models each accepts, provider labels, the location
// text of a choice, the defaults that are sent, variant requests and the value formats.
import type { CatalogModel, CatalogReply, DefaultsBody, LibraryCopy, RoleChoices, VariantRequest } from "../../../api/modelCatalog";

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

// Other families pass fields of their own replies, decoded as text; a missing one shows as "".
export function providerLabel(provider: string | undefined): string {
  const id = provider ?? "";
  return PROVIDER_LABELS[id] ?? id;
}

export function roleLabel(role: string | undefined): string {
  const id = role ?? "";
  return ROLES.find((candidate) => candidate.id === id)?.label ?? id;
}

export function modelName(model: Pick<CatalogModel, "model" | "id">): string {
  return model.model || model.id || "";
}

export function isEmbeddingModel(model: Pick<CatalogModel, "modelType">): boolean {
  return model.modelType === "embedding" || model.modelType === "embeddings";
}

/** A model the registry can be told to use: one with an id. */
export function hasId(model: CatalogModel): model is CatalogModel & { id: string } {
  return model.id !== undefined && model.id !== "";
}

/** Whether a role (of `provider`, for its fallback) accepts the model: embedding takes only embedding models, every other role only the rest. */
export function acceptsModel(model: CatalogModel, role: string, provider?: string): boolean {
  return hasId(model) && isEmbeddingModel(model) === (role === "embedding") && (provider === undefined || model.provider === provider);
}

/** The models a role accepts. */
export function eligibleModels(models: CatalogModel[], role: string, provider?: string): CatalogModel[] {
  return models.filter((model) => acceptsModel(model, role, provider));
}

const NO_MODELS: CatalogModel[] = [];
type ByKind = { embedding: CatalogModel[]; other: CatalogModel[] };

/** What the defaults editor's selects offer, sorted out of a catalog once. */
export type EligibleChoices = {
  /** What `eligibleModels` gives for a role (of `provider`, for its fallback). */
  choices: (role: string, provider?: string) => CatalogModel[];
  /** The first model of each id. */
  byId: Map<string, CatalogModel>;
};

/**
 * Every role's choices and each id's model, in one pass: every role but embedding accepts the
 * same models, so a catalog of thousands is gone through once, not once a select.
 */
export function eligibleByRole(models: CatalogModel[]): EligibleChoices {
  const everyProvider: ByKind = { embedding: [], other: [] };
  const byProvider = new Map<string, ByKind>();
  const byId = new Map<string, CatalogModel>();
  for (const model of models) {
    if (!hasId(model)) continue;
    if (!byId.has(model.id)) byId.set(model.id, model);
    const embedding = isEmbeddingModel(model);
    (embedding ? everyProvider.embedding : everyProvider.other).push(model);
    if (model.provider === undefined) continue;
    let own = byProvider.get(model.provider);
    if (own === undefined) byProvider.set(model.provider, (own = { embedding: [], other: [] }));
    (embedding ? own.embedding : own.other).push(model);
  }
  const choices = (role: string, provider?: string) => {
    const kinds = provider === undefined ? everyProvider : byProvider.get(provider);
    if (kinds === undefined) return NO_MODELS;
    return role === "embedding" ? kinds.embedding : kinds.other;
  };
  return { choices, byId };
}

export type ProviderFolders = CatalogReply["locations"];

export function firstFolder(locations: ProviderFolders, provider: string): string | null {
  return locations[provider]?.[0] ?? null;
}

export function locationText(model: CatalogModel | undefined, locations: ProviderFolders): string {
  if (model === undefined) return "No model selected";
  const path = model.artifactPath ?? "";
  if (path !== "") return path + " (exact registered file)";
  const provider = model.provider ?? "";
  if (provider === "tressolan") return (model.endpoint || "endpoint not configured") + " (externally managed Tressolan server)";
  const label = providerLabel(provider);
  const folder = firstFolder(locations, provider);
  if (folder !== null) return folder + " (configured " + label + " folder, passed when Corvane starts " + label + ")";
  return "Managed by " + label + " (no folder configured in Settings)";
}

function choicesOf(value: RoleChoices | undefined, withoutCoding: boolean): RoleChoices {
  const out: RoleChoices = {};
  for (const [role, id] of Object.entries(value ?? {})) {
    if (withoutCoding && role === "coding") continue;
    if (id !== "") out[role] = id;
  }
  return out;
}

/** The editor's starting choices from the catalog's `defaults` block: no "coding" per provider. */
export function initialChoices(defaults: DefaultsBody): DefaultsBody {
  const providerDefaults: Record<string, RoleChoices> = {};
  for (const [provider, roles] of Object.entries(defaults.providerDefaults)) providerDefaults[provider] = choicesOf(roles, true);
  return { defaults: choicesOf(defaults.defaults, false), providerDefaults };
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
export function variantBases(models: CatalogModel[]): (CatalogModel & { id: string })[] {
  return models.filter(
    (model): model is CatalogModel & { id: string } =>
      model.id !== undefined && (model.provider === "llama-server" || model.provider === "tressolan"),
  );
}

export function variantRequest(base: CatalogModel, tokens: number, acknowledge: boolean): VariantRequest {
  const baseId = base.id ?? "";
  if (base.provider === "tressolan") return { tressolan: true, body: { baseId, contextLength: tokens } };
  const body: VariantRequest["body"] = { baseId, suffix: "ctx" + tokens / 1024 + "k", contextLength: tokens };
  if (acknowledge) body.acknowledgeUnverifiedFit = true;
  return { tressolan: false, body };
}

/** A refresh change's value: a missing one "not recorded", a bool "yes" or "no". */
export function changeValue(value: string | boolean | undefined): string {
  if (value === undefined || value === "") return "not recorded";
  if (typeof value === "boolean") return value ? "yes" : "no";
  return value;
}

export function hashKindLabel(kind: string | undefined): string {
  if (kind === "verified-artifact-sha256") return "Verified file SHA-256";
  if (kind === "declared-provider-identity") return "Declared provider identity";
  return "Identity hash";
}

export function headBadge(head: string | undefined): string {
  if (head === "mtp") return "MTP head";
  if (head === "mtpstripped") return "MTP head removed";
  return "No MTP head";
}

export function plural(count: number, one: string, many: string): string {
  return count + " " + (count === 1 ? one : many);
}

/** Bytes as GiB (2^30) with two decimals; "—" when not a number. */
export function formatGibibytes(bytes: number | undefined): string {
  return bytes !== undefined ? (bytes / 2 ** 30).toFixed(2) + " GiB" : "—";
}

/** Bytes as GB (10^9) with two decimals; "—" when not a number. */
export function formatGigabytes2(bytes: number | undefined): string {
  return bytes !== undefined ? (bytes / 1e9).toFixed(2) + " GB" : "—";
}

/** The app-wide roles of a model: its assignments, else its declared roles. */
export function appWideRoles(model: CatalogModel): string[] {
  return model.assignments?.appWide ?? model.roles;
}

/** The chips of the loop-assignments list for one model. */
export function loopAssignmentChips(model: CatalogModel): string[] {
  const chips = appWideRoles(model).map((role) => "App-wide: " + roleLabel(role));
  for (const entry of model.assignments?.providerFallback ?? []) {
    const [provider, role] = entry.split(":");
    if (provider && role) chips.push(providerLabel(provider) + " fallback: " + roleLabel(role));
  }
  return chips;
}

/** A library model's head as a suffix of its size line. */
export function headSuffix(head: string | undefined): string {
  if (head === "mtp") return " · MTP head";
  if (head === "mtpstripped") return " · MTP head removed";
  return " · no MTP head";
}

/** "{role}" with "?" when matched by name only, " · {n} links" when hard-linked, " · {tags}" for Ollama. */
export function copyText(copy: LibraryCopy): string {
  let out = (copy.role ?? "") + (copy.verified === true ? "" : "?");
  if (copy.hardLinks !== undefined && copy.hardLinks > 1) out += " · " + copy.hardLinks + " links";
  const tags = copy.ollamaTags.filter(Boolean);
  if (tags.length > 0) out += " · " + tags.join(", ");
  return out;
}

export function copyTooltip(copy: LibraryCopy): string {
  return copy.verified === true ? "hash-verified (" + (copy.matchedBy ?? "") + ")" : "matched by name, not hash-verified";
}

export function untrackedBytes(untracked: { bytes?: number }[]): number {
  return untracked.reduce((sum, entry) => sum + (entry.bytes ?? 0), 0);
}
