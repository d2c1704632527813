import {
  clearPin,
  removeCopy,
  savePreferredModels,
  setPin,
  type HotCacheLocation,
  type ModelCopy,
  type PinCategory,
  type PlacedModel,
  type StorageLocation,
} from "../../../api/storage";
import { SelectField } from "../../../components/Field";
import { formatByteSize } from "../../../lib/format";
import { ConfirmButton } from "./ConfirmButton";
import { CopyToDrive, type CopyCheckProps } from "./CopyToDrive";
import { cacheReadyText, copyTargets, isPreferred, isUsable, locationLabel, withPreference } from "./storageRules";
import type { StorageRunner } from "./useStorageRunner";

function PinSelect({
  label,
  ariaLabel,
  value,
  choices,
  locations,
  disabled,
  onChange,
}: {
  label: string;
  ariaLabel: string;
  value: string | null;
  choices: StorageLocation[];
  locations: StorageLocation[];
  disabled: boolean;
  onChange: (locationId: string) => void;
}) {
  // A pin on a location that is no longer usable still shows what is stored.
  const stale = value !== null && !choices.some((location) => location.id === value);
  const pinned = stale ? locations.find((location) => location.id === value) : undefined;
  const options = [
    ...(stale ? [{ value, label: pinned === undefined ? value : locationLabel(pinned) }] : []),
    ...choices.map((location) => ({ value: location.id, label: locationLabel(location) })),
  ];
  return (
    <SelectField
      label={label}
      aria-label={ariaLabel}
      placeholder="Automatic"
      options={options}
      value={value ?? ""}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

function CopyRow({
  model,
  copy,
  deletable,
  runner,
  jobActive,
}: {
  model: PlacedModel;
  copy: ModelCopy;
  deletable: boolean;
  runner: StorageRunner;
  jobActive: boolean;
}) {
  return (
    <li className="storage-copy">
      <span className="storage-copy__label">{copy.label ?? ""}</span>
      <span className="storage-copy__path">{copy.path}</span>
      <span className="storage-copy__size">{formatByteSize(copy.sizeBytes)}</span>
      {deletable && (
        <ConfirmButton
          label="Delete this copy…"
          title="Delete this copy for good?"
          message={copy.path}
          confirmLabel="Yes, delete"
          disabled={jobActive || runner.busy !== null}
          onConfirm={() => void runner.run("remove-copy", () => removeCopy(model.id, copy.path))}
        />
      )}
    </li>
  );
}

/** One model: its copies, its pins, its hot-cache choice and a copy to another drive. */
export function ModelRow({
  model,
  locations,
  preferred,
  hotCacheEnabled,
  caches,
  ...copyCheck
}: CopyCheckProps & {
  model: PlacedModel;
  locations: StorageLocation[];
  preferred: string[];
  hotCacheEnabled: boolean;
  caches: HotCacheLocation[];
}) {
  const { runner, jobActive } = copyCheck;
  const usable = locations.filter(isUsable);
  const targets = copyTargets(model, locations);
  const busy = runner.busy !== null;
  const preferredNow = isPreferred(model, preferred);
  const ready = cacheReadyText(model, caches);

  const pin = (category: PinCategory, locationId: string) =>
    void runner.run("pin:" + model.id, () => (locationId === "" ? clearPin(category, model.id) : setPin(category, model.id, locationId)));

  return (
    <>
      <p className="storage-model__title">{model.id + " · " + (model.fileName ?? "")}</p>
      {model.copies.length === 0 ? (
        <p className="storage__muted">No copy of this file was found on this computer.</p>
      ) : (
        <ul className="storage-model__copies">
          {model.copies.map((copy) => (
            <CopyRow key={copy.path} model={model} copy={copy} deletable={model.copies.length >= 2} runner={runner} jobActive={jobActive} />
          ))}
        </ul>
      )}
      <div className="storage-location__fields">
        <PinSelect
          label="Keep on"
          ariaLabel={"Keep " + model.id + " on"}
          value={model.storagePin}
          choices={usable}
          locations={locations}
          disabled={busy}
          onChange={(id) => pin("models", id)}
        />
        <PinSelect
          label="Hot-cache drive"
          ariaLabel={"Hot cache drive for " + model.id}
          value={model.hotCachePin}
          choices={usable}
          locations={locations}
          disabled={busy}
          onChange={(id) => pin("hot-cache", id)}
        />
      </div>
      {hotCacheEnabled && (
        <div className="storage-model__hot">
          <label className="check">
            <input
              type="checkbox"
              aria-label={"Keep a copy of " + model.id + " on the hot-cache drive"}
              checked={preferredNow}
              disabled={busy}
              onChange={(event) => {
                const next = withPreference(preferred, model, event.target.checked);
                void runner.run("prefer:" + model.id, () => savePreferredModels(next));
              }}
            />
            <span>Keep a copy on the hot-cache drive</span>
          </label>
          {ready !== null ? (
            <span className="storage__muted">{ready}</span>
          ) : (
            preferredNow && <span className="storage__muted">Not copied yet</span>
          )}
        </div>
      )}
      {model.copies.length > 0 && targets.length > 0 && <CopyToDrive model={model} targets={targets} {...copyCheck} />}
    </>
  );
}
