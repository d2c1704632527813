// A loop node's iteration limit, committed as it is typed.
import { iterationsCommit, iterationsText } from "../inspectorRules";
import { TextField } from "../../../components/Field";
import { useFieldText, type Config, type Send } from "./fieldText";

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
