// A node's whole configuration as JSON, committed when it parses.
import { useState } from "react";
import { jsonCommit, jsonText } from "../inspectorRules";
import { TextAreaField } from "../../../components/Field";
import { commitText, useFieldText, type Config, type Send } from "./fieldText";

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
