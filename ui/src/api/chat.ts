// The agent pages: the local chat UI's address, the chat model selection, the REZ run on cloud
// models, and the launch of a local REZ chat.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { ApiError, apiCall, wording } from "./request";
import { isLocalChatUrl } from "../lib/links";
import { isRecord } from "../lib/readers";
import { failAt, mapped, object, optionalBoolean, listOfRecordsOrAbsent, optionalString, text, type Decoded, type Decoder } from "./decode";

export const chatKeys = {
  uiUrl: ["rez", "ui-url"] as const,
  model: ["rez", "manual", "model"] as const,
  profiles: ["rez", "manual", "profiles"] as const,
};

/** The chat UI's address when the API reports one that passes the local-address rule, else null. */
export async function fetchChatUiUrl(signal?: AbortSignal): Promise<string | null> {
  return apiCall("/api/rez/ui-url", {
    signal,
    decode: uiUrlReply,
    fallback: "",
    whenRefused: { value: null },
    malformed: { value: null },
  });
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

/** A selection that names a provider with its model. */
const namedSelection: Decoder<ChatSelection> = (value, at) => {
  const result = selection(value, at);
  return result.ok && result.value !== null ? { ok: true, value: result.value } : failAt(at, "names no model");
};

const uiUrlReply = mapped(object({ url: optionalString }), ({ url }) =>
  url !== undefined && url !== "" && isLocalChatUrl(url) ? url : null,
);
const modelStateReply = mapped(
  object({ profiles: listOfRecordsOrAbsent(chatProfile), deepseekAvailable: optionalBoolean, selection }),
  (state): ChatModelState => ({
    profiles: state.profiles ?? [],
    deepseekAvailable: state.deepseekAvailable === true,
    selection: state.selection,
  }),
);
// A reply that names no selection did not save one.
const selectionReply = mapped(object({ selection: namedSelection }), (reply) => reply.selection);

export async function fetchChatModelState(signal?: AbortSignal): Promise<ChatModelState> {
  return apiCall("/api/rez/manual/model", {
    signal,
    decode: modelStateReply,
    fallback: "Could not load chat models.",
    refused: wording.serviceNoReason,
    malformed: "refused",
  });
}

export async function saveChatSelection(selection: ChatSelection): Promise<ChatSelection> {
  return apiCall("/api/rez/manual/model", {
    method: "POST",
    body: selection,
    decode: selectionReply,
    fallback: "Could not change the chat model.",
    refused: wording.serviceNoReason,
    malformed: "refused",
  });
}

const localConfiguration = object({ id: optionalString, label: text, model: text, provider: text, resident: optionalBoolean });
export type LocalModelConfiguration = Decoded<typeof localConfiguration> & { id: string };
const configurationsReply = mapped(object({ profiles: listOfRecordsOrAbsent(localConfiguration) }), ({ profiles }) =>
  (profiles ?? []).filter((entry): entry is LocalModelConfiguration => entry.id !== undefined && entry.id !== ""),
);

/** Only the warnings that are text with something in it are shown. */
const warnings: Decoder<string[]> = (value) => ({
  ok: true,
  value: Array.isArray(value) ? value.filter((warning): warning is string => typeof warning === "string" && warning !== "") : [],
});
const localChatUrl: Decoder<string> = (value, at) =>
  isLocalChatUrl(value) ? { ok: true, value } : failAt(at, "is not a local chat address");
// Only a local chat address counts as an answer.
const launchReply = object({ url: localChatUrl, warnings, profileId: optionalString });
const runReply = object({ status: text, runId: text, result: text, error: text });

/** The local REZ model configurations; a failure leaves the list empty. */
export async function fetchLocalConfigurations(signal?: AbortSignal): Promise<LocalModelConfiguration[]> {
  return apiCall("/api/rez/manual/profiles", {
    signal,
    decode: configurationsReply,
    fallback: "",
    whenRefused: { value: [] },
    malformed: { value: [] },
  });
}

export type LocalLaunch = { url: string; profileId: string; warnings: string[] };

/** Opens REZ's web chat on a local configuration; only a local chat address counts as an answer. */
export async function launchLocalChat(modelConfigurationId: string): Promise<LocalLaunch> {
  const data = await apiCall("/api/rez/manual/launch", {
    method: "POST",
    body: { modelConfigurationId },
    decode: launchReply,
    fallback: "Launch failed",
    refused: wording.fallbackStatusOrReason,
    malformed: "refused",
  });
  return {
    url: data.url,
    profileId: data.profileId !== undefined && data.profileId !== "" ? data.profileId : modelConfigurationId,
    warnings: data.warnings,
  };
}

export type RezRunResult = { status: string; runId?: string; result?: string; error?: string };

export async function runDeepseekRez(task: string, cwd: string, model: string): Promise<RezRunResult> {
  let data: Decoded<typeof runReply>;
  try {
    data = await apiCall("/api/rez/deepseek/run", {
      method: "POST",
      body: { task, cwd, model },
      decode: runReply,
      fallback: "Request failed",
      refused: wording.requestFailed,
      malformed: { value: {} },
    });
  } catch (failure) {
    // A refused run is shown as the run's own error.
    if (failure instanceof ApiError) return { status: "error", error: failure.message };
    throw failure;
  }
  return { status: data.status ?? "", runId: data.runId, result: data.result, error: data.error };
}

export const chatQueries = {
  uiUrl: queryOptions({ queryKey: chatKeys.uiUrl, queryFn: ({ signal }) => fetchChatUiUrl(signal), staleTime: Infinity }),
  model: queryOptions({ queryKey: chatKeys.model, queryFn: ({ signal }) => fetchChatModelState(signal), staleTime: Infinity, gcTime: 0 }),
  profiles: queryOptions({ queryKey: chatKeys.profiles, queryFn: ({ signal }) => fetchLocalConfigurations(signal), gcTime: 0 }),
};
