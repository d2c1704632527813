// The automation schedule: pause or enable it, its cadence, and its queue and history.
import { saveSchedule } from "../../../api/modelLaboratory";
import { toText } from "../../../lib/text";
import { TextField } from "../../../components/Field";
import type { LabActions } from "../sources/labActions";
import { wholeIn, type LabView } from "./labRules";
import { isRecord, recordsOf } from "../../../lib/readers";
import { localTime, Section, useEditedField } from "./labParts";

export function Schedule({ view, actions }: { view: LabView; actions: LabActions }) {
  const scheduler = view.scheduler;
  const interval = useEditedField(scheduler.interval === null ? "" : String(scheduler.interval));
  const hour = useEditedField(scheduler.hour === null ? "" : String(scheduler.hour));
  const intervalValue = wholeIn(interval.value, 5, 1440);
  const hourValue = wholeIn(hour.value, 0, 23);
  const busy = actions.busy !== null;
  const raw = scheduler.raw;
  const active = isRecord(raw.activeJob) ? raw.activeJob : null;
  const queue = recordsOf(raw.queue);
  const history = recordsOf(raw.history);
  const post = (enabled: boolean) =>
    actions
      .run(
        "scheduler",
        () => saveSchedule(enabled, intervalValue ?? scheduler.interval, hourValue ?? scheduler.hour).then(() => undefined),
        { reload: true },
      )
      .then((ok) => {
        if (ok) {
          interval.reset();
          hour.reset();
        }
      });
  return (
    <Section title="Automation Schedule" note={scheduler.enabled ? "enabled" : "paused"}>
      <p className="lab-muted">
        Model Lab jobs now run through the unified scheduler: actions here queue scheduler jobs, which run in the scheduled windows (corvane schedule run-due); results appear under Experiments
        {" > "}Summaries. The cadence below is no longer used.
      </p>
      <dl className="facts">
        <dt>Next scan</dt>
        <dd>{localTime(raw.nextScanAt)}</dd>
        <dt>Next nightly deep run</dt>
        <dd>{localTime(raw.nextNightlyAt)}</dd>
        <dt>Active job</dt>
        <dd>{active !== null ? toText(active.kind) + " · " + toText(active.state) : "idle"}</dd>
      </dl>
      <div className="lab-row">
        <button type="button" className="button" disabled={busy} onClick={() => void post(!scheduler.enabled)}>
          {scheduler.enabled ? "Pause" : "Enable"}
        </button>
        <TextField label="Scan Interval" inputMode="numeric" value={interval.value} onChange={(event) => interval.set(event.target.value)} />
        <TextField label="Nightly Torture Hour" inputMode="numeric" value={hour.value} onChange={(event) => hour.set(event.target.value)} />
        <button type="button" className="button button--primary" disabled={busy || intervalValue === null || hourValue === null} onClick={() => void post(scheduler.enabled)}>
          Save Schedule
        </button>
      </div>
      <p>
        Automation scans model sources every {interval.value.trim() === "" ? "-" : interval.value.trim()} minutes and queues nightly triage plus torture gates at local hour {hour.value.trim()}.
      </p>
      {queue.length > 0 && (
        <>
          <h3>Queue</h3>
          <ul>
            {queue.map((job, index) => (
              <li key={index}>
                {toText(job.kind)} {toText(job.state)} {toText(job.error ?? job.detail ?? job.id, "empty")}
              </li>
            ))}
          </ul>
        </>
      )}
      {history.length > 0 && (
        <>
          <h3>Recent history</h3>
          <ul>
            {history.slice(0, 5).map((job, index) => (
              <li key={index}>
                {toText(job.kind)} {toText(job.state)} {toText(job.error ?? job.detail ?? job.id, "empty")}
              </li>
            ))}
          </ul>
        </>
      )}
    </Section>
  );
}
