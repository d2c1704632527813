import { useState, type FormEvent } from "react";
import { queueJob, type ScheduleWindow } from "../../../api/experimentCohorts";
import { SelectField, TextAreaField, TextField } from "../../../components/Field";
import { JOB_KINDS, jobToQueue, type JobForm } from "./scheduleRules";
import type { RunAction } from "./scheduleAction";

const START_JOB: JobForm = { id: "", kind: "rez-ui-cohort", cohortId: "", windowId: "", priority: "0", estimate: "", payload: "" };

/** Queues one job; a form the scheduler would not take is refused here with its reason. */
export function AddJobForm({
  windows,
  busy,
  act,
  onRefused,
}: {
  windows: ScheduleWindow[];
  busy: boolean;
  act: RunAction;
  onRefused: (error: string) => void;
}) {
  const [job, setJob] = useState<JobForm>(START_JOB);
  const change = (field: keyof JobForm) => (event: { target: { value: string } }) => setJob({ ...job, [field]: event.target.value });

  function queue(event: FormEvent) {
    event.preventDefault();
    const built = jobToQueue(job);
    if ("error" in built) {
      onRefused(built.error);
      return;
    }
    act(() => queueJob(built.body), `Queued ${built.body.id}`);
  }

  return (
    <form className="experiments__panel schedule__form" aria-labelledby="schedule-job" onSubmit={queue}>
      <h2 id="schedule-job" className="experiments__section-title">
        Add a job
      </h2>
      <TextField label="Job id" required value={job.id} onChange={change("id")} />
      <SelectField label="Kind" value={job.kind} options={JOB_KINDS} onChange={change("kind")} />
      <TextField label="Cohort id" value={job.cohortId} onChange={change("cohortId")} />
      <SelectField
        label="Window"
        value={job.windowId}
        placeholder="any time"
        options={windows.map((window) => ({ value: window.id, label: window.name || window.id }))}
        onChange={change("windowId")}
      />
      <TextField label="Priority" type="number" value={job.priority} onChange={change("priority")} />
      <TextField label="Estimate (minutes)" type="number" value={job.estimate} onChange={change("estimate")} />
      <TextAreaField label="More payload (JSON)" value={job.payload} onChange={change("payload")} />
      <button type="submit" className="button button--primary" disabled={busy}>
        Queue job
      </button>
    </form>
  );
}
