// The automation schedule: pause or enable it, its cadence, and its queue and history.
import { saveSchedule, type LabJob, type Scheduler } from "../../../api/modelLaboratory";
import { TextField } from "../../../components/Field";
import type { LabActions } from "../sources/labActions";
import { wholeIn } from "./labRules";
import { momentText } from "./labText";
import { Section } from "./Section";
import { useEditedField } from "./useEditedField";

const jobText = (job: LabJob) => (job.kind ?? "") + " " + (job.state ?? "") + " " + (job.error ?? job.detail ?? job.id ?? "empty");

export function LabSchedule({ scheduler, actions }: { scheduler: Scheduler; actions: LabActions }) {
  const enabled = scheduler.enabled === true;
  const serverInterval = scheduler.hourlyScanIntervalMinutes ?? null;
  const serverHour = scheduler.nightlyDeepHourLocal ?? null;
  const interval = useEditedField(serverInterval === null ? "" : String(serverInterval));
  const hour = useEditedField(serverHour === null ? "" : String(serverHour));
  const intervalValue = wholeIn(interval.value, 5, 1440);
  const hourValue = wholeIn(hour.value, 0, 23);
  const busy = actions.busy !== null;
  const active = scheduler.activeJob ?? null;
  const { queue, history } = scheduler;
  const post = (next: boolean) =>
    actions
      .run("scheduler", () => saveSchedule(next, intervalValue ?? serverInterval, hourValue ?? serverHour), { reload: true })
      .then((ok) => {
        if (ok) {
          interval.reset();
          hour.reset();
        }
      });
  return (
    <Section title="Automation Schedule" note={enabled ? "enabled" : "paused"}>
      <p className="lab-muted">
        Model Lab jobs now run through the unified scheduler: actions here queue scheduler jobs, which run in the scheduled windows (corvane
        schedule run-due); results appear under Experiments
        {" > "}Summaries. The cadence below is no longer used.
      </p>
      <dl className="facts">
        <dt>Next scan</dt>
        <dd>{momentText(scheduler.nextScanAt)}</dd>
        <dt>Next nightly deep run</dt>
        <dd>{momentText(scheduler.nextNightlyAt)}</dd>
        <dt>Active job</dt>
        <dd>{active !== null ? (active.kind ?? "") + " · " + (active.state ?? "") : "idle"}</dd>
      </dl>
      <div className="lab-row">
        <button type="button" className="button" disabled={busy} onClick={() => void post(!enabled)}>
          {enabled ? "Pause" : "Enable"}
        </button>
        <TextField
          label="Scan Interval"
          inputMode="numeric"
          value={interval.value}
          onChange={(event) => interval.set(event.target.value)}
        />
        <TextField label="Nightly Torture Hour" inputMode="numeric" value={hour.value} onChange={(event) => hour.set(event.target.value)} />
        <button
          type="button"
          className="button button--primary"
          disabled={busy || intervalValue === null || hourValue === null}
          onClick={() => void post(enabled)}
        >
          Save Schedule
        </button>
      </div>
      <p>
        Automation scans model sources every {interval.value.trim() === "" ? "-" : interval.value.trim()} minutes and queues nightly triage
        plus torture gates at local hour {hour.value.trim()}.
      </p>
      {queue.length > 0 && (
        <>
          <h3>Queue</h3>
          <ul>
            {queue.map((job, index) => (
              <li key={index}>{jobText(job)}</li>
            ))}
          </ul>
        </>
      )}
      {history.length > 0 && (
        <>
          <h3>Recent history</h3>
          <ul>
            {history.slice(0, 5).map((job, index) => (
              <li key={index}>{jobText(job)}</li>
            ))}
          </ul>
        </>
      )}
    </Section>
  );
}
