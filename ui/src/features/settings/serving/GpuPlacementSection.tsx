import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import type { CatalogModel } from "../../../api/modelCatalog";
import {
  measureCards,
  saveGpuPlacement,
  servingKeys,
  servingQueries,
  type BenchResult,
  type Choice,
  type GpuPlacement,
} from "../../../api/serving";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { SelectField, TextField } from "../../../components/Field";
import { SettingsSection } from "../SettingsSection";
import { PlacementOverrides, type PutPlacement } from "./PlacementOverrides";
import { laneName, placementForm, placementPatch, type PlacementForm } from "./servingRules";
import { useServingCatalog } from "./useServingCatalog";
import { messageOf } from "../../../lib/readers";
import { localDateTime } from "../../../lib/localFormat";

type Notice = { tone: "success" | "error" | "info"; text: string };

function descriptionOf(choices: Choice[], id: string): string {
  return choices.find((choice) => choice.id === id)?.description ?? "";
}

function lastChange(placement: GpuPlacement): string | null {
  const last = placement.history[placement.history.length - 1];
  if (last === undefined) return null;
  const when = last.at ?? "";
  const at = new Date(when);
  return "Last change " + (Number.isNaN(at.getTime()) ? when : localDateTime(at)) + " by " + (last.by ?? "") + ".";
}

/** A choice among the server's own ids; a stored id it no longer lists is still shown. */
function ChoiceField({
  label,
  value,
  choices,
  onChange,
}: {
  label: string;
  value: string;
  choices: Choice[];
  onChange: (value: string) => void;
}) {
  return (
    <div className="serving__field">
      <SelectField
        label={label}
        hint={descriptionOf(choices, value)}
        value={value}
        keepCurrent
        options={choices.map((choice) => choice.id)}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}

function CardSpeed({ bench }: { bench: BenchResult }) {
  return (
    <ul className="serving__list" aria-label="Card speed">
      {bench.measured.map((entry, index) => (
        <li key={"m" + index}>
          {(entry.laneId ?? "") +
            ": " +
            (typeof entry.tokPerSec === "number" ? entry.tokPerSec.toFixed(1) : (entry.tokPerSec ?? "")) +
            " tok/s"}
        </li>
      ))}
      {bench.skipped.map((entry, index) => (
        <li key={"s" + index}>{(entry.laneId || "all") + ": skipped, " + (entry.reason ?? "")}</li>
      ))}
    </ul>
  );
}

function PlacementSettings({ placement, models }: { placement: GpuPlacement; models: CatalogModel[] }) {
  const queryClient = useQueryClient();
  const [form, setForm] = useState<PlacementForm>(() => placementForm(placement));
  const [notice, setNotice] = useState<Notice | null>(null);
  const save = useMutation({
    mutationFn: saveGpuPlacement,
    onMutate: () => setNotice(null),
    onSuccess: (saved) => queryClient.setQueryData(servingKeys.placement, saved),
  });
  const measure = useMutation({ mutationFn: measureCards });
  const { lanes, strategies, measureSpeedModes, settings } = placement;
  const edit = (change: Partial<PlacementForm>) => setForm((before) => ({ ...before, ...change }));

  const put: PutPlacement = (patch, success, onSaved) =>
    save.mutate(patch, {
      onSuccess: () => {
        setNotice({ tone: "success", text: success });
        onSaved?.();
      },
      onError: (failure) => setNotice({ tone: "error", text: messageOf(failure, "Could not save.") }),
    });

  function saveForm() {
    const { patch, invalid } = placementPatch(form, placement);
    if (invalid) {
      setNotice({ tone: "error", text: "Max models loaded at once must be a whole number from 1 to 64." });
      return;
    }
    if (Object.keys(patch).length === 0) {
      setNotice({ tone: "info", text: "Nothing changed." });
      return;
    }
    put(patch, "Saved. It applies to the next model load.", () => {
      const stored = queryClient.getQueryData<GpuPlacement>(servingKeys.placement);
      if (stored !== undefined) setForm(placementForm(stored));
    });
  }

  const busy = save.isPending;
  const change = lastChange(placement);
  return (
    <div className="serving">
      {lanes.length === 0 && <p className="serving__muted">No GPU was found on this computer, so there is nothing to place or measure.</p>}
      <div className="serving__fields">
        <ChoiceField label="Placement strategy" value={form.strategy} choices={strategies} onChange={(strategy) => edit({ strategy })} />
        {lanes.length > 0 && (
          <SelectField
            label="Preferred card"
            value={form.preferredLane}
            placeholder="Automatic (faster card first)"
            options={lanes.map((lane) => ({ value: lane.laneId, label: laneName(lane) }))}
            onChange={(event) => edit({ preferredLane: event.target.value })}
          />
        )}
        <ChoiceField
          label="Measure card speed"
          value={form.measureSpeed}
          choices={measureSpeedModes}
          onChange={(measureSpeed) => edit({ measureSpeed })}
        />
        <div className="serving__field">
          <TextField
            label="Max models loaded at once"
            hint="How many models the local router may keep loaded together (1-64, default 8). Free GPU memory still decides what fits. Applies the next time the router starts."
            type="number"
            min={1}
            max={64}
            value={form.maxLoadedModels}
            onChange={(event) => edit({ maxLoadedModels: event.target.value })}
          />
        </div>
      </div>
      <div className="serving__actions">
        <button type="button" className="button button--primary" disabled={busy} onClick={saveForm}>
          Save
        </button>
        <button
          type="button"
          className="button"
          disabled={lanes.length === 0 || settings.measureSpeed === "off" || measure.isPending}
          onClick={() => measure.mutate()}
        >
          Measure card speed now
        </button>
      </div>
      {notice !== null && <Alert tone={notice.tone}>{notice.text}</Alert>}
      {measure.isError && <Alert tone="error">{messageOf(measure.error, "The measurement failed.")}</Alert>}
      {measure.data !== undefined && <CardSpeed bench={measure.data} />}
      <PlacementOverrides placement={placement} models={models} busy={busy} put={put} />
      {change !== null && <p className="serving__muted">{change}</p>}
    </div>
  );
}

export function GpuPlacementSection() {
  const placement = useQuery(servingQueries.placement);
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
