import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ExternalLink, PanelTopOpen } from "lucide-react";
import { useSearchParams } from "react-router";
import { chatKeys, chatQueries, saveChatSelection, useChatUiUrl, type ChatModelState } from "../../api/chat";
import { Alert } from "../../components/Alert";
import { chatPopOut, openPopOutWindow } from "../../shell/windowOpener";
import {
  CHAT_FRAME_SANDBOX,
  CLOUD_CHAT_MODELS,
  chatFrameUrl,
  chatSession,
  parseSelection,
  providerName,
  selectionValue,
} from "./chatRules";
import "./chat.css";
import { messageOf } from "../../lib/readers";

export default function ChatPage() {
  const address = useChatUiUrl() ?? null;
  const [params] = useSearchParams();
  const session = chatSession(params.get("session"));
  const queryClient = useQueryClient();
  // Loaded once per visit: kept while shown, dropped when the page is left.
  const model = useQuery(chatQueries.model);
  const change = useMutation({
    mutationFn: (value: string) => saveChatSelection(parseSelection(value)),
    onSuccess: (selection) =>
      queryClient.setQueryData<ChatModelState>(chatKeys.model, (state) => (state === undefined ? state : { ...state, selection })),
    onError: () => void model.refetch(),
  });
  const sending = change.isPending;
  const changeError = change.isError ? messageOf(change.error, "Could not change the chat model.") : null;

  async function popOut() {
    if (address === null) return;
    const handle = await openPopOutWindow(chatPopOut(address))();
    if (handle === undefined) window.open(address, "_blank", "noopener,noreferrer");
  }

  const loadError = model.isError ? messageOf(model.error, "Could not load chat models.") : null;
  const error = changeError ?? loadError;
  const state = model.data;

  return (
    <div className="page chat-page">
      <header className="chat-page__header">
        <h1 className="page__title">Corvane Chat</h1>
        {state !== undefined && (
          <label className="chat-page__model">
            Chat model{" "}
            <select
              value={selectionValue(state.selection)}
              disabled={sending || state.profiles.length === 0}
              onChange={(event) => change.mutate(event.target.value)}
            >
              {state.selection === null && <option value="" />}
              {state.profiles.map((profile, index) => (
                <option key={(profile.id ?? "") + "\u0000" + index} value={"local:" + (profile.id ?? "")}>
                  {providerName(profile.provider)} · {profile.label ?? ""}
                </option>
              ))}
              {state.deepseekAvailable &&
                CLOUD_CHAT_MODELS.map((cloud) => (
                  <option key={cloud.id} value={"deepseek:" + cloud.id}>
                    {cloud.label}
                  </option>
                ))}
            </select>
          </label>
        )}
        {address !== null && (
          <>
            <button type="button" className="button button--ghost" onClick={() => void popOut()}>
              <PanelTopOpen size={14} aria-hidden="true" /> Pop out
            </button>
            <a className="button button--ghost" href={address} target="_blank" rel="noreferrer">
              <ExternalLink size={14} aria-hidden="true" /> Open in new tab
            </a>
          </>
        )}
      </header>
      {error !== null && <Alert tone="error">{error}</Alert>}
      {address === null ? (
        <p className="chat-page__waiting">Waiting for the host to report the chat address.</p>
      ) : (
        <iframe
          className="chat-page__frame"
          title="Corvane Chat"
          src={chatFrameUrl(address, session)}
          referrerPolicy="no-referrer"
          sandbox={CHAT_FRAME_SANDBOX}
        />
      )}
    </div>
  );
}
