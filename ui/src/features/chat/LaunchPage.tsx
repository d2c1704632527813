import { useMutation, useQuery } from "@tanstack/react-query";
import { useEffect, useReducer, useRef, useState } from "react";
import { useSearchParams } from "react-router";
import { chatQueries, launchLocalChat } from "../../api/chat";
import { Alert } from "../../components/Alert";
import { SelectField } from "../../components/Field";
import {
  CHAT_FRAME_SANDBOX,
  LAUNCH_KINDS,
  LAUNCH_PROFILES,
  agentCommand,
  launchLink,
  localConfigurationText,
  profilesOf,
  type LaunchKind,
} from "./chatRules";
import { LaunchAgentFields } from "./LaunchAgentFields";
import { launchHandOff } from "./launchHandOff";
import { launchReducer, startLaunch } from "./launchState";
import "./chat.css";
import { oneOf } from "../../lib/choices";
import { messageOf } from "../../lib/readers";
import { localTime } from "../../lib/localFormat";

const COPIED_MS = 1500;
const LOCAL = "local:";

/** The page starts over when a link asks for another kind (the sidebar's chat entry asks for REZ). */
export default function LaunchPage() {
  const [params] = useSearchParams();
  const initial: LaunchKind = params.get("corvane") === "rez" ? "rez" : "claude";
  return <LaunchForm key={initial} initialKind={initial} />;
}

function LaunchForm({ initialKind }: { initialKind: LaunchKind }) {
  const [state, dispatch] = useReducer(launchReducer, initialKind, startLaunch);
  const { kind, profileValue, model, effort, folder, shellOnly, status, error, embedded } = state;
  const copied = useCopiedFlag();
  const openLocal = useMutation({
    mutationFn: launchLocalChat,
    onSuccess: (opened) => dispatch({ type: "localOpened", opened }),
    onError: (reason) => dispatch({ type: "failed", error: messageOf(reason, "Launch failed") }),
  });
  const starting = openLocal.isPending;

  // Asked again each time the kind becomes "rez"; a failure leaves the list empty.
  const local = useQuery({ ...chatQueries.profiles, enabled: kind === "rez" });
  const configurations = kind === "rez" ? (local.data ?? []) : [];

  const localId = profileValue.startsWith(LOCAL) ? profileValue.slice(LOCAL.length) : null;
  const localChosen = localId !== null ? configurations.find((entry) => entry.id === localId) : undefined;
  const profile = LAUNCH_PROFILES.find((candidate) => candidate.id === profileValue);
  const choice = { profile: profile?.id ?? "", effort, model, folder, shellOnly };

  function launch() {
    dispatch({ type: "launching" });
    if (localId !== null) {
      openLocal.mutate(localId);
      return;
    }
    if (profile === undefined) return;
    launchHandOff.open(launchLink(choice));
    dispatch({
      type: "handedOff",
      status: "Launched at " + localTime(new Date()) + ". Nothing opened? The corvane-launch protocol isn't installed yet — see below.",
    });
  }

  async function copyCommand() {
    try {
      await navigator.clipboard.writeText(agentCommand(choice));
    } catch {
      return;
    }
    copied.flash();
  }

  const mainLabel =
    localId !== null ? (starting ? "Starting…" : "Open REZ chat") : shellOnly ? "Open terminal" : "Launch " + (profile?.clientName ?? "");

  return (
    <div className="page launch-page">
      <h1 className="page__title">Launch an agent</h1>
      <p className="launch-page__lead">
        One click opens a new terminal window running the selected agent in a folder — no long commands to type.
      </p>

      <div className="launch-page__form">
        <SelectField
          label="Corvane"
          value={kind}
          options={LAUNCH_KINDS.map((entry) => ({ value: entry.id, label: entry.label + " — " + entry.hint }))}
          onChange={(event) => {
            const chosen = oneOf(
              LAUNCH_KINDS.map((entry) => entry.id),
              event.target.value,
            );
            if (chosen !== undefined) dispatch({ type: "kind", kind: chosen });
          }}
        />

        <SelectField label="Profile" value={profileValue} onChange={(event) => dispatch({ type: "profile", value: event.target.value })}>
          <optgroup label={kind === "rez" ? "DeepSeek (cloud)" : "Profiles"}>
            {profilesOf(kind).map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.label} — {entry.description}
              </option>
            ))}
          </optgroup>
          {configurations.length > 0 && (
            <optgroup label="Local models (loaded on demand)">
              {configurations.map((entry) => (
                <option key={entry.id} value={LOCAL + entry.id}>
                  {localConfigurationText(entry)}
                </option>
              ))}
            </optgroup>
          )}
        </SelectField>

        {localId !== null ? (
          <div className="launch-page__local">
            {localChosen !== undefined && <strong>{localConfigurationText(localChosen)}</strong>}
            <p>
              Opens REZ's web chat with this model selected. Every enabled local model is in REZ's model picker; Corvane loads the one you
              pick (and unloads the others) when you send a message, so the first reply after a switch waits for the load.
            </p>
          </div>
        ) : (
          <LaunchAgentFields choice={choice} profile={profile} dispatch={dispatch} />
        )}

        <div className="launch-page__actions">
          <button type="button" className="button button--primary" disabled={starting} onClick={launch}>
            {mainLabel}
          </button>
          {localId === null && (
            <button type="button" className="button button--ghost" onClick={() => void copyCommand()}>
              {copied.shown ? "Copied" : "Copy command"}
            </button>
          )}
        </div>
        {error !== null && <Alert tone="error">{error}</Alert>}
        {status !== null && <Alert tone="info">{status}</Alert>}
      </div>

      {embedded !== null && localId !== null && (
        <div className="launch-page__embed">
          <div className="launch-page__bar">
            <span>REZ chat · {embedded.profileId}</span>
            <a href={embedded.url} target="_blank" rel="noopener noreferrer">
              Open in a new window
            </a>
          </div>
          <iframe
            className="chat-page__frame"
            title="Corvane chat"
            src={embedded.url}
            referrerPolicy="no-referrer"
            sandbox={CHAT_FRAME_SANDBOX}
          />
        </div>
      )}

      <details className="launch-page__help">
        <summary>First time? Install the launcher</summary>
        <p>On Windows, from WSL run: ./scripts/launch-protocol/install.sh</p>
        <p>It registers the corvane-launch URL protocol and copies the handler to %LOCALAPPDATA%\Corvane\launch-protocol.</p>
        <p>
          The handler opens Windows Terminal (or a console window fallback) in the chosen folder and runs the launch command inside WSL.
          Your WSL folder paths work as-is.
        </p>
      </details>
    </div>
  );
}

/** "Copied" for a moment after a copy; a later copy starts the moment again. */
function useCopiedFlag() {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return {
    shown,
    flash() {
      setShown(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setShown(false), COPIED_MS);
    },
  };
}
