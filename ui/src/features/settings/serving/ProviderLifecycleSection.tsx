import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import type { CatalogModel } from "../../../api/modelCatalog";
import {
  LIFECYCLE_LOAD_FAILED,
  ModelActionError,
  applySuggested,
  fetchFit,
  fetchServiceHealth,
  fetchTressolan,
  modelAction,
  saveTressolanConfig,
  serviceAction,
  servingKeys,
  tressolanAction,
  type ServiceHealth,
  type Suggestion,
} from "../../../api/serving";
import { LongSelect } from "../../../components/LongSelect";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { toText } from "../../../lib/text";
import { CATALOG_CHANGED_EVENT, providerLabel } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { SERVICE_OF, fitText, suggestionText } from "./servingRules";
import { loadErrorText, useServingCatalog } from "./useServingCatalog";
import { isRecord, messageOf } from "../../../lib/readers";

type Action = "start" | "stop" | "reset" | "load" | "unload";
type Message = { tone: "info" | "success" | "error"; text: string };
type Offer = { provider: string; modelId: string; suggestion: Suggestion };

const PROVIDERS = ["ollama", "lm-studio", "llama-server"] as const;
const VERBS: Record<Action, string> = { start: "Starting", stop: "Stopping", reset: "Resetting", load: "Loading a model on", unload: "Unloading the model on" };
const NOTES: Partial<Record<Action, string>> = { start: " this can take up to a minute and a half", load: " large models take a while" };
const ENDPOINTS = { start: "ensure", stop: "stop", reset: "reset" } as const;


/** Whether a stop reply says this service was left running (not started by Corvane). */
function leftRunning(reply: Record<string, unknown>, service: string): boolean {
  const entries = Array.isArray(reply.stopped) ? reply.stopped.filter(isRecord) : [];
  const entry = entries.find((candidate) => candidate.service === service || candidate.id === service) ?? (entries.length === 1 ? entries[0] : undefined);
  return entry?.stopped === false;
}

/** One action at a time across every provider card: while one runs, all their buttons wait. */
function useOneAction() {
  const [running, setRunning] = useState(false);
  const mutation = useMutation({ mutationFn: (call: () => Promise<unknown>) => call() });
  async function run<T>(call: () => Promise<T>): Promise<T> {
    setRunning(true);
    try {
      return (await mutation.mutateAsync(call)) as T;
    } finally {
      setRunning(false);
    }
  }
  return { running, run };
}
type OneAction = ReturnType<typeof useOneAction>;

function FitLine({ modelId, offerApply, disabled, onApply }: { modelId: string; offerApply: boolean; disabled: boolean; onApply: (suggestion: Suggestion) => void }) {
  const fit = useQuery({ queryKey: servingKeys.fit(modelId), queryFn: ({ signal }) => fetchFit(modelId, signal), enabled: modelId !== "" });
  // A failed fit read shows nothing.
  if (modelId === "" || fit.data === undefined || fit.isError) return null;
  const suggestion = fit.data.fits === false ? fit.data.suggestedSettings : null;
  return (
    <div className="serving__fit">
      <span>{fitText(fit.data)}</span>
      {suggestion !== null && offerApply && (
        <button type="button" className="button" disabled={disabled} onClick={() => onApply(suggestion)}>
          {"Apply suggested settings (" + suggestionText(suggestion) + ") and load"}
        </button>
      )}
    </div>
  );
}

function ProviderCard({
  provider,
  models,
  services,
  selected,
  onSelect,
  action,
  offer,
  onAction,
  onApply,
}: {
  provider: string;
  models: CatalogModel[];
  services: ServiceHealth[];
  selected: string;
  onSelect: (modelId: string) => void;
  action: OneAction;
  offer: Offer | null;
  onAction: (kind: Action) => void;
  onApply: (suggestion: Suggestion) => void;
}) {
  const label = providerLabel(provider);
  const healthy = services.find((service) => service.id === SERVICE_OF[provider])?.healthy === true;
  const disabled = action.running;
  return (
    <li className="serving__card" aria-label={label}>
      <p className="serving__card-title">
        <span>{label}</span> <span className="serving__muted">{healthy ? "Running" : "Stopped"}</span>
      </p>
      <LongSelect
        className="field__input"
        aria-label={"Lifecycle model for " + label}
        value={selected}
        onChange={(event) => onSelect(event.target.value)}
        leading={<option value="">Choose registered model</option>}
        options={models.map((model) => ({ value: String(model.id), label: toText(model.displayName) || toText(model.model) || toText(model.id) }))}
      />
      <div className="serving__actions">
        <button type="button" className="button" disabled={disabled} onClick={() => onAction("start")}>
          Start
        </button>
        <button type="button" className="button" disabled={disabled} onClick={() => onAction("stop")}>
          Stop
        </button>
        <button type="button" className="button" disabled={disabled} onClick={() => onAction("reset")}>
          Reset
        </button>
      </div>
      <FitLine modelId={selected} offerApply={offer?.provider !== provider} disabled={disabled} onApply={onApply} />
      <div className="serving__actions">
        <button type="button" className="button" disabled={disabled || selected === ""} onClick={() => onAction("load")}>
          Load model
        </button>
        <button type="button" className="button" disabled={disabled || selected === ""} onClick={() => onAction("unload")}>
          Unload model
        </button>
      </div>
    </li>
  );
}

function TressolanCard({ action }: { action: OneAction }) {
  const status = useQuery({ queryKey: servingKeys.tressolan, queryFn: ({ signal }) => fetchTressolan(signal) });
  const [config, setConfig] = useState<string | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const data = status.data;
  const configPath = toText(data?.configPath);
  // The field takes the stored path once; after that it is the user's. It is set while
  // rendering, not in an effect, so it never shows empty beside a status that has arrived.
  if (config === null && data !== undefined) setConfig(configPath);
  const running = data?.running === true;
  const models = Array.isArray(data?.models) ? data.models.map((model) => toText(model)).filter((model) => model !== "") : [];

  async function act(kind: "start" | "stop" | "config") {
    setMessage(kind === "start" ? { tone: "info", text: "Starting Tressolan… loading a large model can take several minutes" } : null);
    try {
      await action.run(() => (kind === "config" ? saveTressolanConfig(config ?? "") : tressolanAction(kind)));
      setMessage({
        tone: "success",
        text: kind === "start" ? "Tressolan started." : kind === "stop" ? "Tressolan stopped and its GPU memory released." : "Engine config saved.",
      });
    } catch (failure) {
      setMessage({ tone: "error", text: messageOf(failure, "Could not " + (kind === "config" ? "save the config of" : kind) + " Tressolan.") });
    }
    await status.refetch();
  }

  return (
    <li className="serving__card" aria-label="Tressolan">
      <p className="serving__card-title">
        <span>Tressolan</span>{" "}
        {data !== undefined && <span className="serving__muted">{data.ready === true ? "Ready" : running ? "Loading" : "Stopped"}</span>}
      </p>
      {status.isError && <p className="serving__muted">{"Status unavailable: " + messageOf(status.error, "no answer")}</p>}
      {toText(data?.endpoint) !== "" && <p className="serving__muted">{"Endpoint " + toText(data?.endpoint)}</p>}
      {models.length > 0 && <p className="serving__muted">{"Serving " + models.join(", ")}</p>}
      <label className="field">
        <span className="field__label">Engine config</span>
        <input className="field__input" aria-label="Tressolan engine config" value={config ?? ""} onChange={(event) => setConfig(event.target.value)} />
      </label>
      <div className="serving__actions">
        <button type="button" className="button" disabled={action.running || running} onClick={() => void act("start")}>
          Start
        </button>
        <button type="button" className="button" disabled={action.running || !running} onClick={() => void act("stop")}>
          Stop
        </button>
        <button type="button" className="button" disabled={action.running || (config ?? "").trim() === "" || config === configPath} onClick={() => void act("config")}>
          Save config
        </button>
      </div>
      {message !== null && <Alert tone={message.tone}>{message.text}</Alert>}
    </li>
  );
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
    (catalog.data?.models ?? []).filter((model) => model.provider === provider && typeof model.id === "string" && model.id !== "");
  const chosen = (provider: string) => selected[provider] ?? toText(modelsOf(provider)[0]?.id);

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
        text = kind === "stop" && leftRunning(reply, service) ? label + " is not owned by Corvane, so it was left running." : label + " " + kind + " completed.";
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
    body = failed !== null ? <Alert tone="error">{loadErrorText(failed, LIFECYCLE_LOAD_FAILED)}</Alert> : <Busy label="Loading provider lifecycle…" />;
  } else {
    body = (
      <>
        {failed !== null && <Alert tone="error">{loadErrorText(failed, LIFECYCLE_LOAD_FAILED)}</Alert>}
        {offer !== null && (
          <div className="serving__suggestion" role="group" aria-label="Suggested settings">
            <button type="button" className="button button--primary" disabled={action.running} onClick={() => void applyAndLoad(offer.provider, offer.modelId, offer.suggestion)}>
              {"Apply suggested settings (" + suggestionText(offer.suggestion) + ") and load"}
            </button>
            <span className="serving__muted">These fit this card now. They are saved as this model's own settings; you can change them later.</span>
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
