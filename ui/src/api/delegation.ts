// Delegated coding's defaults and the REZ agent's user plugins. Every write names the acting
// user; every reply to a write is the whole view or list again, which replaces the shown one.
import { ACTOR, blockFailure, blockRequest, type CoderProvider } from "./connections";
import { incompleteReply } from "./replies";
import { pathSegment } from "./request";
import { isRecord, recordsOf } from "../lib/readers";

export type LocalProfile = { id?: unknown; provider?: unknown; label?: unknown; model?: unknown };
export type AdoptedCoder = { model?: unknown; rezMode?: unknown; evidence?: unknown };

/** The delegated-coding view: the defaults are kept whole, with the fields this page never shows. */
export type DelegationView = {
  delegationDefaults: Record<string, unknown>;
  cloudProvider: { provider?: unknown; model?: unknown };
  providers: CoderProvider[];
  localProfiles: LocalProfile[];
  localCoder: AdoptedCoder | null;
  delegation: { cloudEffort?: unknown };
};

/** A save: the defaults (every field of the stored ones, with the change) and the cloud lane. */
export type DelegationSave = {
  defaults: Record<string, unknown>;
  cloudProvider: string;
  cloudModel: string;
  effort: string | null;
};

export type RezPlugin = { name?: unknown; version?: unknown; enabled?: unknown; source?: unknown };
export type RezPluginList = { safeMode: boolean; plugins: RezPlugin[] };

export const EFFORTS = ["off", "low", "medium", "high", "xhigh", "max"] as const;

export const delegationKeys = {
  view: ["settings", "delegation"] as const,
  credential: (provider: string) => ["settings", "delegation", "credential", provider] as const,
  plugins: ["settings", "rez-plugins"] as const,
};

/** The view as received; null when it lacks the defaults or the cloud provider. */
export function asDelegationView(data: Record<string, unknown>): DelegationView | null {
  if (!isRecord(data.delegationDefaults) || !isRecord(data.cloudProvider)) return null;
  return {
    delegationDefaults: data.delegationDefaults,
    cloudProvider: data.cloudProvider,
    providers: recordsOf<CoderProvider>(data.providers),
    localProfiles: recordsOf<LocalProfile>(data.localProfiles),
    localCoder: isRecord(data.localCoder) ? data.localCoder : null,
    delegation: isRecord(data.delegation) ? data.delegation : {},
  };
}

const LOAD_FAILURE = "Could not load delegation settings.";

export async function fetchDelegationView(): Promise<DelegationView> {
  const reply = await blockRequest("GET", "/api/local-coder");
  if (!reply.ok) throw blockFailure(reply, LOAD_FAILURE);
  const view = asDelegationView(reply.data);
  if (view === null) throw incompleteReply(reply.data, LOAD_FAILURE);
  return view;
}

/** Whether a key is stored for the provider; null when the answer is anything else. */
export async function fetchKeyConfigured(provider: string): Promise<boolean | null> {
  const reply = await blockRequest("GET", "/api/provider-credentials/" + pathSegment(provider));
  return reply.ok && typeof reply.data.configured === "boolean" ? reply.data.configured : null;
}

export async function saveDelegationDefaults(save: DelegationSave, fallback: string): Promise<DelegationView> {
  const reply = await blockRequest("PUT", "/api/local-coder/delegation-defaults", {
    ...save.defaults,
    cloudProvider: save.cloudProvider,
    cloudModel: save.cloudModel,
    effort: save.effort,
    actor: ACTOR,
  });
  if (!reply.ok) throw blockFailure(reply, fallback);
  const view = asDelegationView(reply.data);
  if (view === null) throw incompleteReply(reply.data, fallback);
  return view;
}

function asPluginList(data: Record<string, unknown>): RezPluginList | null {
  return Array.isArray(data.plugins) ? { safeMode: data.safeMode === true, plugins: recordsOf<RezPlugin>(data.plugins) } : null;
}

async function pluginCall(method: string, path: string, body: Record<string, unknown> | undefined, fallback: string): Promise<RezPluginList> {
  const reply = await blockRequest(method, path, body === undefined ? undefined : { ...body, actor: ACTOR });
  if (!reply.ok) throw blockFailure(reply, fallback);
  const list = asPluginList(reply.data);
  if (list === null) throw incompleteReply(reply.data, fallback);
  return list;
}

export const fetchRezPlugins = () => pluginCall("GET", "/api/rez-plugins", undefined, "Could not read the plugins");

const CHANGE_FAILURE = "Could not save the change";
export type PluginChange =
  | { kind: "safe-mode"; on: boolean }
  | { kind: "enable"; name: string; enabled: boolean }
  | { kind: "remove"; name: string }
  | { kind: "install"; sourceDir: string; consentPlugin: string };

export function changeRezPlugins(change: PluginChange): Promise<RezPluginList> {
  switch (change.kind) {
    case "safe-mode":
      return pluginCall("PUT", "/api/rez-plugins/safe-mode", { on: change.on }, CHANGE_FAILURE);
    case "enable":
      return pluginCall("PUT", "/api/rez-plugins/" + pathSegment(change.name), { enabled: change.enabled }, CHANGE_FAILURE);
    case "remove":
      return pluginCall("DELETE", "/api/rez-plugins/" + pathSegment(change.name), {}, CHANGE_FAILURE);
    case "install":
      return pluginCall("POST", "/api/rez-plugins", { sourceDir: change.sourceDir, consentPlugin: change.consentPlugin }, CHANGE_FAILURE);
  }
}
