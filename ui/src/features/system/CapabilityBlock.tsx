import type { Capabilities } from "../../api/capabilities";
import { capabilityChips, capabilitySummary, gpuChips } from "./systemRules";

/** A machine's capability summary line with its chips and GPU chips. */
export function CapabilityBlock({ capabilities }: { capabilities: Capabilities | undefined }) {
  const chips = capabilityChips(capabilities);
  const gpus = gpuChips(capabilities);
  return (
    <div className="capabilities">
      <p className="capabilities__summary">{capabilitySummary(capabilities)}</p>
      {chips.length > 0 && (
        <ul className="chips" aria-label="Capabilities">
          {chips.map((chip, index) => (
            <li key={index} className="chip">
              {chip}
            </li>
          ))}
        </ul>
      )}
      {gpus.length > 0 && (
        <ul className="chips" aria-label="GPUs">
          {gpus.map((chip, index) => (
            <li key={index} className="chip chip--gpu">
              {chip}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
