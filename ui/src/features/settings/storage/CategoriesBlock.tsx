import { useQueries } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { setCategoryLocations, storageQueries, type Resolution, type StorageCategory, type StorageOverview } from "../../../api/storage";
import { TextField } from "../../../components/Field";
import { AmberError } from "./RunnerNotices";
import {
  DEFAULT_HOT_CACHE_CAP_GIB,
  HOT_CACHE,
  capBytes,
  capFromText,
  categoryOrder,
  moved,
  resolutionText,
  storedCapGiB,
} from "./storageRules";
import type { StorageRunner } from "./useStorageRunner";
import { messageOf } from "../../../lib/readers";

type ResolutionState = { data?: Resolution; error: unknown };

function ResolutionLine({ state }: { state: ResolutionState }) {
  if (state.data === undefined) {
    if (state.error) return <AmberError>{messageOf(state.error, "Something went wrong.")}</AmberError>;
    return <p className="storage__muted">Checking…</p>;
  }
  const line = resolutionText(state.data);
  return line.tone === "ok" ? <p className="storage__resolution">{line.text}</p> : <p className="storage__amber">{line.text}</p>;
}

function CategoryBlock({
  category,
  overview,
  runner,
  cap,
  capField,
  resolution,
}: {
  category: StorageCategory;
  overview: StorageOverview;
  runner: StorageRunner;
  cap: number;
  capField: ReactNode;
  resolution: ResolutionState;
}) {
  const label = category.label || category.id;
  const order = categoryOrder(overview, category.id);
  const busy = runner.busy !== null;
  const labelOf = (id: string) => {
    const location = overview.locations.find((candidate) => candidate.id === id);
    return location === undefined ? id : location.label || location.path || id;
  };
  const save = (next: string[]) =>
    void runner.run("category:" + category.id, () =>
      setCategoryLocations(
        category.id,
        next.map((locationId) => (category.id === HOT_CACHE ? { locationId, capBytes: capBytes(cap) } : { locationId })),
      ),
    );
  const addable = overview.locations.filter((location) => !order.includes(location.id));

  return (
    <div className="storage-category" role="group" aria-label={label}>
      <h4 className="storage__subheading">{label + " — " + (category.description ?? "")}</h4>
      {capField}
      {order.length === 0 ? (
        <p className="storage__muted">Nothing chosen: uses the default location.</p>
      ) : (
        <ol className="storage-category__list">
          {order.map((id, index) => (
            <li key={id}>
              <span>{index + 1 + ". " + labelOf(id)}</span>
              <button
                type="button"
                className="button button--ghost"
                disabled={busy || index === 0}
                onClick={() => save(moved(order, index, -1))}
              >
                Up
              </button>
              <button
                type="button"
                className="button button--ghost"
                disabled={busy || index === order.length - 1}
                onClick={() => save(moved(order, index, 1))}
              >
                Down
              </button>
              <button
                type="button"
                className="button button--ghost"
                disabled={busy}
                onClick={() => save(order.filter((other) => other !== id))}
              >
                Remove from list
              </button>
            </li>
          ))}
        </ol>
      )}
      {addable.length > 0 && (
        <select
          className="field__input"
          aria-label="Add a location…"
          value=""
          disabled={busy}
          onChange={(event) => {
            if (event.target.value !== "") save([...order, event.target.value]);
          }}
        >
          <option value="">Add a location…</option>
          {addable.map((location) => (
            <option key={location.id} value={location.id}>
              {labelOf(location.id)}
            </option>
          ))}
        </select>
      )}
      <ResolutionLine state={resolution} />
    </div>
  );
}

/** "Where things go": per wired category its ordered locations, the hot-cache cap, and where it goes now. */
export function CategoriesBlock({ overview, runner }: { overview: StorageOverview; runner: StorageRunner }) {
  const wired = overview.categories.filter((category) => category.wired === true);
  const resolutions = useQueries({
    queries: wired.map((category) => storageQueries.resolution(category.id)),
  });
  const storedCap = storedCapGiB(overview);
  const [capText, setCapText] = useState(String(storedCap));
  const editingCap = useRef(false);
  // Each load sets the cap from the stored assignment, unless the user is typing in it.
  useEffect(() => {
    if (!editingCap.current) setCapText(String(storedCap));
  }, [storedCap]);
  const cap = capFromText(capText);

  function leaveCap() {
    editingCap.current = false;
    const next = capFromText(capText);
    setCapText(String(next));
    const order = categoryOrder(overview, HOT_CACHE);
    if (order.length > 0 && capBytes(next) !== capBytes(storedCap)) {
      void runner.run("category:" + HOT_CACHE, () =>
        setCategoryLocations(
          HOT_CACHE,
          order.map((locationId) => ({ locationId, capBytes: capBytes(next) })),
        ),
      );
    }
  }

  const capField = (
    <TextField
      label={"Cap per hot-cache location (default " + DEFAULT_HOT_CACHE_CAP_GIB + " GiB)"}
      className="storage-category__cap"
      controlClassName="storage__number"
      type="number"
      min={1}
      aria-label="Cap per hot-cache location"
      value={capText}
      onFocus={() => (editingCap.current = true)}
      onChange={(event) => setCapText(event.target.value)}
      onBlur={leaveCap}
    />
  );

  return (
    <div className="storage-categories">
      <h3 className="storage__heading">Where things go</h3>
      {wired.map((category, index) => (
        <CategoryBlock
          key={category.id}
          category={category}
          overview={overview}
          runner={runner}
          cap={cap}
          capField={category.id === HOT_CACHE ? capField : null}
          resolution={{ data: resolutions[index]?.data, error: resolutions[index]?.error }}
        />
      ))}
    </div>
  );
}
