// An evaluator node's definition: its verification commands and its rubric, each committed
// when its field loses focus.
import { rubricCommit, rubricText, verificationCommit, verificationText } from "../inspectorRules";
import { TextAreaField } from "../../../components/Field";
import { commitText, useFieldText, type Config, type Send } from "./fieldText";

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
