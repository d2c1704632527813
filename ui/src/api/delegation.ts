// Delegated coding's defaults and the REZ agent's user plugins. Every write names the acting
// user; every reply to a write is the whole view or list again, which replaces the shown one.
import { queryOptions } from "@tanstack/react-query";
import { ACTOR } from "./connections";
import {
  anyRecord,
  decode,
  leniently,
  optionalObject,
  listOfRecords,
  listOfRecordsOrEmpty,
  object,
  orElse,
  optionalBoolean,
  text,
  type Decoded,
  type Decoder,
} from "./decode";
import { apiCall, pathSegment, type CallOptions } from "./request";
import { isRecord } from "../lib/readers";

const localProfile = object({ id: text, provider: text, label: text, model: text });
export type LocalProfile = Decoded<typeof localProfile>;

const adoptedCoder = object({ model: text, rezMode: text, evidence: optionalObject(object({ summary: text })) });
export type AdoptedCoder = Decoded<typeof adoptedCoder>;

/** Model names only: other items and empty names are no choice. */
const modelNames: Decoder<string[]> = (value) => ({
  ok: true,
  value: Array.isArray(value) ? value.filter((model): model is string => typeof model === "string" && model !== "") : [],
});
const coderProvider = object({ id: text, label: text, capable: optionalBoolean, reason: text, models: modelNames });
export type DelegationProvider = Decoded<typeof coderProvider>;

const defaultsFields = object({ enabled: optionalBoolean, localModelConfigurationId: text, defaultLane: text });

/** The stored defaults are kept whole (a save sends back the fields this page never shows), with the ones it reads. */
export type DelegationDefaults = Decoded<typeof defaultsFields> & { stored: Record<string, unknown> };

const delegationDefaults: Decoder<DelegationDefaults> = (value, at) => {
  const stored = anyRecord(value, at);
  if (!stored.ok) return stored;
  const fields = defaultsFields(stored.value, at);
  return fields.ok ? { ok: true, value: { ...fields.value, stored: stored.value } } : fields;
};

/** The defaults as read from stored ones this page built itself (the optimistic view of a save). */
export function readDefaults(stored: Record<string, unknown>): DelegationDefaults {
  const result = decode(stored, delegationDefaults);
  return result.ok ? result.value : { stored };
}

const delegationState = object({ cloudEffort: text });

const noDelegation: Decoded<typeof delegationState> = {};
const delegationView = object({
  delegationDefaults,
  cloudProvider: object({ provider: text, model: text }),
  providers: listOfRecordsOrEmpty(coderProvider),
  localProfiles: listOfRecordsOrEmpty(localProfile),
  localCoder: orElse(optionalObject(adoptedCoder), null),
  delegation: orElse(optionalObject(delegationState), noDelegation),
});
export type DelegationView = Decoded<typeof delegationView>;

/** A save: the defaults (every field of the stored ones, with the change) and the cloud lane. */
export type DelegationSave = {
  defaults: Record<string, unknown>;
  cloudProvider: string;
  cloudModel: string;
  effort: string | null;
};

const rezPlugin = object({ name: text, version: text, enabled: optionalBoolean, source: text });
export type RezPlugin = Decoded<typeof rezPlugin>;

const pluginList = object({
  safeMode: orElse(optionalBoolean, false),
  plugins: listOfRecords(rezPlugin),
});
export type RezPluginList = Decoded<typeof pluginList>;

export const EFFORTS = ["off", "low", "medium", "high", "xhigh", "max"] as const;

export const delegationKeys = {
  view: ["settings", "delegation"] as const,
  credential: (provider: string) => ["settings", "delegation", "credential", provider] as const,
  plugins: ["settings", "rez-plugins"] as const,
};

const LOAD_FAILURE = "Could not load delegation settings.";

// A 2xx body that is no object reads as an empty one; one that does not decode fails with its own `error` when it gives one.
const delegationRead: Pick<CallOptions<never>, "bodyAsObject" | "malformed"> = { bodyAsObject: true, malformed: "replyErrorFirst" };

export function fetchDelegationView(): Promise<DelegationView> {
  return apiCall("/api/local-coder", { decode: delegationView, fallback: LOAD_FAILURE, ...delegationRead });
}

const keyConfigured = leniently((value) => (isRecord(value) && typeof value.configured === "boolean" ? value.configured : null));

/** Whether a key is stored for the provider; null when the answer is anything else. */
export function fetchKeyConfigured(provider: string): Promise<boolean | null> {
  return apiCall("/api/provider-credentials/" + pathSegment(provider), {
    decode: keyConfigured,
    fallback: "Could not read the key status",
    whenRefused: { value: null },
  });
}

export function saveDelegationDefaults(save: DelegationSave, fallback: string): Promise<DelegationView> {
  return apiCall("/api/local-coder/delegation-defaults", {
    method: "PUT",
    body: { ...save.defaults, cloudProvider: save.cloudProvider, cloudModel: save.cloudModel, effort: save.effort, actor: ACTOR },
    decode: delegationView,
    fallback,
    ...delegationRead,
  });
}

function pluginCall(method: string, path: string, body: Record<string, unknown> | undefined, fallback: string): Promise<RezPluginList> {
  return apiCall(path, {
    method,
    body: body === undefined ? undefined : { ...body, actor: ACTOR },
    decode: pluginList,
    fallback,
    ...delegationRead,
  });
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

export const delegationQueries = {
  view: queryOptions({ queryKey: delegationKeys.view, queryFn: fetchDelegationView }),
  credential: (provider: string) =>
    queryOptions({ queryKey: delegationKeys.credential(provider), queryFn: () => fetchKeyConfigured(provider) }),
  plugins: queryOptions({ queryKey: delegationKeys.plugins, queryFn: fetchRezPlugins }),
};
