// The configuration fields of a node: a loop's iterations, an evaluator's definition, the pause
// flags and the whole configuration as JSON.
import { useId, useState } from "react";
import {
  flagCommit,
  iterationsCommit,
  iterationsText,
  jsonCommit,
  jsonText,
  rubricCommit,
  rubricText,
  verificationCommit,
  verificationText,
} from "../inspectorRules";
import { commitText, useFieldText, type Config, type Send } from "./fieldText";

export function IterationsField({ config, send }: { config: Config; send: Send }) {
  const id = useId();
  const field = useFieldText(iterationsText(config));
  return (
    <div className="inspector__group">
      <label className="field" htmlFor={id}>
        <span className="field__label">Maximum iterations (1–100)</span>
      </label>
      <input
        id={id}
        className="field__input"
        type="number"
        min={1}
        max={100}
        step={1}
        value={field.text}
        onFocus={field.bind.onFocus}
        onChange={(event) => {
          field.setText(event.target.value);
          void send(iterationsCommit(config, event.target.value));
        }}
        onBlur={() => {
          field.blurred();
          field.reset();
        }}
      />
    </div>
  );
}

export function EvaluatorSection({ config, send }: { config: Config; send: Send }) {
  const commandsId = useId();
  const rubricId = useId();
  const commands = useFieldText(verificationText(config));
  const rubric = useFieldText(rubricText(config));
  return (
    <div className="inspector__group">
      <h3 className="inspector__subtitle">Evaluator definition</h3>
      <label className="field" htmlFor={commandsId}>
        <span className="field__label">Verification commands (one per line)</span>
      </label>
      <textarea
        id={commandsId}
        className="field__input"
        rows={3}
        placeholder="node test.mjs"
        value={commands.text}
        {...commands.bind}
        onBlur={() => void commitText(commands, verificationCommit(config, commands.text), send)}
      />
      <label className="field" htmlFor={rubricId}>
        <span className="field__label">Model rubric (optional)</span>
      </label>
      <textarea
        id={rubricId}
        className="field__input"
        rows={2}
        placeholder="The candidate satisfies the requested behavior."
        value={rubric.text}
        {...rubric.bind}
        onBlur={() => void commitText(rubric, rubricCommit(config, rubric.text), send)}
      />
    </div>
  );
}

export function Flag({ config, send, flag, label }: { config: Config; send: Send; flag: string; label: string }) {
  return (
    <label className="check">
      <input
        type="checkbox"
        checked={config[flag] === true}
        onChange={(event) => void send(flagCommit(config, flag, event.target.checked))}
      />
      <span>{label}</span>
    </label>
  );
}

export function JsonField({ config, send }: { config: Config; send: Send }) {
  const id = useId();
  const field = useFieldText(jsonText(config));
  const [error, setError] = useState("");
  return (
    <div className="inspector__group">
      <label className="field" htmlFor={id}>
        <span className="field__label">Configuration (JSON)</span>
      </label>
      <textarea
        id={id}
        className="field__input inspector__json"
        rows={6}
        spellCheck={false}
        value={field.text}
        {...field.bind}
        onBlur={() => {
          const result = jsonCommit(config, field.text);
          if (!result.ok) {
            // The text stays as typed, so the user can mend it.
            field.blurred();
            setError(result.error);
            return;
          }
          setError("");
          void commitText(field, result.config, send);
        }}
      />
      {error !== "" && (
        <p className="inspector__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
