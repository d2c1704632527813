// One of a node's on-off flags (such as a pause), committed as it is ticked.
import { flagCommit } from "../inspectorRules";
import { type Config, type Send } from "./fieldText";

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
