import { useState } from "react";
import type { CommandParameters, GenerationSettings, Plan, PellwickRuntime } from "../runtime/runtimeClient";
import { Dropdown } from "./Dropdown";
import { GenerationSettingsForm } from "./GenerationSettingsForm";
import { PlanView } from "./PlanView";
import type { Notice, PellwickCommandOption, RunAction } from "./types";

/** The parameters box as an object, or the text that says why not. */
export function parseParameters(text: string): { parameters: CommandParameters } | { error: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { error: "Parameters must be valid JSON." };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return { error: "Parameters must be a JSON object." };
  return { parameters: parsed as CommandParameters };
}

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
  const [parametersText, setParametersText] = useState("{}");
  const [plan, setPlan] = useState<Plan | undefined>(undefined);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const chosen = commands.find((command) => command.id === commandId);

  const generate = () =>
    run(async () => {
      if (chosen === undefined) throw new Error("No command selected.");
      if (brief.trim() === "") throw new Error("Describe what you want before generating.");
      const reply = await runtime.generate({
        commandId: chosen.id,
        brief: brief.trim(),
        providerId,
        ...(model !== undefined ? { model } : {}),
      });
      setParametersText(JSON.stringify(reply.parameters ?? {}, null, 2));
      say({
        text:
          reply.injectionDetected === true
            ? "Generated — reference content looked untrustworthy and was ignored."
            : "Generated. Review the parameters below before creating a plan.",
        tone: "info",
      });
    });

  // A plan without a command would be refused by the engine or, worse, run something else.
  const review = () =>
    run(async () => {
      if (chosen === undefined) throw new Error("No command selected.");
      const parsed = parseParameters(parametersText);
      if ("error" in parsed) throw new Error(parsed.error);
      setPlan(
        await runtime.createPlan({
          commandId: chosen.id,
          parameters: parsed.parameters,
          providerId,
          ...(model !== undefined ? { model } : {}),
        }),
      );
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
          <label className="field">
            <span className="field__label">Describe what you want (optional)</span>
            <textarea
              className="field__input"
              rows={2}
              placeholder="e.g. A launch title card, bold and energetic, brand color electric blue"
              value={brief}
              onChange={(event) => setBrief(event.target.value)}
            />
          </label>
          <button type="button" className="button" disabled={busy} onClick={() => void generate()}>
            Generate
          </button>
          <label className="field">
            <span className="field__label">Parameters</span>
            <textarea
              className="field__input pellwick-mono"
              rows={5}
              value={parametersText}
              onChange={(event) => setParametersText(event.target.value)}
            />
          </label>
          <button type="button" className="button button--primary" disabled={busy} onClick={() => void review()}>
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
