import { useEffect, useState } from "react";
import type { CommandParameters, GenerationSettings, Plan, PellwickRuntime } from "../runtime/runtimeClient";
import { Dropdown } from "./Dropdown";
import type { Notice, PellwickCommandOption, RunAction } from "./types";

const FINAL_STATES = new Set(["cancelled", "completed", "failed", "invalidated", "expired"]);
export const DEFAULT_GENERATION_SETTINGS: GenerationSettings = { providerId: "deepseek", model: "deepseek-v4-flash", reasoningMode: "fast" };
const REASONING_MODES: [string, string][] = [
  ["fast", "Fast — thinking off"],
  ["low", "Low"],
  ["medium", "Medium — maps to high"],
  ["high", "High"],
  ["max", "Max"],
];

export function isFinalPlanState(state: unknown): boolean {
  return typeof state === "string" && FINAL_STATES.has(state);
}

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

/** The engine's shared generation settings, read once when the panel starts; failures leave the defaults. */
export function useGenerationSettings(runtime: PellwickRuntime) {
  const [settings, setSettings] = useState<GenerationSettings>(DEFAULT_GENERATION_SETTINGS);
  useEffect(() => {
    let alive = true;
    runtime
      .getGenerationSettings?.()
      .then((read) => {
        if (alive) setSettings({ ...DEFAULT_GENERATION_SETTINGS, ...read });
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [runtime]);
  return [settings, setSettings] as const;
}

function GenerationSettingsForm({ runtime, busy, run, say, settings, setSettings }: {
  runtime: PellwickRuntime;
  busy: boolean;
  run: RunAction;
  say: (notice: Notice) => void;
  settings: GenerationSettings;
  setSettings: (settings: GenerationSettings) => void;
}) {

  const save = () =>
    run(async () => {
      if (!runtime.updateGenerationSettings) throw new Error("This runtime does not support shared generation settings.");
      const saved = await runtime.updateGenerationSettings({
        providerId: settings.providerId.trim(),
        model: settings.model.trim(),
        reasoningMode: settings.reasoningMode,
      });
      setSettings({ ...settings, ...saved });
      say({ text: "Shared generation settings saved for connected apps.", tone: "info" });
    });

  return (
    <div className="pellwick-settings">
      <label className="field">
        <span className="field__label">Provider ID</span>
        <input className="field__input" value={settings.providerId} onChange={(e) => setSettings({ ...settings, providerId: e.target.value })} />
      </label>
      <label className="field">
        <span className="field__label">Model ID</span>
        <input className="field__input" value={settings.model} onChange={(e) => setSettings({ ...settings, model: e.target.value })} />
      </label>
      <label className="field">
        <span className="field__label">Reasoning</span>
        <select className="field__input" value={settings.reasoningMode} onChange={(e) => setSettings({ ...settings, reasoningMode: e.target.value })}>
          {REASONING_MODES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <p className="pellwick-muted">Shared across connected apps. Use Fast/Low for direct instructions and thinking for open-ended creative work.</p>
      <button
        type="button"
        className="button"
        disabled={busy || settings.providerId.trim() === "" || settings.model.trim() === ""}
        onClick={() => void save()}
      >
        Save shared settings
      </button>
    </div>
  );
}

function PlanView({ plan, busy, run, runtime, setPlan, say }: {
  plan: Plan;
  busy: boolean;
  run: RunAction;
  runtime: PellwickRuntime;
  setPlan: (plan: Plan) => void;
  say: (notice: Notice) => void;
}) {
  const commands = plan.commands ?? [];
  const first = commands[0];
  const final = isFinalPlanState(plan.state);
  const execute = () =>
    run(async () => {
      const high = commands.some((command) => command.risk === "high");
      const reply = await runtime.executePlan(plan.id, high);
      if (reply.plan !== undefined) setPlan(reply.plan);
      const receipt = reply.receipt;
      const failure = receipt?.failure !== undefined && receipt.failure !== "" ? receipt.failure : undefined;
      say({ text: receipt?.completed === true ? "Plan completed." : (failure ?? "Plan did not complete."), tone: receipt?.completed === true ? "info" : "error" });
    });
  return (
    <section className="pellwick-plan" aria-label="Plan">
      <p className="field__label">Plan</p>
      <h3>{first?.commandId ?? ""}</h3>
      <div className="pellwick-row">
        {first?.risk !== undefined && <span className="pellwick-badge">{first.risk}</span>}
        {first?.undoStrategy !== undefined && <span className="pellwick-badge">{first.undoStrategy}</span>}
      </div>
      <p className="pellwick-plan__state">{plan.state.replace(/_/g, " ")}</p>
      {!final && (
        <div className="pellwick-row">
          {plan.state === "waiting_approval" && (
            <button type="button" className="button button--primary" disabled={busy} onClick={() => void run(async () => setPlan(await runtime.approvePlan(plan.id)))}>
              Approve
            </button>
          )}
          {plan.state === "approved" && (
            <button type="button" className="button button--primary" disabled={busy} onClick={() => void execute()}>
              Execute
            </button>
          )}
          <button type="button" className="button button--ghost" disabled={busy} onClick={() => void run(async () => setPlan(await runtime.cancelPlan(plan.id)))}>
            Cancel
          </button>
        </div>
      )}
    </section>
  );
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
      const reply = await runtime.generate({ commandId: chosen.id, brief: brief.trim(), providerId, ...(model !== undefined ? { model } : {}) });
      setParametersText(JSON.stringify(reply.parameters ?? {}, null, 2));
      say({
        text: reply.injectionDetected === true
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
      setPlan(await runtime.createPlan({ commandId: chosen.id, parameters: parsed.parameters, providerId, ...(model !== undefined ? { model } : {}) }));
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
            <textarea className="field__input pellwick-mono" rows={5} value={parametersText} onChange={(event) => setParametersText(event.target.value)} />
          </label>
          <button type="button" className="button button--primary" disabled={busy} onClick={() => void review()}>
            Review Plan
          </button>
        </>
      )}
      <button type="button" className="button button--link" aria-expanded={settingsOpen} onClick={() => setSettingsOpen((open) => !open)}>
        Generation settings
      </button>
      {settingsOpen && <GenerationSettingsForm runtime={runtime} busy={busy} run={run} say={say} settings={settings} setSettings={setSettings} />}
    </div>
  );
}
