// The runtime page's memory budget, one tile a figure.
import type { RuntimePageData } from "../../../api/modelRuntime";
import { LOCAL_BACKENDS, formatMiB } from "./runtimeRules";

function Tile({ label, value, note }: { label: string; value: string; note: string }) {
  return (
    <div className="tile" role="group" aria-label={label}>
      <div className="muted small">{label}</div>
      <div>{value}</div>
      <div className="muted small">{note}</div>
    </div>
  );
}

export function BudgetTiles({ data }: { data: RuntimePageData }) {
  const r = data.tuning.resources;
  const profiles = data.tuning.models;
  const ramAvailable = r.ramAvailableMiB ?? r.ramFreeMiB;
  return (
    <div className="tiles">
      <Tile
        label="GPU memory free"
        value={formatMiB(r.vramFreeMiB)}
        note={r.vramTotalMiB !== undefined ? "of " + formatMiB(r.vramTotalMiB) : data.tuning.resourceError || "Unavailable"}
      />
      <Tile
        label="Available physical RAM"
        value={formatMiB(ramAvailable)}
        note={r.ramTotalMiB !== undefined ? "of " + formatMiB(r.ramTotalMiB) + " · admission budget" : "Admission will fail closed"}
      />
      <Tile
        label="Physical RAM free"
        value={formatMiB(r.ramFreeMiB)}
        note={r.ramTotalMiB !== undefined ? "of " + formatMiB(r.ramTotalMiB) : ""}
      />
      <Tile label="Commit headroom" value={formatMiB(r.commitAvailableMiB)} note="includes pagefile · not admission RAM" />
      <Tile
        label="Local profiles"
        value={String(profiles.filter((p) => LOCAL_BACKENDS.has(p.backend ?? "")).length)}
        note="configured entries"
      />
      <Tile label="Quant estimates" value={String(data.tuning.quantMatrix.length)} note="artifacts resolved" />
    </div>
  );
}
