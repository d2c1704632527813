import { useState } from "react";
import { TextAreaField } from "../../../components/Field";
import type { GenerationSettings, PellwickRuntime } from "../runtime/runtimeClient";
import { Dropdown } from "./Dropdown";
import { GenerationSettingsForm } from "./GenerationSettingsForm";
import { PlanView } from "./PlanView";
import { useDoItActions } from "./useDoItActions";
import type { Notice, PellwickCommandOption, RunAction } from "./types";

export function DoItView({
  runtime,
  providerId,
  model,
  commands,
  busy,
  run,
  say,
  settings,
  setSettings,
}: {
  runtime: PellwickRuntime;
  providerId: string;
  model?: string;
  commands: PellwickCommandOption[];
  busy: boolean;
  run: RunAction;
  say: (notice: Notice) => void;
  settings: GenerationSettings;
  setSettings: (settings: GenerationSettings) => void;
}) {
  const [commandId, setCommandId] = useState(commands[0]?.id ?? "");
  const [brief, setBrief] = useState("");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const chosen = commands.find((command) => command.id === commandId);
  const { parametersText, setParametersText, plan, setPlan, generate, review } = useDoItActions({
    runtime,
    providerId,
    ...(model !== undefined ? { model } : {}),
    run,
    say,
  });

  return (
    <div className="pellwick-doit">
      {plan !== undefined ? (
        <PlanView plan={plan} busy={busy} run={run} runtime={runtime} setPlan={setPlan} say={say} />
      ) : (
        <>
          <label className="field__label">Command</label>
          <Dropdown
            label="Command"
            value={commandId}
            options={commands.map((command) => ({ value: command.id, label: command.label || command.id }))}
            onChange={setCommandId}
            disabled={busy}
          />
          <TextAreaField
            label="Describe what you want (optional)"
            rows={2}
            placeholder="e.g. A launch title card, bold and energetic, brand color electric blue"
            value={brief}
            onChange={(event) => setBrief(event.target.value)}
          />
          <button type="button" className="button" disabled={busy} onClick={() => void generate(chosen, brief)}>
            Generate
          </button>
          <TextAreaField
            label="Parameters"
            controlClassName="pellwick-mono"
            rows={5}
            value={parametersText}
            onChange={(event) => setParametersText(event.target.value)}
          />
          <button type="button" className="button button--primary" disabled={busy} onClick={() => void review(chosen)}>
            Review Plan
          </button>
        </>
      )}
      <button type="button" className="button button--link" aria-expanded={settingsOpen} onClick={() => setSettingsOpen((open) => !open)}>
        Generation settings
      </button>
      {settingsOpen && (
        <GenerationSettingsForm runtime={runtime} busy={busy} run={run} say={say} settings={settings} setSettings={setSettings} />
      )}
    </div>
  );
}
