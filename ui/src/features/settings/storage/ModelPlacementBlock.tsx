import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { fetchHotCache, fetchPreferences } from "../../../api/modelRuntime";
import {
  STORAGE_FALLBACK,
  cancelCopy,
  clearPin,
  copyToHotCache,
  fetchPlacement,
  planCopy,
  removeCopy,
  savePreferredModels,
  setPin,
  startCopy,
  storageKeys,
  type CopyPlan,
  type ModelCopy,
  type PinCategory,
  type PlacedModel,
  type StorageLocation,
  type StorageOverview,
} from "../../../api/storage";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualRows } from "../../../components/VirtualRows";
import { formatByteSize } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { ConfirmButton } from "./ConfirmButton";
import { AmberError, RunnerNotices } from "./RunnerNotices";
import { HOT_CACHE, cacheReadyText, categoryOrder, copyTargets, isPreferred, isUsable, jobLine, jobRunning, locationLabel, withPreference } from "./storageRules";
import { useStorageRunner, type StorageRunner } from "./useStorageRunner";
import { messageOf } from "../../../lib/readers";

const COPY_POLL_MS = 1000;

type Check = { target: string; plan?: CopyPlan; error?: string };

function PinSelect({
  label,
  value,
  choices,
  locations,
  disabled,
  onChange,
}: {
  label: string;
  value: string | null;
  choices: StorageLocation[];
  locations: StorageLocation[];
  disabled: boolean;
  onChange: (locationId: string) => void;
}) {
  // A pin on a location that is no longer usable still shows what is stored.
  const pinned = value !== null && !choices.some((location) => location.id === value) ? (locations.find((location) => location.id === value) ?? null) : null;
  return (
    <select className="field__input" aria-label={label} value={value ?? ""} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
      <option value="">Automatic</option>
      {value !== null && !choices.some((location) => location.id === value) && <option value={value}>{pinned === null ? value : locationLabel(pinned)}</option>}
      {choices.map((location) => (
        <option key={location.id} value={location.id}>
          {locationLabel(location)}
        </option>
      ))}
    </select>
  );
}

function CopyRow({ model, copy, deletable, runner, jobActive }: { model: PlacedModel; copy: ModelCopy; deletable: boolean; runner: StorageRunner; jobActive: boolean }) {
  return (
    <li className="storage-copy">
      <span className="storage-copy__label">{toText(copy.label)}</span>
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

function ModelRow({
  model,
  locations,
  preferred,
  hotCacheEnabled,
  caches,
  runner,
  jobActive,
  check,
  setCheck,
  forgetChecks,
}: {
  model: PlacedModel;
  locations: StorageLocation[];
  preferred: string[];
  hotCacheEnabled: boolean;
  caches: Record<string, unknown>[];
  runner: StorageRunner;
  jobActive: boolean;
  check: Check | undefined;
  setCheck: (check: Check | undefined) => void;
  forgetChecks: () => void;
}) {
  const usable = locations.filter(isUsable);
  const targets = copyTargets(model, locations);
  const busy = runner.busy !== null;
  const preferredNow = isPreferred(model, preferred);
  const ready = cacheReadyText(model, caches);
  const plan = useMutation({ mutationFn: planCopy });
  const target = check?.target ?? "";

  const pin = (category: PinCategory, locationId: string) =>
    void runner.run("pin:" + model.id, () => (locationId === "" ? clearPin(category, model.id) : setPin(category, model.id, locationId)));

  async function runCheck() {
    const from = model.copies[0];
    if (from === undefined || target === "") return;
    try {
      const result = await plan.mutateAsync({ modelId: model.id, fromPath: from.path, toLocationId: target });
      setCheck({ target, plan: result });
    } catch (failure) {
      setCheck({ target, error: messageOf(failure, STORAGE_FALLBACK) });
    }
  }

  const planned = check?.plan?.ok === true ? check.plan : null;
  return (
    <>
      <p className="storage-model__title">{model.id + " · " + toText(model.fileName)}</p>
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
        <label className="field">
          <span className="field__label">Keep on</span>
          <PinSelect label={"Keep " + model.id + " on"} value={model.storagePin} choices={usable} locations={locations} disabled={busy} onChange={(id) => pin("models", id)} />
        </label>
        <label className="field">
          <span className="field__label">Hot-cache drive</span>
          <PinSelect label={"Hot cache drive for " + model.id} value={model.hotCachePin} choices={usable} locations={locations} disabled={busy} onChange={(id) => pin("hot-cache", id)} />
        </label>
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
          {ready !== null ? <span className="storage__muted">{ready}</span> : preferredNow && <span className="storage__muted">Not copied yet</span>}
        </div>
      )}
      {model.copies.length > 0 && targets.length > 0 && (
        <div className="storage-model__copy">
          <select
            className="field__input"
            aria-label={"Copy " + model.id + " to"}
            value={target}
            disabled={jobActive}
            onChange={(event) => setCheck(event.target.value === "" ? undefined : { target: event.target.value })}
          >
            <option value="">Copy to…</option>
            {targets.map((location) => (
              <option key={location.id} value={location.id}>
                {locationLabel(location)}
              </option>
            ))}
          </select>
          <button type="button" className="button" disabled={jobActive || target === "" || plan.isPending} onClick={() => void runCheck()}>
            Check copy
          </button>
          {check?.error !== undefined && <AmberError>{check.error}</AmberError>}
          {check?.plan?.ok === false && <p className="storage__amber">{check.plan.reason}</p>}
          {planned !== null && (
            <>
              <p className="storage__resolution">
                {"Copies " +
                  formatByteSize(planned.sizeBytes) +
                  " to " +
                  toText(planned.toPath) +
                  (typeof planned.freeBytes === "number" ? " (" + formatByteSize(planned.freeBytes) + " free there)" : "") +
                  ". The original stays until you delete it."}
              </p>
              <button
                type="button"
                className="button button--primary"
                disabled={jobActive || busy}
                onClick={() => {
                  forgetChecks();
                  void runner.run("copy:" + model.id, () => startCopy({ modelId: model.id, fromPath: model.copies[0]!.path, toLocationId: target }));
                }}
              >
                {"Copy " + formatByteSize(planned.sizeBytes) + " to " + toText(planned.targetLabel)}
              </button>
            </>
          )}
        </div>
      )}
    </>
  );
}

/** Where each llama-server model lives: its copies, pins, hot-cache choice and copies to other drives. */
export function ModelPlacementBlock({ overview }: { overview: StorageOverview }) {
  const runner = useStorageRunner();
  const hotCacheOrder = categoryOrder(overview, HOT_CACHE).join("\n");
  const placement = useQuery({
    queryKey: storageKeys.placement,
    queryFn: ({ signal }) => fetchPlacement(signal),
    // One timer while a copy runs; it stops when the job ends and when the block unmounts.
    refetchInterval: (query) => (jobRunning(query.state.data?.job) ? COPY_POLL_MS : false),
  });
  const preferences = useQuery({ queryKey: storageKeys.preferences(hotCacheOrder), queryFn: () => fetchPreferences() });
  const hotCache = useQuery({ queryKey: storageKeys.hotCache(hotCacheOrder), queryFn: () => fetchHotCache() });
  const [checks, setChecks] = useState<Record<string, Check>>({});

  let body;
  if (placement.data === undefined) {
    body = placement.isError ? <AmberError>{messageOf(placement.error, STORAGE_FALLBACK)}</AmberError> : <Busy label="Looking for your models…" />;
  } else if (placement.data.models.length === 0) {
    body = <p className="storage__muted">No llama-server models are set up yet. Add one in Models and it will show up here.</p>;
  } else {
    const { models, job } = placement.data;
    const jobActive = jobRunning(job);
    const line = job === null ? null : jobLine(job);
    const preferred = preferences.data ?? [];
    const enabled = hotCache.data?.enabled === true;
    body = (
      <>
        {line !== null &&
          (line.tone === "warning" ? (
            <AmberError>{line.text}</AmberError>
          ) : (
            <Alert tone={line.tone}>
              <span>{line.text}</span>
              {jobActive && (
                <button type="button" className="button storage__inline-button" disabled={runner.busy !== null} onClick={() => void runner.run("cancel", cancelCopy)}>
                  Cancel
                </button>
              )}
            </Alert>
          ))}
        {enabled ? (
          <div className="storage__actions">
            <button
              type="button"
              className="button"
              disabled={preferred.length === 0 || runner.busy !== null}
              onClick={() => void runner.run("hot-cache", copyToHotCache, { notice: "Copied the selected models to the fast drive." })}
            >
              {runner.busy === "hot-cache" ? "Copying…" : "Copy selected models to the hot-cache drive now"}
            </button>
            <span className="storage__muted">Selected models are copied there the first time they load, or now with this button.</span>
          </div>
        ) : (
          <p className="storage__muted">
            Optional: if you have a faster drive than the one your models are on, add it above and list it under "Hot cache" to keep copies of your most-used models there. Not needed with a
            single drive.
          </p>
        )}
        <VirtualRows
          count={models.length}
          label="Models"
          className="storage-models"
          rowClassName="storage-model"
          rowLabel={(index) => models[index]!.id}
          rowHeight={180}
          gap={10}
          scrollerClassName="virtual-rows__scroller--tall"
          rowKey={(index) => models[index]!.id}
          render={(index) => {
            const model = models[index]!;
            return (
              <ModelRow
                model={model}
                locations={overview.locations}
                preferred={preferred}
                hotCacheEnabled={enabled}
                caches={hotCache.data?.caches ?? []}
                runner={runner}
                jobActive={jobActive}
                check={checks[model.id]}
                setCheck={(check) =>
                  setChecks((before) => {
                    const next = { ...before };
                    if (check === undefined) delete next[model.id];
                    else next[model.id] = check;
                    return next;
                  })
                }
                forgetChecks={() => setChecks({})}
              />
            );
          }}
        />
      </>
    );
  }

  return (
    <div className="storage-placement">
      <h3 className="storage__heading">Models</h3>
      <p className="storage__muted">
        Where each model lives. Pin a model to a drive, copy it to another drive, or (if you chose a hot-cache drive above) keep a copy of it there. Copying never deletes the original.
      </p>
      <RunnerNotices runner={runner} />
      {body}
    </div>
  );
}
