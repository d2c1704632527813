import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import {
  LIFECYCLE_LOAD_FAILED,
  ModelActionError,
  applySuggested,
  fetchServiceHealth,
  modelAction,
  serviceAction,
  servingKeys,
  type ServiceReply,
  type Suggestion,
} from "../../../api/serving";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { CATALOG_CHANGED_EVENT, providerLabel } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { ProviderCard, type Offer } from "./ProviderCard";
import { TressolanCard } from "./TressolanCard";
import { SERVICE_OF, suggestionText } from "./servingRules";
import { loadErrorText, useServingCatalog } from "./useServingCatalog";
import { useOneAction, type Action, type Message } from "./useOneAction";
import { messageOf } from "../../../lib/readers";

const PROVIDERS = ["ollama", "lm-studio", "llama-server"] as const;
const VERBS: Record<Action, string> = {
  start: "Starting",
  stop: "Stopping",
  reset: "Resetting",
  load: "Loading a model on",
  unload: "Unloading the model on",
};
const NOTES: Partial<Record<Action, string>> = { start: " this can take up to a minute and a half", load: " large models take a while" };
const ENDPOINTS = { start: "ensure", stop: "stop", reset: "reset" } as const;

/** Whether a stop reply says this service was left running (not started by Corvane). */
function leftRunning(reply: ServiceReply, service: string): boolean {
  const entries = reply.stopped;
  const entry =
    entries.find((candidate) => candidate.service === service || candidate.id === service) ??
    (entries.length === 1 ? entries[0] : undefined);
  return entry?.stopped === false;
}

export function ProviderLifecycleSection() {
  const queryClient = useQueryClient();
  const catalog = useServingCatalog();
  const services = useQuery({ queryKey: servingKeys.services, queryFn: ({ signal }) => fetchServiceHealth(signal) });
  const action = useOneAction();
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

  async function reload() {
    await Promise.all([refetchServices(), refetchCatalog()]);
  }

  async function perform(provider: string, kind: Action, modelId: string) {
    const label = providerLabel(provider);
    const service = SERVICE_OF[provider]!;
    setOffer(null);
    setMessage({ tone: "info", text: VERBS[kind] + " " + label + "…" + (NOTES[kind] ?? "") });
    const fallback = "Could not " + kind + " " + label + ".";
    try {
      let text: string;
      if (kind === "load" || kind === "unload") {
        if (modelId === "") throw new Error("Choose a " + label + " model first.");
        await action.run(() => modelAction(modelId, kind, fallback));
        text = label + (kind === "load" ? " model loaded." : " model unloaded.");
      } else {
        const reply = await action.run(() => serviceAction(ENDPOINTS[kind], service, fallback));
        text =
          kind === "stop" && leftRunning(reply, service)
            ? label + " is not owned by Corvane, so it was left running."
            : label + " " + kind + " completed.";
      }
      setMessage({ tone: "success", text });
      await reload();
    } catch (failure) {
      setMessage({ tone: "error", text: messageOf(failure, fallback) });
      if (kind === "load" && failure instanceof ModelActionError && failure.suggestedSettings !== null) {
        setOffer({ provider, modelId, suggestion: failure.suggestedSettings });
      }
    } finally {
      await queryClient.invalidateQueries({ queryKey: servingKeys.fits });
    }
  }

  async function applyAndLoad(provider: string, modelId: string, suggestion: Suggestion) {
    setOffer(null);
    setMessage({ tone: "info", text: "Saving the suggested settings for this model…" });
    try {
      await action.run(() => applySuggested(modelId, suggestion));
    } catch (failure) {
      setMessage({ tone: "error", text: messageOf(failure, "Could not save the suggested settings.") });
      await queryClient.invalidateQueries({ queryKey: servingKeys.fits });
      return;
    }
    await perform(provider, "load", modelId);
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
            <button
              type="button"
              className="button button--primary"
              disabled={action.running}
              onClick={() => void applyAndLoad(offer.provider, offer.modelId, offer.suggestion)}
            >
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
              action={action}
              offer={offer}
              onAction={(kind) => void perform(provider, kind, chosen(provider))}
              onApply={(suggestion) => void applyAndLoad(provider, chosen(provider), suggestion)}
            />
          ))}
          <TressolanCard action={action} />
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
