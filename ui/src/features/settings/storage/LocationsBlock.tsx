import { useState } from "react";
import {
  addLocation,
  changeLocation,
  measureLocation,
  removeLocation,
  type NewLocation,
  type StorageLocation,
  type StorageOverview,
} from "../../../api/storage";
import { SelectField, TextField } from "../../../components/Field";
import { ConfirmButton } from "./ConfirmButton";
import { TIERS, keepFreeBytes, locationLabel, lowSpaceText, reserveGiB, speedText, statusText } from "./storageRules";
import type { StorageRunner } from "./useStorageRunner";

function TierOptions({ current }: { current?: string }) {
  const known = TIERS.some((tier) => tier.id === current);
  return (
    <>
      {!known && current !== undefined && current !== "" && <option value={current}>{current}</option>}
      {TIERS.map((tier) => (
        <option key={tier.id} value={tier.id}>
          {tier.label}
        </option>
      ))}
    </>
  );
}

function LocationRow({ location, runner }: { location: StorageLocation; runner: StorageRunner }) {
  const label = locationLabel(location);
  const [nameDraft, setNameDraft] = useState<string | null>(null);
  const [keepDraft, setKeepDraft] = useState<string | null>(null);
  const busy = runner.busy !== null;
  const online = location.status.online === true;
  const reserveBytes = location.reserveBytes ?? 0;
  const change = (key: string, body: Parameters<typeof changeLocation>[1], notice?: string) =>
    runner.run(key + ":" + location.id, () => changeLocation(location.id, body), { notice });

  async function saveName() {
    if (nameDraft === null) return;
    const name = nameDraft.trim();
    if (name !== "" && name !== (location.label ?? "")) await change("label", { label: name });
    setNameDraft(null);
  }

  async function saveReserve() {
    if (keepDraft === null) return;
    const bytes = keepFreeBytes(keepDraft);
    // A typed value that is not a number never zeroes the stored reserve.
    if (bytes === null) runner.refuse("Keep free GiB on " + label + " must be a number.");
    else if (bytes !== reserveBytes) await change("reserve", { reserveBytes: bytes });
    setKeepDraft(null);
  }

  return (
    <li className="storage-location" aria-label={label}>
      <div className="storage-location__fields">
        <TextField
          label="Name"
          aria-label={"Name of " + label}
          value={nameDraft ?? location.label ?? ""}
          onChange={(event) => setNameDraft(event.target.value)}
          onBlur={() => void saveName()}
        />
        <SelectField
          label="Tier"
          aria-label={"Tier of " + label}
          value={location.tier ?? ""}
          disabled={busy}
          onChange={(event) => void change("tier", { tier: event.target.value })}
        >
          <TierOptions current={location.tier ?? ""} />
        </SelectField>
        <TextField
          label="Keep free (GiB)"
          controlClassName="storage__number"
          inputMode="numeric"
          aria-label={"Keep free GiB on " + label}
          value={keepDraft ?? reserveGiB(location)}
          onChange={(event) => setKeepDraft(event.target.value)}
          onBlur={() => void saveReserve()}
        />
        <label className="check">
          <input
            type="checkbox"
            aria-label={"Use " + label}
            checked={location.enabled === true}
            disabled={busy}
            onChange={(event) => void change("enabled", { enabled: event.target.checked })}
          />
          <span>In use</span>
        </label>
      </div>
      <p className="storage-location__path">{location.path ?? ""}</p>
      <p className="storage-location__status">{statusText(location)}</p>
      <p className="storage-location__speed">{speedText(location)}</p>
      {location.status.volumeChanged === true && (
        <div className="storage-location__warning">
          <span>
            This folder is now on a different drive than when you added it, so it is not used. If it is the right drive (for example a drive
            letter changed), confirm it.
          </span>
          <button
            type="button"
            className="button"
            disabled={busy}
            onClick={() => void change("volume", { acceptVolumeChange: true }, "Confirmed " + label + ".")}
          >
            This is the right drive
          </button>
        </div>
      )}
      {location.status.lowSpace === true && <p className="storage-location__warning">{lowSpaceText(location)}</p>}
      <div className="storage__actions">
        <button
          type="button"
          className="button"
          disabled={busy || !online}
          onClick={() =>
            void runner.run("measure:" + location.id, () => measureLocation(location.id), { notice: "Measured " + label + "." })
          }
        >
          {runner.busy === "measure:" + location.id ? "Measuring…" : "Measure speed"}
        </button>
        <ConfirmButton
          label="Remove"
          title="Remove this location? Files on the drive are not deleted."
          confirmLabel="Yes, remove"
          disabled={busy}
          onConfirm={() => void runner.run("remove:" + location.id, () => removeLocation(location.id), { notice: "Location removed." })}
        />
      </div>
    </li>
  );
}

export function LocationsBlock({ overview, runner }: { overview: StorageOverview; runner: StorageRunner }) {
  if (overview.locations.length === 0) {
    return <p className="storage__empty">No locations added yet. Add a drive or folder below if you want to choose where things go.</p>;
  }
  return (
    <ul className="storage-locations" aria-label="Storage locations">
      {overview.locations.map((location) => (
        <LocationRow key={location.id} location={location} runner={runner} />
      ))}
    </ul>
  );
}

export function AddLocationForm({ runner }: { runner: StorageRunner }) {
  const [folder, setFolder] = useState("");
  const [name, setName] = useState("");
  const [tier, setTier] = useState("warm");
  const path = folder.trim();

  function add() {
    const body: NewLocation = { path, tier };
    if (name.trim() !== "") body.label = name.trim();
    const emptyForm = () => {
      setFolder("");
      setName("");
      setTier("warm");
    };
    void runner.run("add", () => addLocation(body), {
      notice: "Location added.",
      onSuccess: emptyForm,
      createInstead: () => addLocation({ ...body, create: true }),
    });
  }

  return (
    <div className="storage-add" role="group" aria-label="Add a storage location">
      <h3 className="storage__heading">Add a storage location</h3>
      <div className="storage-location__fields">
        <TextField label="Folder" placeholder="D:\Lumvale" value={folder} onChange={(event) => setFolder(event.target.value)} />
        <TextField label="Name" placeholder="e.g. Fast drive" value={name} onChange={(event) => setName(event.target.value)} />
        <SelectField label="Kind of drive" value={tier} onChange={(event) => setTier(event.target.value)}>
          <TierOptions />
        </SelectField>
      </div>
      <button type="button" className="button button--primary" disabled={path === "" || runner.busy !== null} onClick={add}>
        Add location
      </button>
    </div>
  );
}
