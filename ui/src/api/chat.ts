// The agent pages: the local chat UI's address, the chat model selection, the REZ run on cloud
// models, and the launch of a local REZ chat.
import { useQuery } from "@tanstack/react-query";
import { apiRequest, errorText } from "./request";
import { isLocalChatUrl } from "../lib/links";
import { isRecord, recordList } from "../lib/readers";

export const chatKeys = {
  uiUrl: ["rez", "ui-url"] as const,
  model: ["rez", "manual", "model"] as const,
  profiles: ["rez", "manual", "profiles"] as const,
};

/** The chat UI's address when the API reports one that passes the local-address rule, else null. */
export async function fetchChatUiUrl(signal?: AbortSignal): Promise<string | null> {
  const reply = await apiRequest("/api/rez/ui-url", { signal });
  if (!reply.ok || !isRecord(reply.data)) return null;
  const url = reply.data.url;
  return typeof url === "string" && url !== "" && isLocalChatUrl(url) ? url : null;
}

/** The chat UI's address, asked once per page that shows it: undefined while asked, null when none. */
export function useChatUiUrl(): string | null | undefined {
  return useQuery({ queryKey: chatKeys.uiUrl, queryFn: ({ signal }) => fetchChatUiUrl(signal), staleTime: Infinity, gcTime: 0 }).data;
}

export type ChatProfile = { id?: unknown; provider?: unknown; label?: unknown };
export type ChatSelection = { provider: "local"; modelConfigurationId: string } | { provider: "deepseek"; model: string };
export type ChatModelState = { profiles: ChatProfile[]; deepseekAvailable: boolean; selection: ChatSelection | null };

function selectionOf(value: unknown): ChatSelection | null {
  if (!isRecord(value)) return null;
  if (value.provider === "deepseek" && typeof value.model === "string") return { provider: "deepseek", model: value.model };
  if (value.provider === "local" && typeof value.modelConfigurationId === "string") return { provider: "local", modelConfigurationId: value.modelConfigurationId };
  return null;
}

export async function fetchChatModelState(signal?: AbortSignal): Promise<ChatModelState> {
  const reply = await apiRequest("/api/rez/manual/model", { signal });
  if (!reply.ok || !isRecord(reply.data)) throw new Error(errorText(reply, "Could not load chat models."));
  return {
    profiles: recordList<ChatProfile>(reply.data.profiles, "") ?? [],
    deepseekAvailable: reply.data.deepseekAvailable === true,
    selection: selectionOf(reply.data.selection),
  };
}

export async function saveChatSelection(selection: ChatSelection): Promise<ChatSelection> {
  const reply = await apiRequest("/api/rez/manual/model", { method: "POST", body: selection });
  const saved = reply.ok && isRecord(reply.data) ? selectionOf(reply.data.selection) : null;
  if (saved === null) throw new Error(errorText(reply, "Could not change the chat model."));
  return saved;
}

export type LocalModelConfiguration = { id: string; label?: unknown; model?: unknown; provider?: unknown; resident?: unknown };

/** The local REZ model configurations; a failure leaves the list empty. */
export async function fetchLocalConfigurations(signal?: AbortSignal): Promise<LocalModelConfiguration[]> {
  const reply = await apiRequest("/api/rez/manual/profiles", { signal });
  if (!reply.ok || !isRecord(reply.data)) return [];
  return (recordList<LocalModelConfiguration>(reply.data.profiles, "") ?? []).filter((entry) => typeof entry.id === "string" && entry.id !== "");
}

export type LocalLaunch = { url: string; profileId: string; warnings: string[] };

/** Opens REZ's web chat on a local configuration; only a local chat address counts as an answer. */
export async function launchLocalChat(modelConfigurationId: string): Promise<LocalLaunch> {
  const reply = await apiRequest("/api/rez/manual/launch", { method: "POST", body: { modelConfigurationId } });
  const data = isRecord(reply.data) ? reply.data : {};
  if (!reply.ok || !isLocalChatUrl(data.url)) {
    const error = data.error;
    throw new Error(typeof error === "string" && error.trim() !== "" ? error : reply.status > 0 ? "Launch failed (" + reply.status + ")" : (reply.failure ?? "Launch failed"));
  }
  const warnings = Array.isArray(data.warnings) ? data.warnings.filter((w): w is string => typeof w === "string" && w !== "") : [];
  return { url: data.url as string, profileId: typeof data.profileId === "string" && data.profileId !== "" ? data.profileId : modelConfigurationId, warnings };
}

export type RezRunResult = { status: string; runId?: string; result?: string; error?: string };

export async function runDeepseekRez(task: string, cwd: string, model: string): Promise<RezRunResult> {
  const reply = await apiRequest("/api/rez/deepseek/run", { method: "POST", body: { task, cwd, model } });
  const data = isRecord(reply.data) ? reply.data : {};
  if (!reply.ok) {
    const error = data.error;
    const text = typeof error === "string" && error.trim() !== "" ? error : reply.status > 0 ? "Request failed (" + reply.status + ")" : (reply.failure ?? "Request failed");
    return { status: "error", error: text };
  }
  const text = (value: unknown) => (typeof value === "string" ? value : value === undefined || value === null ? undefined : JSON.stringify(value));
  return { status: text(data.status) ?? "", runId: text(data.runId), result: text(data.result), error: text(data.error) };
}
