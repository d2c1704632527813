import { memo, useCallback, useEffect, useRef, useState } from "react";
import type { PellwickRuntime } from "../runtime/runtimeClient";
import { CONVERSATION_KEY, useConversation } from "./conversation";
import { DoItView } from "./DoItView";
import { useGenerationSettings } from "./GenerationSettingsForm";
import { ExplainView } from "./ExplainView";
import { PellwickAvatarHeader, avatarStateFor, type AvatarSettingsClient } from "../avatar";
import { ShowMeView } from "./ShowMeView";
import { usePanelAction } from "./usePanelAction";
import type { PellwickAnchor, PellwickCommandOption, PellwickTour } from "./types";

export type PanelMode = "explain" | "showMe" | "doIt";

const MODES: { mode: PanelMode; label: string; key: string }[] = [
  { mode: "explain", label: "Explain", key: "?" },
  { mode: "showMe", label: "Show Me", key: "→" },
  { mode: "doIt", label: "Do It", key: "▶" },
];

// The header and the mode bar change with the busy flag and the mode only, not with every
// streamed token of the conversation.
const PanelHeader = memo(function PanelHeader({
  state,
  engineUrl,
  client,
}: {
  state: string;
  engineUrl: string;
  client: AvatarSettingsClient;
}) {
  return (
    <header className="pellwick-panel__header">
      <PellwickAvatarHeader state={state} engineUrl={engineUrl} client={client}>
        <div>
          <h2 className="pellwick-panel__title">Pellwick</h2>
          <p className="pellwick-muted">Your AI companion</p>
        </div>
      </PellwickAvatarHeader>
    </header>
  );
});

const ModeBar = memo(function ModeBar({ mode, busy, choose }: { mode: PanelMode; busy: boolean; choose: (mode: PanelMode) => void }) {
  return (
    <div className="pellwick-modes" role="group" aria-label="Mode">
      {MODES.map((entry) => (
        <button
          key={entry.mode}
          type="button"
          className={"pellwick-modes__mode" + (mode === entry.mode ? " pellwick-modes__mode--current" : "")}
          aria-pressed={mode === entry.mode}
          disabled={busy}
          onClick={() => choose(entry.mode)}
        >
          <span className="pellwick-modes__key" aria-hidden="true">
            {entry.key}
          </span>
          {entry.label}
        </button>
      ))}
    </div>
  );
});

export interface PellwickPanelProps {
  runtime: PellwickRuntime;
  providerId: string;
  model?: string;
  anchors?: PellwickAnchor[];
  commands?: PellwickCommandOption[];
  tours?: PellwickTour[];
  /** The engine's HTTP origin, or the local API's forward until it is known. */
  engineUrl: string;
  conversationKey?: string;
  onClose?: () => void;
}

export function PellwickPanel({
  runtime,
  providerId,
  model,
  anchors = [],
  commands = [],
  tours = [],
  engineUrl,
  conversationKey = CONVERSATION_KEY,
  onClose,
}: PellwickPanelProps) {
  const [mode, setMode] = useState<PanelMode>("explain");
  const { busy, run, notice, say } = usePanelAction();
  const questionBox = useRef<HTMLTextAreaElement>(null);
  const { entries, update, flush, storageFull } = useConversation(conversationKey, busy);
  const [settings, setSettings] = useGenerationSettings(runtime);

  const choose = useCallback(
    (next: PanelMode) => {
      setMode(next);
      say(undefined);
    },
    [say],
  );

  useEffect(() => {
    if (mode !== "explain") return;
    const timer = setTimeout(() => questionBox.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [mode]);

  return (
    <section
      className="pellwick-panel"
      aria-label="Pellwick panel"
      onKeyDown={(event) => {
        if (event.key === "Escape" && onClose) {
          event.stopPropagation();
          onClose();
        }
      }}
    >
      <PanelHeader state={avatarStateFor(busy, mode === "explain")} engineUrl={engineUrl} client={runtime} />
      <ModeBar mode={mode} busy={busy} choose={choose} />
      {notice !== undefined && (
        <p className={"pellwick-notice pellwick-notice--" + notice.tone} role={notice.tone === "error" ? "alert" : "status"}>
          {notice.text}
        </p>
      )}
      <div className="pellwick-panel__body">
        {mode === "explain" && (
          <ExplainView
            runtime={runtime}
            providerId={providerId}
            {...(model !== undefined ? { model } : {})}
            entries={entries}
            update={update}
            flush={flush}
            storageFull={storageFull}
            busy={busy}
            run={run}
            questionBox={questionBox}
          />
        )}
        {mode === "showMe" && <ShowMeView runtime={runtime} anchors={anchors} tours={tours} busy={busy} run={run} say={say} />}
        {mode === "doIt" && (
          <DoItView
            runtime={runtime}
            providerId={providerId}
            {...(model !== undefined ? { model } : {})}
            commands={commands}
            busy={busy}
            run={run}
            say={say}
            settings={settings}
            setSettings={setSettings}
          />
        )}
      </div>
    </section>
  );
}
