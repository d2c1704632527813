import { cancelJob, type ScheduleJob } from "../../../api/experimentCohorts";
import { VirtualTable } from "../../../components/VirtualRows";
import { CANCELLABLE_STATES } from "./scheduleRules";
import type { RunAction } from "./scheduleAction";

const COLUMNS = ["Job", "Kind", "State", "Window", "Priority", "Attempt", ""];

/** The queued jobs; one that has not started yet can be cancelled. */
export function QueueSection({ jobs, busy, act }: { jobs: ScheduleJob[]; busy: boolean; act: RunAction }) {
  return (
    <section className="experiments__panel" aria-labelledby="schedule-queue">
      <h2 id="schedule-queue" className="experiments__section-title">
        Queue
      </h2>
      <VirtualTable
        className="schedule__table"
        label="Queue"
        items={jobs}
        rowHeight={34}
        rowKey={(entry, index) => (entry.id ?? "") + "\u0000" + index}
        head={
          <tr>
            {COLUMNS.map((name, index) => (
              <th key={index}>{name}</th>
            ))}
          </tr>
        }
        render={(entry) => {
          const id = entry.id ?? "";
          return (
            <>
              <td>{id}</td>
              <td>{entry.kind ?? ""}</td>
              <td>{entry.state ?? ""}</td>
              <td>{entry.windowId || "any"}</td>
              <td>{entry.priority ?? ""}</td>
              <td>{entry.attempt ?? ""}</td>
              <td>
                {CANCELLABLE_STATES.has(entry.state ?? "") && (
                  <button type="button" className="button" disabled={busy} onClick={() => act(() => cancelJob(id), `Cancelled ${id}`)}>
                    Cancel {id}
                  </button>
                )}
              </td>
            </>
          );
        }}
      />
    </section>
  );
}
