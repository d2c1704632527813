// The editor's state for one profile: the fields as edited, and the number and stop texts as
// typed (a typed text that is no number yet stays in the field while the settings keep their value).
import { useEffect, useState } from "react";
import type { InferencePreset, Profile } from "../../../api/modelRuntime";
import type { JsonObject } from "../../../lib/json";
import {
  DEFAULT_TASK_CLASS,
  applyPreset,
  editorStateFor,
  profileId,
  taskSettings,
  withNumber,
  withStops,
  type EditorState,
} from "./runtimeRules";

export function useProfileEditor(profile: Profile, presets: InferencePreset[]) {
  const id = profileId(profile);
  const [state, setState] = useState<EditorState>(() => editorStateFor(profile, DEFAULT_TASK_CLASS, presets));
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [validation, setValidation] = useState<string[] | null>(null);
  const presetsKey = presets.map((preset) => preset.id).join(",");

  // A reload keeps the fields; the state is rebuilt only on selecting, or when the presets arrive.
  useEffect(() => {
    setState((before) => editorStateFor(profile, before.taskClass, presets));
    setDrafts({});
    setValidation(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, presetsKey]);

  const set = (patch: Partial<EditorState>) => setState((before) => ({ ...before, ...patch }));
  const setSettings = (settings: JsonObject) => set({ settings });
  return {
    state,
    drafts,
    /** The errors of the last "Validate runtime settings", until another profile is chosen. */
    validation,
    setValidation,
    set,
    setSettings,
    numberText: (key: string) => drafts[key] ?? (typeof state.settings[key] === "number" ? String(state.settings[key]) : ""),
    typeNumber: (key: string, typed: string) => {
      setDrafts((before) => ({ ...before, [key]: typed }));
      setSettings(withNumber(state.settings, key, typed));
    },
    typeStops: (typed: string) => {
      setDrafts((before) => ({ ...before, stop: typed }));
      setSettings(withStops(state.settings, typed));
    },
    setOption: (key: string, value: unknown) =>
      setState((before) => {
        const options = { ...before.options };
        if (value === undefined) delete options[key];
        else options[key] = value;
        return { ...before, options };
      }),
    chooseTaskClass: (taskClass: string) => {
      setDrafts({});
      set({ taskClass, settings: taskSettings(profile.entry, taskClass) });
    },
    applyPreset: (preset: InferencePreset) => {
      setDrafts({});
      setState((before) => applyPreset(before, preset));
    },
  };
}
export type ProfileEditorState = ReturnType<typeof useProfileEditor>;
