import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { LIFECYCLE_LOAD_FAILED, ModelActionError, applySuggested, servingKeys, servingQueries } from "../../../api/serving";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { CATALOG_CHANGED_EVENT } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { ProviderCard, type Offer } from "./ProviderCard";
import { TressolanCard } from "./TressolanCard";
import { suggestionText } from "./servingRules";
import { loadErrorText, useServingCatalog } from "./useServingCatalog";
import { SERVING_ACTION, useServingBusy, type Message } from "./servingAction";
import { failedText, runStep, runningText, type LifecycleStep } from "./lifecycleSteps";
import { messageOf } from "../../../lib/readers";

const PROVIDERS = ["ollama", "lm-studio", "llama-server"] as const;

export function ProviderLifecycleSection() {
  const queryClient = useQueryClient();
  const catalog = useServingCatalog();
  const services = useQuery(servingQueries.services);
  const busy = useServingBusy();
  const [selected, setSelected] = useState<Record<string, string>>({});
  const [message, setMessage] = useState<Message | null>(null);
  const [offer, setOffer] = useState<Offer | null>(null);

  const refetchCatalog = catalog.refetch;
  const refetchServices = services.refetch;
  useEffect(() => {
    const reload = () => {
      void refetchCatalog();
      void refetchServices();
    };
    window.addEventListener(CATALOG_CHANGED_EVENT, reload);
    return () => window.removeEventListener(CATALOG_CHANGED_EVENT, reload);
  }, [refetchCatalog, refetchServices]);

  const modelsOf = (provider: string) =>
    (catalog.data?.models ?? []).filter((model) => model.provider === provider && (model.id ?? "") !== "");
  const chosen = (provider: string) => selected[provider] ?? modelsOf(provider)[0]?.id ?? "";
  // Every step ends by reading the fits again: what fits the card changes with what it holds.
  const refreshFits = () => queryClient.invalidateQueries({ queryKey: servingKeys.fits });

  // The services and the catalog are read again after the step; the buttons do not wait for them.
  const lifecycle = useMutation({
    mutationKey: SERVING_ACTION,
    mutationFn: runStep,
    onSuccess: (text) => {
      setMessage({ tone: "success", text });
      void Promise.all([refetchServices(), refetchCatalog()]).then(refreshFits);
    },
    onError: (failure, step) => {
      setMessage({ tone: "error", text: messageOf(failure, failedText(step)) });
      if (step.kind === "load" && failure instanceof ModelActionError && failure.suggestedSettings !== null) {
        setOffer({ provider: step.provider, modelId: step.modelId, suggestion: failure.suggestedSettings });
      }
      void refreshFits();
    },
  });
  const applyThenLoad = useMutation({
    mutationKey: SERVING_ACTION,
    mutationFn: ({ modelId, suggestion }: Offer) => applySuggested(modelId, suggestion),
    onSuccess: (_saved, { provider, modelId }) => perform({ provider, kind: "load", modelId }),
    onError: (failure) => {
      setMessage({ tone: "error", text: messageOf(failure, "Could not save the suggested settings.") });
      void refreshFits();
    },
  });

  function perform(step: LifecycleStep) {
    setOffer(null);
    setMessage({ tone: "info", text: runningText(step) });
    lifecycle.mutate(step);
  }

  function applyAndLoad(chosenOffer: Offer) {
    setOffer(null);
    setMessage({ tone: "info", text: "Saving the suggested settings for this model…" });
    applyThenLoad.mutate(chosenOffer);
  }

  let body;
  const failed = catalog.isError ? catalog.error : services.isError ? services.error : null;
  if (catalog.data === undefined || services.data === undefined) {
    body =
      failed !== null ? (
        <Alert tone="error">{loadErrorText(failed, LIFECYCLE_LOAD_FAILED)}</Alert>
      ) : (
        <Busy label="Loading provider lifecycle…" />
      );
  } else {
    body = (
      <>
        {failed !== null && <Alert tone="error">{loadErrorText(failed, LIFECYCLE_LOAD_FAILED)}</Alert>}
        {offer !== null && (
          <div className="serving__suggestion" role="group" aria-label="Suggested settings">
            <button type="button" className="button button--primary" disabled={busy} onClick={() => applyAndLoad(offer)}>
              {"Apply suggested settings (" + suggestionText(offer.suggestion) + ") and load"}
            </button>
            <span className="serving__muted">
              These fit this card now. They are saved as this model's own settings; you can change them later.
            </span>
          </div>
        )}
        {message !== null && <Alert tone={message.tone}>{message.text}</Alert>}
        <ul className="serving__cards" aria-label="Providers">
          {PROVIDERS.map((provider) => (
            <ProviderCard
              key={provider}
              provider={provider}
              models={modelsOf(provider)}
              services={services.data}
              selected={chosen(provider)}
              onSelect={(modelId) => setSelected((before) => ({ ...before, [provider]: modelId }))}
              busy={busy}
              offer={offer}
              onAction={(kind) => perform({ provider, kind, modelId: chosen(provider) })}
              onApply={(suggestion) => applyAndLoad({ provider, modelId: chosen(provider), suggestion })}
            />
          ))}
          <TressolanCard />
        </ul>
      </>
    );
  }

  return (
    <SettingsSection
      title="Provider lifecycle"
      description="Corvane starts, stops, resets, loads, and unloads each provider through its lifecycle manager. LM Studio and Ollama processes you started outside Corvane are never force-stopped."
    >
      {body}
    </SettingsSection>
  );
}
