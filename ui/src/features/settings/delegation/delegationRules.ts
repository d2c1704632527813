// What a delegation save sends, how the page shows it before the reply, and the texts built
// from the view.
import {
  readDefaults,
  type DelegationProvider,
  type DelegationSave,
  type DelegationView,
  type LocalProfile,
} from "../../../api/delegation";

/** A change to the defaults. `effort` present (null included) is the new effort. */
export type DefaultsChange = {
  enabled?: boolean;
  localModelConfigurationId?: string;
  defaultLane?: "local" | "cloud";
  effort?: string | null;
};

export function currentEffort(view: DelegationView): string | null {
  const effort = view.delegation.cloudEffort;
  return effort !== undefined && effort !== "" ? effort : null;
}

/**
 * The defaults with the change, every stored field kept, with the current cloud lane. An effort
 * in the change is sent as it is: null means the provider's default, not "keep the current one".
 */
export function defaultsSave(view: DelegationView, change: DefaultsChange): DelegationSave {
  const { effort, ...fields } = change;
  return {
    defaults: { ...view.delegationDefaults.stored, ...fields },
    cloudProvider: view.cloudProvider.provider ?? "",
    cloudModel: view.cloudProvider.model ?? "",
    effort: "effort" in change ? (effort ?? null) : currentEffort(view),
  };
}

export function cloudSave(view: DelegationView, provider: string, model: string): DelegationSave {
  return { defaults: { ...view.delegationDefaults.stored }, cloudProvider: provider, cloudModel: model, effort: currentEffort(view) };
}

/** The view as it will be once the save goes through: shown at once, rolled back on failure. */
export function withSave(view: DelegationView, save: DelegationSave): DelegationView {
  const { cloudEffort: _previous, ...delegation } = view.delegation;
  return {
    ...view,
    delegationDefaults: readDefaults(save.defaults),
    cloudProvider: { provider: save.cloudProvider, model: save.cloudModel },
    delegation: save.effort === null ? delegation : { ...delegation, cloudEffort: save.effort },
  };
}

export const providerModels = (provider: DelegationProvider | undefined): string[] => provider?.models ?? [];

export const labelOf = (provider: DelegationProvider | undefined, id: string): string => provider?.label || id;

/** "{labels}: {reason}" for each distinct reason among the providers that cannot serve. */
export function incapableReasons(providers: DelegationProvider[]): string[] {
  const byReason = new Map<string, string[]>();
  for (const provider of providers) {
    if (provider.capable === true) continue;
    const reason = provider.reason ?? "";
    if (reason === "") continue;
    byReason.set(reason, [...(byReason.get(reason) ?? []), labelOf(provider, provider.id ?? "")]);
  }
  return [...byReason].map(([reason, labels]) => labels.join(", ") + ": " + reason);
}

export const profileOption = (profile: LocalProfile): string =>
  (profile.provider ?? "") + " · " + (profile.label ?? "") + " (" + (profile.id ?? "") + ")";

export function adoptedCoderText(view: DelegationView): string | null {
  const coder = view.localCoder;
  if (coder === null) return null;
  return "Adopted local coder: " + [coder.model, coder.rezMode, coder.evidence?.summary].map((part) => part ?? "").join(" · ");
}
