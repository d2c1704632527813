// The lab's sources: adding one, and each source's check and remove.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { addSource, checkSource, removeSource, type LabSource } from "../../../api/modelSources";
import { SelectField, TextField } from "../../../components/Field";
import { oneOf } from "../../../lib/choices";
import { messageOf } from "../../../lib/readers";
import type { LabActions } from "./labActions";
import type { SourceProvider } from "./sourceRules";
import { configuredEndpoint, useFollowingField } from "./sourceFields";

const PROVIDER_NAMES: Record<string, string> = { "lm-studio": "LM Studio", ollama: "Ollama", "llama-server": "llama-server" };
const PROVIDER_CHOICES: { value: SourceProvider; label: string }[] = [
  { value: "lm-studio", label: "LM Studio" },
  { value: "ollama", label: "Ollama" },
];

const keyOf = (source: LabSource) => source.provider + " " + source.endpoint;

/** Each source's last check text, by source; checks of several sources may run at once. */
function useSourceChecks() {
  const [checks, setChecks] = useState<Record<string, string>>({});
  const note = (source: LabSource, text: string) => setChecks((all) => ({ ...all, [keyOf(source)]: text }));
  const check = useMutation({
    mutationFn: (source: LabSource) => checkSource(source.provider, source.endpoint),
    onMutate: (source) => note(source, "checking..."),
    onSuccess: (text, source) => note(source, text),
    onError: (reason, source) => note(source, messageOf(reason, "check failed")),
  });
  return { checks, check: check.mutate };
}

export function SourceRows({ sources, actions }: { sources: LabSource[]; actions: LabActions }) {
  const [provider, setProvider] = useState<SourceProvider>("lm-studio");
  const endpoint = useFollowingField(configuredEndpoint(sources, provider));
  const { checks, check } = useSourceChecks();
  const busy = actions.busy !== null;
  return (
    <div className="lab-sources__list">
      <div className="lab-row">
        <SelectField
          label="Source provider"
          value={provider}
          options={PROVIDER_CHOICES}
          onChange={(event) => {
            const chosen = oneOf(
              PROVIDER_CHOICES.map((choice) => choice.value),
              event.target.value,
            );
            if (chosen !== undefined) setProvider(chosen);
            endpoint.release();
          }}
        />
        <TextField label="Source endpoint" value={endpoint.value} onChange={(event) => endpoint.set(event.target.value)} />
        <button
          type="button"
          className="button"
          disabled={busy || endpoint.value.trim() === ""}
          onClick={() => void actions.run("add-source", () => addSource(provider, endpoint.value.trim()), { reload: true })}
        >
          Add Source
        </button>
      </div>
      <ul className="lab-chips" aria-label="Sources">
        {sources.map((source) => (
          <li key={keyOf(source)} className="lab-chip">
            <span className="lab-chip__provider">{PROVIDER_NAMES[source.provider] ?? source.provider}</span>
            <span className="lab-chip__endpoint">{source.endpoint}</span>
            <button type="button" className="button button--ghost" disabled={busy} onClick={() => check(source)}>
              Check
            </button>
            <button
              type="button"
              className="button button--ghost"
              disabled={busy}
              onClick={() => void actions.run("remove-source", () => removeSource(source.provider, source.endpoint), { reload: true })}
            >
              Remove
            </button>
            {checks[keyOf(source)] !== undefined && <span className="lab-chip__check">{checks[keyOf(source)]}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}
