import type { HealthSnapshot, WorkerEntry } from "../../../api/system";
import { CapabilityBlock } from "../CapabilityBlock";
import { formatLocalTime, statusTone, workerTitle } from "../systemRules";
import { Dot } from "./Dot";

/** The registered runners, else the workers that report their health. */
export function Runners({ snapshot }: { snapshot: HealthSnapshot }) {
  const entries: WorkerEntry[] = snapshot.runners.length > 0 ? snapshot.runners : snapshot.workers;
  return (
    <div className="system__section">
      <h2>Runners</h2>
      <ul className="system__cards">
        {entries.map((entry, index) => {
          const title = workerTitle(entry, index);
          return (
            <li key={index} className="card" aria-label={"Runner " + title}>
              <div className="card__head">
                <strong>{title}</strong>
                <Dot tone={statusTone(entry.status, entry.stale)}>{entry.stale === true ? "stale" : entry.status || "ok"}</Dot>
              </div>
              {entry.models !== undefined && <p className="system__line">Models: {entry.models}</p>}
              {entry.capacity !== undefined && (
                <p className="system__line">
                  Active: {entry.activeTasks ?? "0"} / {entry.capacity}
                </p>
              )}
              {entry.lastHeartbeatAt !== undefined && (
                <p className="system__line">Last heartbeat: {formatLocalTime(entry.lastHeartbeatAt)}</p>
              )}
              <CapabilityBlock capabilities={entry.capabilities} />
            </li>
          );
        })}
      </ul>
    </div>
  );
}
