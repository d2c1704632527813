// The engine's shared generation settings: read once when the panel starts, saved on demand.
import { useEffect, useState } from "react";
import { SelectField, TextField } from "../../../components/Field";
import type { GenerationSettings, PellwickRuntime } from "../runtime/runtimeClient";
import type { Notice, RunAction } from "./types";

export const DEFAULT_GENERATION_SETTINGS: GenerationSettings = {
  providerId: "deepseek",
  model: "deepseek-v4-flash",
  reasoningMode: "fast",
};
const REASONING_MODES = [
  { value: "fast", label: "Fast — thinking off" },
  { value: "low", label: "Low" },
  { value: "medium", label: "Medium — maps to high" },
  { value: "high", label: "High" },
  { value: "max", label: "Max" },
];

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

interface SettingsProps {
  runtime: PellwickRuntime;
  busy: boolean;
  run: RunAction;
  say: (notice: Notice) => void;
  settings: GenerationSettings;
  setSettings: (settings: GenerationSettings) => void;
}

/** Saves the settings as entered (ids trimmed) and shows what the engine kept. */
function saveSharedSettings({ runtime, run, say, settings, setSettings }: Omit<SettingsProps, "busy">) {
  return run(async () => {
    if (!runtime.updateGenerationSettings) throw new Error("This runtime does not support shared generation settings.");
    const saved = await runtime.updateGenerationSettings({
      providerId: settings.providerId.trim(),
      model: settings.model.trim(),
      reasoningMode: settings.reasoningMode,
    });
    setSettings({ ...settings, ...saved });
    say({ text: "Shared generation settings saved for connected apps.", tone: "info" });
  });
}

export function GenerationSettingsForm({ busy, ...props }: SettingsProps) {
  const { settings, setSettings } = props;

  return (
    <div className="pellwick-settings">
      <TextField
        label="Provider ID"
        value={settings.providerId}
        onChange={(e) => setSettings({ ...settings, providerId: e.target.value })}
      />
      <TextField label="Model ID" value={settings.model} onChange={(e) => setSettings({ ...settings, model: e.target.value })} />
      <SelectField
        label="Reasoning"
        value={settings.reasoningMode}
        options={REASONING_MODES}
        onChange={(e) => setSettings({ ...settings, reasoningMode: e.target.value })}
      />
      <p className="pellwick-muted">
        Shared across connected apps. Use Fast/Low for direct instructions and thinking for open-ended creative work.
      </p>
      <button
        type="button"
        className="button"
        disabled={busy || settings.providerId.trim() === "" || settings.model.trim() === ""}
        onClick={() => void saveSharedSettings(props)}
      >
        Save shared settings
      </button>
    </div>
  );
}
