import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import type { CatalogModel } from "../../../api/modelCatalog";
import { fetchGpuPlacement, measureCards, saveGpuPlacement, servingKeys, type BenchResult, type GpuPlacement } from "../../../api/serving";
import { LongSelect } from "../../../components/LongSelect";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { toText } from "../../../lib/text";
import { SettingsSection } from "../SettingsSection";
import { laneName, placementForm, placementPatch, type PlacementForm } from "./servingRules";
import { useServingCatalog } from "./useServingCatalog";
import { isRecord, messageOf } from "../../../lib/readers";

type Notice = { tone: "success" | "error" | "info"; text: string };

function catalogName(models: CatalogModel[], id: string): string {
  const model = models.find((candidate) => candidate.id === id);
  const name = model === undefined ? "" : toText(model.displayName) || toText(model.model);
  return name || id;
}

function descriptionOf(choices: GpuPlacement["strategies"], id: string): string {
  return toText(choices.find((choice) => choice.id === id)?.description);
}

function lastChange(placement: GpuPlacement): string | null {
  const last = placement.history[placement.history.length - 1];
  if (last === undefined) return null;
  const at = new Date(toText(last.at));
  return "Last change " + (Number.isNaN(at.getTime()) ? toText(last.at) : at.toLocaleString()) + " by " + toText(last.by) + ".";
}

function PlacementSettings({ placement, models }: { placement: GpuPlacement; models: CatalogModel[] }) {
  const queryClient = useQueryClient();
  const [form, setForm] = useState<PlacementForm>(() => placementForm(placement));
  const [notice, setNotice] = useState<Notice | null>(null);
  const [bench, setBench] = useState<BenchResult | null>(null);
  const [benchError, setBenchError] = useState<string | null>(null);
  const [overrideModel, setOverrideModel] = useState("");
  const [overrideStrategy, setOverrideStrategy] = useState("");
  const [overrideLane, setOverrideLane] = useState("");
  const save = useMutation({ mutationFn: saveGpuPlacement });
  const measure = useMutation({ mutationFn: measureCards });
  const { lanes, strategies, measureSpeedModes, settings } = placement;
  const edit = (change: Partial<PlacementForm>) => setForm((before) => ({ ...before, ...change }));

  async function put(patch: Record<string, unknown>, success: string): Promise<boolean> {
    setNotice(null);
    try {
      const saved = await save.mutateAsync(patch);
      queryClient.setQueryData(servingKeys.placement, saved);
      setNotice({ tone: "success", text: success });
      return true;
    } catch (failure) {
      setNotice({ tone: "error", text: messageOf(failure, "Could not save.") });
      return false;
    }
  }

  async function saveForm() {
    const { patch, invalid } = placementPatch(form, placement);
    if (invalid) {
      setNotice({ tone: "error", text: "Max models loaded at once must be a whole number from 1 to 64." });
      return;
    }
    if (Object.keys(patch).length === 0) {
      setNotice({ tone: "info", text: "Nothing changed." });
      return;
    }
    const saved = await put(patch, "Saved. It applies to the next model load.");
    if (saved) {
      const stored = queryClient.getQueryData<GpuPlacement>(servingKeys.placement);
      if (stored !== undefined) setForm(placementForm(stored));
    }
  }

  async function runBench() {
    setBench(null);
    setBenchError(null);
    try {
      setBench(await measure.mutateAsync());
    } catch (failure) {
      setBenchError(messageOf(failure, "The measurement failed."));
    }
  }

  const perModel = isRecord(settings.perModel) ? Object.entries(settings.perModel).filter(([, value]) => isRecord(value)) : [];
  const candidates = models.filter(
    (model) => model.provider === "llama-server" && model.modelType !== "embeddings" && typeof model.id === "string" && model.id !== "" && !perModel.some(([id]) => id === model.id),
  );

  async function addOverride() {
    const entry: Record<string, unknown> = {};
    if (overrideStrategy !== "") entry.strategy = overrideStrategy;
    if (overrideLane !== "") entry.preferredLanes = [overrideLane];
    if (await put({ perModel: { [overrideModel]: entry } }, "Override saved. It applies to the next load of that model.")) {
      setOverrideModel("");
      setOverrideStrategy("");
      setOverrideLane("");
    }
  }

  const busy = save.isPending;
  const change = lastChange(placement);
  return (
    <div className="serving">
      {lanes.length === 0 && <p className="serving__muted">No GPU was found on this computer, so there is nothing to place or measure.</p>}
      <div className="serving__fields">
        <div className="field serving__field">
          <label className="serving__label">
            <span className="field__label">Placement strategy</span>
            <select className="field__input" value={form.strategy} onChange={(event) => edit({ strategy: event.target.value })}>
              {!strategies.some((choice) => choice.id === form.strategy) && <option value={form.strategy}>{form.strategy}</option>}
              {strategies.map((choice) => (
                <option key={choice.id} value={choice.id}>
                  {choice.id}
                </option>
              ))}
            </select>
          </label>
          <span className="serving__hint">{descriptionOf(strategies, form.strategy)}</span>
        </div>
        {lanes.length > 0 && (
          <label className="field">
            <span className="field__label">Preferred card</span>
            <select className="field__input" value={form.preferredLane} onChange={(event) => edit({ preferredLane: event.target.value })}>
              <option value="">Automatic (faster card first)</option>
              {lanes.map((lane) => (
                <option key={lane.laneId} value={lane.laneId}>
                  {laneName(lane)}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="field serving__field">
          <label className="serving__label">
            <span className="field__label">Measure card speed</span>
            <select className="field__input" value={form.measureSpeed} onChange={(event) => edit({ measureSpeed: event.target.value })}>
              {!measureSpeedModes.some((choice) => choice.id === form.measureSpeed) && <option value={form.measureSpeed}>{form.measureSpeed}</option>}
              {measureSpeedModes.map((choice) => (
                <option key={choice.id} value={choice.id}>
                  {choice.id}
                </option>
              ))}
            </select>
          </label>
          <span className="serving__hint">{descriptionOf(measureSpeedModes, form.measureSpeed)}</span>
        </div>
        <div className="field serving__field">
          <label className="serving__label">
            <span className="field__label">Max models loaded at once</span>
            <input className="field__input" type="number" min={1} max={64} value={form.maxLoadedModels} onChange={(event) => edit({ maxLoadedModels: event.target.value })} />
          </label>
          <span className="serving__hint">
            How many models the local router may keep loaded together (1-64, default 8). Free GPU memory still decides what fits. Applies the next time the router starts.
          </span>
        </div>
      </div>
      <div className="serving__actions">
        <button type="button" className="button button--primary" disabled={busy} onClick={() => void saveForm()}>
          Save
        </button>
        <button type="button" className="button" disabled={lanes.length === 0 || settings.measureSpeed === "off" || measure.isPending} onClick={() => void runBench()}>
          Measure card speed now
        </button>
      </div>
      {notice !== null && <Alert tone={notice.tone}>{notice.text}</Alert>}
      {benchError !== null && <Alert tone="error">{benchError}</Alert>}
      {bench !== null && (
        <ul className="serving__list" aria-label="Card speed">
          {bench.measured.map((entry, index) => (
            <li key={"m" + index}>{toText(entry.laneId) + ": " + (typeof entry.tokPerSec === "number" ? entry.tokPerSec.toFixed(1) : toText(entry.tokPerSec)) + " tok/s"}</li>
          ))}
          {bench.skipped.map((entry, index) => (
            <li key={"s" + index}>{(toText(entry.laneId) || "all") + ": skipped, " + toText(entry.reason)}</li>
          ))}
        </ul>
      )}
      <h3 className="serving__heading">Per-model overrides</h3>
      {perModel.length === 0 ? (
        <p className="serving__muted">No per-model overrides: every model follows the settings above.</p>
      ) : (
        <ul className="serving__list" aria-label="Per-model overrides">
          {perModel.map(([id, value]) => {
            const override = value as Record<string, unknown>;
            const name = catalogName(models, id);
            const preferred = Array.isArray(override.preferredLanes) ? override.preferredLanes.map((lane) => toText(lane)) : [];
            return (
              <li key={id}>
                <span>{name}</span>
                <span className="serving__muted">{(toText(override.strategy) || "inherits the strategy") + (preferred.length > 0 ? ", prefers " + preferred.join(", ") : "")}</span>
                <button type="button" className="button button--ghost" aria-label={"Remove override for " + name} disabled={busy} onClick={() => void put({ perModel: { [id]: null } }, "Override removed.")}>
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
          options={candidates.map((model) => ({ value: String(model.id), label: catalogName(models, String(model.id)) }))}
        />
        <select className="field__input" aria-label="Override strategy" value={overrideStrategy} onChange={(event) => setOverrideStrategy(event.target.value)}>
          <option value="">Inherit strategy</option>
          {strategies.map((choice) => (
            <option key={choice.id} value={choice.id}>
              {choice.id}
            </option>
          ))}
        </select>
        {lanes.length > 0 && (
          <select className="field__input" aria-label="Override card" value={overrideLane} onChange={(event) => setOverrideLane(event.target.value)}>
            <option value="">Inherit card</option>
            {lanes.map((lane) => (
              <option key={lane.laneId} value={lane.laneId}>
                {laneName(lane)}
              </option>
            ))}
          </select>
        )}
        <button type="button" className="button" disabled={busy || overrideModel === "" || (overrideStrategy === "" && overrideLane === "")} onClick={() => void addOverride()}>
          Add override
        </button>
      </div>
      {change !== null && <p className="serving__muted">{change}</p>}
    </div>
  );
}

export function GpuPlacementSection() {
  const placement = useQuery({ queryKey: servingKeys.placement, queryFn: ({ signal }) => fetchGpuPlacement(signal) });
  const catalog = useServingCatalog();
  return (
    <SettingsSection
      title="GPU placement"
      description="Where a local model is loaded. One card is usually fastest; spreading across cards keeps a big model or a long context loadable when the PC is busy."
    >
      {placement.data !== undefined ? (
        <PlacementSettings placement={placement.data} models={catalog.data?.models ?? []} />
      ) : placement.isError ? (
        <Alert tone="error">{messageOf(placement.error, "Could not load the GPU placement settings.")}</Alert>
      ) : (
        <Busy label="Loading GPU placement…" />
      )}
    </SettingsSection>
  );
}
