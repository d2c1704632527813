// The agent pages: the local chat UI's address, the chat model selection, the REZ run on cloud
// models, and the launch of a local REZ chat.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest, errorText, type ApiReply } from "./request";
import { isLocalChatUrl } from "../lib/links";
import { isRecord } from "../lib/readers";
import {
  decode,
  object,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalString,
  text,
  unknownValue,
  type Decoded,
  type Decoder,
} from "./decode";

export const chatKeys = {
  uiUrl: ["rez", "ui-url"] as const,
  model: ["rez", "manual", "model"] as const,
  profiles: ["rez", "manual", "profiles"] as const,
};

/** The chat UI's address when the API reports one that passes the local-address rule, else null. */
export async function fetchChatUiUrl(signal?: AbortSignal): Promise<string | null> {
  const reply = await apiRequest("/api/rez/ui-url", { signal });
  const decoded = reply.ok ? decode(reply.data, uiUrlReply) : null;
  const url = decoded?.ok ? decoded.value.url : undefined;
  return url !== undefined && url !== "" && isLocalChatUrl(url) ? url : null;
}

/** The chat UI's address, asked once per page that shows it: undefined while asked, null when none. */
export function useChatUiUrl(): string | null | undefined {
  return useQuery({ ...chatQueries.uiUrl, gcTime: 0 }).data;
}

const chatProfile = object({ id: text, provider: text, label: text });
export type ChatProfile = Decoded<typeof chatProfile>;
export type ChatSelection = { provider: "local"; modelConfigurationId: string } | { provider: "deepseek"; model: string };
export type ChatModelState = { profiles: ChatProfile[]; deepseekAvailable: boolean; selection: ChatSelection | null };

/** The stored selection when it names a provider with its model; anything else is none. */
const selection: Decoder<ChatSelection | null> = (value) => {
  if (!isRecord(value)) return { ok: true, value: null };
  if (value.provider === "deepseek" && typeof value.model === "string")
    return { ok: true, value: { provider: "deepseek", model: value.model } };
  if (value.provider === "local" && typeof value.modelConfigurationId === "string")
    return { ok: true, value: { provider: "local", modelConfigurationId: value.modelConfigurationId } };
  return { ok: true, value: null };
};

const uiUrlReply = object({ url: optionalString });
const modelStateReply = object({ profiles: listOfRecordsOrAbsent(chatProfile), deepseekAvailable: optionalBoolean, selection });
const selectionReply = object({ selection });

export async function fetchChatModelState(signal?: AbortSignal): Promise<ChatModelState> {
  const reply = await apiRequest("/api/rez/manual/model", { signal });
  const decoded = reply.ok ? decode(reply.data, modelStateReply) : null;
  if (!decoded?.ok) throw new Error(errorText(reply, "Could not load chat models."));
  const state = decoded.value;
  return { profiles: state.profiles ?? [], deepseekAvailable: state.deepseekAvailable === true, selection: state.selection };
}

export async function saveChatSelection(selection: ChatSelection): Promise<ChatSelection> {
  const reply = await apiRequest("/api/rez/manual/model", { method: "POST", body: selection });
  const decoded = reply.ok ? decode(reply.data, selectionReply) : null;
  const saved = decoded?.ok ? decoded.value.selection : null;
  if (saved === null) throw new Error(errorText(reply, "Could not change the chat model."));
  return saved;
}

const localConfiguration = object({ id: optionalString, label: text, model: text, provider: text, resident: optionalBoolean });
export type LocalModelConfiguration = Decoded<typeof localConfiguration> & { id: string };
const configurationsReply = object({ profiles: listOfRecordsOrAbsent(localConfiguration) });

/** Only the warnings that are text with something in it are shown. */
const warnings: Decoder<string[]> = (value) => ({
  ok: true,
  value: Array.isArray(value) ? value.filter((warning): warning is string => typeof warning === "string" && warning !== "") : [],
});
const launchReply = object({ url: unknownValue, error: optionalString, warnings, profileId: optionalString });
const runReply = object({ status: text, runId: text, result: text, error: text });
const failureReply = object({ error: optionalString });

/** The reply's own error when it names one, else "{operation} ({status})", else the browser's reason. */
function actionFailure(reply: ApiReply, operation: string): string {
  const decoded = decode(reply.data, failureReply);
  const error = decoded.ok ? decoded.value.error : undefined;
  if (error !== undefined && error.trim() !== "") return error;
  return reply.status > 0 ? operation + " (" + reply.status + ")" : (reply.failure ?? operation);
}

/** The local REZ model configurations; a failure leaves the list empty. */
export async function fetchLocalConfigurations(signal?: AbortSignal): Promise<LocalModelConfiguration[]> {
  const reply = await apiRequest("/api/rez/manual/profiles", { signal });
  const decoded = reply.ok ? decode(reply.data, configurationsReply) : null;
  if (!decoded?.ok) return [];
  return (decoded.value.profiles ?? []).filter((entry): entry is LocalModelConfiguration => entry.id !== undefined && entry.id !== "");
}

export type LocalLaunch = { url: string; profileId: string; warnings: string[] };

/** Opens REZ's web chat on a local configuration; only a local chat address counts as an answer. */
export async function launchLocalChat(modelConfigurationId: string): Promise<LocalLaunch> {
  const reply = await apiRequest("/api/rez/manual/launch", { method: "POST", body: { modelConfigurationId } });
  const decoded = decode(reply.data, launchReply);
  const data = decoded.ok ? decoded.value : undefined;
  if (!reply.ok || data === undefined || !isLocalChatUrl(data.url)) throw new Error(actionFailure(reply, "Launch failed"));
  return {
    url: data.url,
    profileId: data.profileId !== undefined && data.profileId !== "" ? data.profileId : modelConfigurationId,
    warnings: data.warnings,
  };
}

export type RezRunResult = { status: string; runId?: string; result?: string; error?: string };

export async function runDeepseekRez(task: string, cwd: string, model: string): Promise<RezRunResult> {
  const reply = await apiRequest("/api/rez/deepseek/run", { method: "POST", body: { task, cwd, model } });
  if (!reply.ok) return { status: "error", error: actionFailure(reply, "Request failed") };
  const decoded = decode(reply.data, runReply);
  const data = decoded.ok ? decoded.value : {};
  return { status: data.status ?? "", runId: data.runId, result: data.result, error: data.error };
}

export const chatQueries = {
  uiUrl: queryOptions({ queryKey: chatKeys.uiUrl, queryFn: ({ signal }) => fetchChatUiUrl(signal), staleTime: Infinity }),
  model: queryOptions({ queryKey: chatKeys.model, queryFn: ({ signal }) => fetchChatModelState(signal), staleTime: Infinity, gcTime: 0 }),
  profiles: queryOptions({ queryKey: chatKeys.profiles, queryFn: ({ signal }) => fetchLocalConfigurations(signal), gcTime: 0 }),
};
