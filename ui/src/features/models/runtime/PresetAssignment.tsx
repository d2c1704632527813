// The inference preset assignment: a preset for one task class, its sampling settings, and the
// save of a new model profile that carries them.
import type { InferencePreset } from "../../../api/modelRuntime";
import { oneOf } from "../../../lib/choices";
import { listOf, stringOf } from "../../../lib/readers";
import {
  CUSTOM,
  REASONING_EFFORTS,
  SAMPLING_NUMBERS,
  TASK_CLASSES,
  canSaveCopy,
  customPresetId,
  thinkingMode,
  withThinking,
  type ThinkingMode,
} from "./runtimeRules";
import type { ProfileEditorState } from "./useProfileEditor";

const THINKING_MODES: readonly ThinkingMode[] = ["default", "off", "on"];

type Props = {
  editor: ProfileEditorState;
  presets: InferencePreset[];
  context: string;
  selectedId: string;
  busy: boolean;
  onSave: () => void;
};

// The settings map is edited here as the user's own value, so its fields are read with the loose readers.
export function PresetAssignment({ editor, presets, context, selectedId, busy, onSave }: Props) {
  const state = editor.state;
  const preset = presets.find((candidate) => candidate.id === state.presetChoice);
  return (
    <fieldset className="catalog-provider">
      <legend>{"Inference preset assignment · " + (context === "" ? "context unspecified" : context + " context")}</legend>
      <p className="muted small">
        Choose a reusable preset, assign it to a task class, then save a new model profile. The assignment is resolved by REZ for matching
        task classes.
      </p>
      <p className="muted small">
        Qwen message starts (`&lt;|im_start|&gt;`) come from the model chat template; stop strings are part of the selected preset.
      </p>
      <label>
        <span>Inference preset</span>
        <select value={state.presetChoice} onChange={(event) => editor.set({ presetChoice: event.target.value })}>
          {presets.map((candidate) => (
            <option key={candidate.id} value={candidate.id}>
              {candidate.label || candidate.id}
            </option>
          ))}
          {!presets.some((candidate) => candidate.id === state.presetChoice) && state.presetChoice !== CUSTOM && (
            <option value={state.presetChoice}>{state.presetChoice}</option>
          )}
          <option value={CUSTOM}>Custom settings</option>
        </select>
      </label>
      <label>
        <span>Assign to task class</span>
        <select value={state.taskClass} onChange={(event) => editor.chooseTaskClass(event.target.value)}>
          {TASK_CLASSES.map((task) => (
            <option key={task.id} value={task.id}>
              {task.label}
            </option>
          ))}
        </select>
      </label>
      {state.presetChoice !== CUSTOM && (
        <button
          type="button"
          className="button"
          disabled={preset === undefined}
          onClick={() => {
            if (preset !== undefined) editor.applyPreset(preset);
          }}
        >
          Apply preset
        </button>
      )}
      {state.presetChoice === CUSTOM && (
        <label>
          <span>Custom inference preset ID</span>
          <input
            type="text"
            placeholder="my_coding_preset"
            value={state.customId}
            onChange={(event) => editor.set({ customId: customPresetId(event.target.value) })}
          />
        </label>
      )}
      <label>
        <span>Thinking mode</span>
        <select
          value={thinkingMode(state.settings)}
          onChange={(event) => {
            const chosen = oneOf(THINKING_MODES, event.target.value);
            if (chosen !== undefined) editor.setSettings(withThinking(state.settings, chosen));
          }}
        >
          <option value="default">REZ default (off)</option>
          <option value="off">Off</option>
          <option value="on">On</option>
        </select>
      </label>
      <label>
        <span>Max output tokens</span>
        <input
          type="number"
          step={1}
          placeholder="provider default"
          value={editor.numberText("maxTokens")}
          onChange={(event) => editor.typeNumber("maxTokens", event.target.value)}
        />
      </label>
      <label>
        <span>Reasoning effort</span>
        <select
          value={stringOf(state.settings.reasoningEffort)}
          onChange={(event) => {
            const settings = { ...state.settings };
            if (event.target.value === "") delete settings.reasoningEffort;
            else settings.reasoningEffort = event.target.value;
            editor.setSettings(settings);
          }}
        >
          <option value="">Provider default</option>
          {REASONING_EFFORTS.map((effort) => (
            <option key={effort} value={effort}>
              {effort}
            </option>
          ))}
        </select>
      </label>
      {SAMPLING_NUMBERS.map((key) => (
        <label key={key}>
          <span>{key}</span>
          <input
            type="number"
            step={key === "topK" || key === "seed" ? 1 : 0.05}
            placeholder="provider default"
            value={editor.numberText(key)}
            onChange={(event) => editor.typeNumber(key, event.target.value)}
          />
        </label>
      ))}
      <label>
        <span>Stop sequence(s), comma separated</span>
        <input
          type="text"
          value={editor.drafts.stop ?? listOf(state.settings.stop).map(String).join(", ")}
          onChange={(event) => editor.typeStops(event.target.value)}
        />
      </label>
      <label>
        <span>System prompt for direct generation</span>
        <textarea
          placeholder="Optional model-specific system prompt"
          value={state.systemPrompt}
          onChange={(event) => editor.set({ systemPrompt: event.target.value })}
        />
      </label>
      <label>
        <span>Recommendation / experiment source URL</span>
        <input type="text" value={state.sourceUrl} onChange={(event) => editor.set({ sourceUrl: event.target.value })} />
      </label>
      <button type="button" className="button button--primary" disabled={busy || !canSaveCopy(state.newId, selectedId)} onClick={onSave}>
        Save new model profile with this assignment
      </button>
    </fieldset>
  );
}
