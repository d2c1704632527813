// The runtime page's lifecycle queue: each provider lane's resident model and queue, and the
// residency actions on the selected model.
import type { RuntimePageData } from "../../../api/modelRuntime";
import { ensureResident, promoteHot } from "../../../api/modelRuntime";
import type { Act } from "./runtimeData";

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
