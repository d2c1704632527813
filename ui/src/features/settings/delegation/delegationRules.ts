// What a delegation save sends, how the page shows it before the reply, and the texts built
// from the view.
import type { CoderProvider } from "../../../api/connections";
import type { DelegationSave, DelegationView, LocalProfile } from "../../../api/delegation";
import { toText } from "../../../lib/text";

/** A change to the defaults. `effort` present (null included) is the new effort. */
export type DefaultsChange = {
  enabled?: boolean;
  localModelConfigurationId?: string;
  defaultLane?: "local" | "cloud";
  effort?: string | null;
};

export function currentEffort(view: DelegationView): string | null {
  const effort = view.delegation.cloudEffort;
  return typeof effort === "string" && effort !== "" ? effort : null;
}

/**
 * The defaults with the change, every stored field kept, with the current cloud lane. An effort
 * in the change is sent as it is: null means the provider's default, not "keep the current one".
 */
export function defaultsSave(view: DelegationView, change: DefaultsChange): DelegationSave {
  const { effort, ...fields } = change;
  return {
    defaults: { ...view.delegationDefaults, ...fields },
    cloudProvider: toText(view.cloudProvider.provider),
    cloudModel: toText(view.cloudProvider.model),
    effort: "effort" in change ? (effort ?? null) : currentEffort(view),
  };
}

export function cloudSave(view: DelegationView, provider: string, model: string): DelegationSave {
  return { defaults: { ...view.delegationDefaults }, cloudProvider: provider, cloudModel: model, effort: currentEffort(view) };
}

/** The view as it will be once the save goes through: shown at once, rolled back on failure. */
export function withSave(view: DelegationView, save: DelegationSave): DelegationView {
  return {
    ...view,
    delegationDefaults: save.defaults,
    cloudProvider: { provider: save.cloudProvider, model: save.cloudModel },
    delegation: { ...view.delegation, cloudEffort: save.effort },
  };
}

export const providerModels = (provider: CoderProvider | undefined): string[] =>
  Array.isArray(provider?.models) ? provider.models.filter((model): model is string => typeof model === "string" && model !== "") : [];

export const labelOf = (provider: CoderProvider | undefined, id: string): string => toText(provider?.label) || id;

/** "{labels}: {reason}" for each distinct reason among the providers that cannot serve. */
export function incapableReasons(providers: CoderProvider[]): string[] {
  const byReason = new Map<string, string[]>();
  for (const provider of providers) {
    if (provider.capable === true) continue;
    const reason = toText(provider.reason);
    if (reason === "") continue;
    byReason.set(reason, [...(byReason.get(reason) ?? []), labelOf(provider, toText(provider.id))]);
  }
  return [...byReason].map(([reason, labels]) => labels.join(", ") + ": " + reason);
}

export const profileOption = (profile: LocalProfile): string =>
  toText(profile.provider) + " · " + toText(profile.label) + " (" + toText(profile.id) + ")";

export function adoptedCoderText(view: DelegationView): string | null {
  const coder = view.localCoder;
  if (coder === null) return null;
  const evidence = typeof coder.evidence === "object" && coder.evidence !== null ? (coder.evidence as Record<string, unknown>).summary : undefined;
  return "Adopted local coder: " + [coder.model, coder.rezMode, evidence].map((part) => toText(part)).join(" · ");
}
