// One local provider's card: its service state, a model to load, the fit of that model and the
// offer of settings that fit.
import { useQuery } from "@tanstack/react-query";
import type { CatalogModel } from "../../../api/modelCatalog";
import { servingQueries, type ServiceHealth, type Suggestion } from "../../../api/serving";
import { LongSelect } from "../../../components/LongSelect";
import { providerLabel } from "../../models";
import { SERVICE_OF, fitText, suggestionText } from "./servingRules";
import type { Action } from "./servingAction";

export type Offer = { provider: string; modelId: string; suggestion: Suggestion };

function FitLine({
  modelId,
  offerApply,
  disabled,
  onApply,
}: {
  modelId: string;
  offerApply: boolean;
  disabled: boolean;
  onApply: (suggestion: Suggestion) => void;
}) {
  const fit = useQuery({ ...servingQueries.fit(modelId), enabled: modelId !== "" });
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

export function ProviderCard({
  provider,
  models,
  services,
  selected,
  onSelect,
  busy,
  offer,
  onAction,
  onApply,
}: {
  provider: string;
  models: CatalogModel[];
  services: ServiceHealth[];
  selected: string;
  onSelect: (modelId: string) => void;
  /** While any provider action runs, the card's buttons wait. */
  busy: boolean;
  offer: Offer | null;
  onAction: (kind: Action) => void;
  onApply: (suggestion: Suggestion) => void;
}) {
  const label = providerLabel(provider);
  const healthy = services.find((service) => service.id === SERVICE_OF[provider])?.healthy === true;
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
        options={models.map((model) => ({ value: model.id ?? "", label: model.displayName || model.model || model.id || "" }))}
      />
      <div className="serving__actions">
        <button type="button" className="button" disabled={busy} onClick={() => onAction("start")}>
          Start
        </button>
        <button type="button" className="button" disabled={busy} onClick={() => onAction("stop")}>
          Stop
        </button>
        <button type="button" className="button" disabled={busy} onClick={() => onAction("reset")}>
          Reset
        </button>
      </div>
      <FitLine modelId={selected} offerApply={offer?.provider !== provider} disabled={busy} onApply={onApply} />
      <div className="serving__actions">
        <button type="button" className="button" disabled={busy || selected === ""} onClick={() => onAction("load")}>
          Load model
        </button>
        <button type="button" className="button" disabled={busy || selected === ""} onClick={() => onAction("unload")}>
          Unload model
        </button>
      </div>
    </li>
  );
}
