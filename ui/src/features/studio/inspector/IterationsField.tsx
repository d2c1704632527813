// The configuration fields of a node: a loop's iterations, an evaluator's definition, the pause
// flags and the whole configuration as JSON.
import { useState } from "react";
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
import { TextAreaField, TextField } from "../../../components/Field";
import { commitText, useFieldText, type Config, type Send } from "./fieldText";

export function IterationsField({ config, send }: { config: Config; send: Send }) {
  const field = useFieldText(iterationsText(config));
  return (
    <div className="inspector__group">
      <TextField
        label="Maximum iterations (1–100)"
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
  return (
    <div className="inspector__group">
      <h3 className="inspector__subtitle">Evaluator definition</h3>
      <CommittedTextArea
        label="Verification commands (one per line)"
        rows={3}
        placeholder="node test.mjs"
        source={verificationText(config)}
        toConfig={(text) => verificationCommit(config, text)}
        send={send}
      />
      <CommittedTextArea
        label="Model rubric (optional)"
        rows={2}
        placeholder="The candidate satisfies the requested behavior."
        source={rubricText(config)}
        toConfig={(text) => rubricCommit(config, text)}
        send={send}
      />
    </div>
  );
}

/** A text area committed when it loses focus, as `toConfig` turns its text into the next configuration. */
function CommittedTextArea({
  label,
  rows,
  placeholder,
  source,
  toConfig,
  send,
}: {
  label: string;
  rows: number;
  placeholder: string;
  source: string;
  toConfig: (text: string) => Config | null;
  send: Send;
}) {
  const field = useFieldText(source);
  return (
    <TextAreaField
      label={label}
      rows={rows}
      placeholder={placeholder}
      value={field.text}
      {...field.bind}
      onBlur={() => void commitText(field, toConfig(field.text), send)}
    />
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
  const field = useFieldText(jsonText(config));
  const [error, setError] = useState("");
  return (
    <div className="inspector__group">
      <TextAreaField
        label="Configuration (JSON)"
        controlClassName="inspector__json"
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
