// The runtime page's status sections: the lifecycle queue, residency and the hot cache, the
// memory budget, and the local servers.
import type { Profile, RuntimePageData } from "../../../api/modelRuntime";
import { ensureResident, promoteHot, purgeCache, warmCache } from "../../../api/modelRuntime";
import type { Act } from "./runtimeData";
import { LOCAL_BACKENDS, formatMiB, profileId } from "./runtimeRules";

export function LifecycleQueue({
  data,
  busy,
  act,
  selectedId,
  selectedModel,
}: {
  data: RuntimePageData;
  busy: boolean;
  act: Act;
  selectedId: string;
  selectedModel: string;
}) {
  return (
    <section className="catalog-block" aria-labelledby="queue-heading">
      <h2 id="queue-heading">Lifecycle queue</h2>
      <p className="muted">
        Queue, residency, and warm-up state from the centralized lifecycle manager. <span>{data.queue.jobs.length + " jobs"}</span>
      </p>
      {data.queue.lanes.length === 0 ? (
        <p className="muted">No active provider lanes.</p>
      ) : (
        <ul className="plain-list">
          {data.queue.lanes.map((lane, index) => (
            <li key={index}>
              {(lane.provider || "local") + " · " + (lane.laneId ?? "")}{" "}
              <span className="muted">{(lane.residentModel || "cold") + " · " + lane.queuedJobs + " queued"}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="button-row">
        <button
          type="button"
          className="button"
          disabled={busy || selectedId === ""}
          onClick={() =>
            void act(async () => (await ensureResident(selectedId), "Lifecycle manager ensured " + selectedModel + " is resident."))
          }
        >
          Ensure selected resident
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || selectedId === ""}
          onClick={() => void act(async () => (await promoteHot(selectedId), "Promoted " + selectedModel + " to the hot storage tier."))}
        >
          Promote to hot storage
        </button>
      </div>
    </section>
  );
}

type ResidencyProps = {
  data: RuntimePageData;
  busy: boolean;
  act: Act;
  llamaProfiles: Profile[];
  preferred: string[];
  onTogglePreferred: (name: string, keep: boolean) => void;
};

export function ResidencyAndCache({ data, busy, act, llamaProfiles, preferred, onTogglePreferred }: ResidencyProps) {
  return (
    <section className="catalog-block" aria-labelledby="residency-heading">
      <h2 id="residency-heading">Residency and hot cache</h2>
      <p className="muted">
        Keep frequent defaults resident when memory allows; cold copies use the configured NVMe cache.{" "}
        <span className="chip">{data.hotCache.enabled ? "cache enabled" : "cache disabled"}</span>
      </p>
      <p>{data.hotCache.entries.length + " cached models · " + formatMiB((data.hotCache.totalBytes ?? 0) / 1_048_576)}</p>
      {llamaProfiles.map((profile) => {
        const name = profile.entry.model ?? "";
        return (
          <label key={profileId(profile)} className="checkbox">
            <input type="checkbox" checked={preferred.includes(name)} onChange={(event) => onTogglePreferred(name, event.target.checked)} />
            <span>{"Keep priority: " + name}</span>
          </label>
        );
      })}
      <div className="button-row">
        <button
          type="button"
          className="button"
          disabled={busy || !data.hotCache.enabled}
          onClick={() => void act(async () => (await warmCache(), "Configured models warmed into the NVMe cache."))}
        >
          Warm configured cache
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || !data.hotCache.enabled}
          onClick={() => void act(async () => (await purgeCache(), "NVMe hot cache purged."))}
        >
          Purge cache
        </button>
      </div>
    </section>
  );
}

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

export function LocalServers({ data }: { data: RuntimePageData }) {
  const activity = data.loadActivity;
  return (
    <section className="catalog-block" aria-labelledby="servers-heading">
      <h2 id="servers-heading">Local servers</h2>
      <p className="muted">Read-only health and resident-model state</p>
      {activity !== null && (activity.phase ?? "") !== "" && (
        <p>
          {"Load activity: " +
            activity.phase +
            (activity.model ? " · " + activity.model : "") +
            (activity.percent !== undefined ? " · " + activity.percent + "%" : "")}
        </p>
      )}
      {data.servers.length === 0 ? (
        <p className="muted">No local provider entries configured.</p>
      ) : (
        <ul className="plain-list" aria-label="Local servers">
          {data.servers.map((server, index) => {
            const instances = server.loadedInstances ?? 0;
            const models = server.loadedModels;
            return (
              <li key={index}>
                <strong>{server.backend ?? ""}</strong>{" "}
                <span className={"chip " + (server.reachable === true ? "chip--success" : "chip--error")}>
                  {server.reachable === true ? "reachable" : "unavailable"}
                </span>{" "}
                <span className="muted small">{server.endpoint ?? ""}</span>{" "}
                <span>
                  {instances +
                    " resident " +
                    (instances === 1 ? "instance" : "instances") +
                    (models.length > 0 ? " · " + models.join(", ") : "")}
                </span>
                {(server.error ?? "") !== "" && <div className="amber small">{server.error}</div>}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
