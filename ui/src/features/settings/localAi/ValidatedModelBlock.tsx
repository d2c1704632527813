// A validated model file: what it is, and the roles it becomes the default for once registered.
import type { ValidatedModel } from "../../../api/localAi";
import { formatByteSize } from "../../../lib/format";
import { MODEL_ROLES } from "../../models";
import { toggleRole } from "./localAiRules";

const roleCheckboxLabel = (id: string, label: string) => (id === "general" ? "General local model" : label);

function validatedLine(model: ValidatedModel): string {
  const metadata = model.metadata ?? {};
  const fileName = model.fileName ?? "";
  return (
    "Model artifact verified. " +
    (metadata.name || fileName) +
    " · " +
    fileName +
    " · " +
    formatByteSize(model.sizeBytes ?? 0) +
    " · " +
    (metadata.architecture ?? "architecture not declared") +
    " · " +
    (metadata.quantLabel || "quantization not declared") +
    "."
  );
}

export function ValidatedModelBlock({
  model,
  roles,
  onRoles,
  busy,
  registering,
  onRegister,
}: {
  model: ValidatedModel;
  roles: string[];
  onRoles: (change: (current: string[]) => string[]) => void;
  busy: boolean;
  registering: boolean;
  onRegister: () => void;
}) {
  return (
    <div className="local-ai__validated">
      <p>{validatedLine(model)}</p>
      <p className="local-ai__hint">
        Registration calculates the full GGUF SHA-256. That hash becomes part of the Model ID, so different creators’ builds with the same
        display name remain distinguishable. Each Model profile also gets a separate configuration hash.
      </p>
      <fieldset className="local-ai__roles">
        <legend>Use this model as a default for</legend>
        {MODEL_ROLES.map((role) => (
          <label key={role.id} className="check">
            <input
              type="checkbox"
              checked={roles.includes(role.id)}
              onChange={(event) => onRoles((current) => toggleRole(current, role.id, event.target.checked))}
            />
            {roleCheckboxLabel(role.id, role.label)}
          </label>
        ))}
      </fieldset>
      <button type="button" className="button button--primary" disabled={busy || roles.length === 0} onClick={onRegister}>
        {registering ? "Registering…" : "Register model and save defaults"}
      </button>
    </div>
  );
}
