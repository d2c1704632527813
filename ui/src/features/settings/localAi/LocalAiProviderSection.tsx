import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { localAiKeys, localAiQueries, saveProviderChoice, type ProvidersReply } from "../../../api/localAi";
import { Busy } from "../../../components/Busy";
import { SettingsSection } from "../SettingsSection";
import "./localAi.css";
import { AmberError } from "./AmberError";
import { MANAGED_PROVIDER, PROVIDERS, compatLine, providerLabel, providerStatus, type LocalProviderId } from "./localAiRules";
import { messageOf } from "../../../lib/readers";

/**
 * Which program serves local models: the detected providers as one radio group, the choice
 * saved on the local API and reported to the page, which shows the llama-server sections only
 * while that is the choice.
 */
export function LocalAiProviderSection({ onProviderChange }: { onProviderChange: (provider: LocalProviderId) => void }) {
  const queryClient = useQueryClient();
  const providers = useQuery(localAiQueries.providers);
  const [guide, setGuide] = useState<string | null>(null);
  const save = useMutation({
    mutationFn: saveProviderChoice,
    onMutate: () => setGuide(null),
    onSuccess: (choice) => {
      queryClient.setQueryData<ProvidersReply>(localAiKeys.providers, (current) =>
        current === undefined ? current : { ...current, choice },
      );
      const text = choice.guide ?? "";
      setGuide(text === "" ? null : text);
    },
  });

  const chosen = providers.data?.choice.provider ?? "";
  useEffect(() => {
    if (chosen !== "") onProviderChange(chosen);
  }, [chosen, onProviderChange]);

  const choose = (provider: string) => {
    if (provider === chosen || save.isPending) return;
    save.mutate(provider);
  };

  const loadError = providers.isError ? messageOf(providers.error, "Could not look for local AI providers.") : null;
  const saveError = save.isError ? messageOf(save.error, "Could not save that choice.") : null;

  return (
    <SettingsSection
      title="Local AI provider"
      description="Which program runs the AI models on this computer. You can change this any time."
    >
      <div className="local-ai__actions">
        <button type="button" className="button" disabled={providers.isFetching} onClick={() => void providers.refetch()}>
          Check again
        </button>
      </div>
      {loadError !== null && <AmberError>{loadError}</AmberError>}
      {saveError !== null && <AmberError>{saveError}</AmberError>}
      {providers.data === undefined ? (
        !providers.isError && <Busy label="Looking for local AI on this computer…" />
      ) : (
        <div role="radiogroup" aria-label="Local AI provider" className="local-ai__providers">
          {providers.data.providers.map((entry, index) => {
            const id = entry.provider ?? "";
            const compat = compatLine(entry);
            return (
              <label key={id || index} className={"local-ai__provider" + (id === chosen ? " local-ai__provider--chosen" : "")}>
                <input
                  type="radio"
                  name="local-ai-provider"
                  aria-label={"Use " + providerLabel(id)}
                  checked={id === chosen}
                  disabled={save.isPending}
                  onChange={() => choose(id)}
                />
                <span className="local-ai__provider-body">
                  <span className="local-ai__provider-head">
                    <span className="local-ai__provider-name">{providerLabel(id)}</span>
                    {id === MANAGED_PROVIDER && <span className="local-ai__badge">Recommended · managed by Corvane</span>}
                    <span className="local-ai__provider-status">{providerStatus(entry)}</span>
                  </span>
                  {PROVIDERS[id] !== undefined && <span className="local-ai__note">{PROVIDERS[id].note}</span>}
                  {compat !== null && (
                    <span className={compat.tested ? "local-ai__compat--tested" : "local-ai__compat--untested"}>{compat.text}</span>
                  )}
                </span>
              </label>
            );
          })}
        </div>
      )}
      {guide !== null && (
        <div className="alert alert--warning" role="status">
          {guide}
        </div>
      )}
    </SettingsSection>
  );
}
