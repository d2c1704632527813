// The per-model overrides of GPU placement: the list with a remove each, and the form that adds one.
import { useState } from "react";
import type { CatalogModel } from "../../../api/modelCatalog";
import type { GpuPlacement, PlacementPatch } from "../../../api/serving";
import { LongSelect } from "../../../components/LongSelect";
import { laneName, overridePatch, overrideRemoval } from "./servingRules";

/** Saves a patch and shows `success`; `onSaved` runs once it is stored. */
export type PutPlacement = (patch: PlacementPatch, success: string, onSaved?: () => void) => void;

export function catalogName(models: CatalogModel[], id: string): string {
  const model = models.find((candidate) => candidate.id === id);
  const name = model === undefined ? "" : model.displayName || model.model || "";
  return name || id;
}

/** One setting of an override: empty inherits the placement's own. */
function InheritSelect({
  what,
  value,
  onChange,
  options,
}: {
  what: string;
  value: string;
  onChange: (value: string) => void;
  options: { value: string; label: string }[];
}) {
  return (
    <select className="field__input" aria-label={"Override " + what} value={value} onChange={(event) => onChange(event.target.value)}>
      <option value="">{"Inherit " + what}</option>
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

export function PlacementOverrides({
  placement,
  models,
  busy,
  put,
}: {
  placement: GpuPlacement;
  models: CatalogModel[];
  busy: boolean;
  put: PutPlacement;
}) {
  const [overrideModel, setOverrideModel] = useState("");
  const [overrideStrategy, setOverrideStrategy] = useState("");
  const [overrideLane, setOverrideLane] = useState("");
  const { lanes, strategies, settings } = placement;
  const perModel = settings.perModel;
  const candidates = models.filter(
    (model) =>
      model.provider === "llama-server" &&
      model.modelType !== "embeddings" &&
      (model.id ?? "") !== "" &&
      !perModel.some((entry) => entry.modelId === model.id),
  );

  function addOverride() {
    put(overridePatch(overrideModel, overrideStrategy, overrideLane), "Override saved. It applies to the next load of that model.", () => {
      setOverrideModel("");
      setOverrideStrategy("");
      setOverrideLane("");
    });
  }

  return (
    <>
      <h3 className="serving__heading">Per-model overrides</h3>
      {perModel.length === 0 ? (
        <p className="serving__muted">No per-model overrides: every model follows the settings above.</p>
      ) : (
        <ul className="serving__list" aria-label="Per-model overrides">
          {perModel.map((override) => {
            const name = catalogName(models, override.modelId);
            return (
              <li key={override.modelId}>
                <span>{name}</span>
                <span className="serving__muted">
                  {(override.strategy || "inherits the strategy") +
                    (override.preferredLanes.length > 0 ? ", prefers " + override.preferredLanes.join(", ") : "")}
                </span>
                <button
                  type="button"
                  className="button button--ghost"
                  aria-label={"Remove override for " + name}
                  disabled={busy}
                  onClick={() => put(overrideRemoval(override.modelId), "Override removed.")}
                >
                  Remove
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div className="serving__fields" role="group" aria-label="Add an override">
        <LongSelect
          className="field__input"
          aria-label="Choose a model"
          value={overrideModel}
          onChange={(event) => setOverrideModel(event.target.value)}
          leading={<option value="">Choose a model</option>}
          options={candidates.map((model) => ({ value: model.id ?? "", label: catalogName(models, model.id ?? "") }))}
        />
        <InheritSelect
          what="strategy"
          value={overrideStrategy}
          onChange={setOverrideStrategy}
          options={strategies.map((choice) => ({ value: choice.id, label: choice.id }))}
        />
        {lanes.length > 0 && (
          <InheritSelect
            what="card"
            value={overrideLane}
            onChange={setOverrideLane}
            options={lanes.map((lane) => ({ value: lane.laneId, label: laneName(lane) }))}
          />
        )}
        <button
          type="button"
          className="button"
          disabled={busy || overrideModel === "" || (overrideStrategy === "" && overrideLane === "")}
          onClick={addOverride}
        >
          Add override
        </button>
      </div>
    </>
  );
}
