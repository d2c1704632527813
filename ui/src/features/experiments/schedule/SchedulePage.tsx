import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import {
  cancelJob,
  decidePromotion,
  fetchSchedule,
  queueJob,
  runLadder,
  saveWindow,
  scheduleKeys,
  type Promotion,
  type ScheduleWindow,
} from "../../../api/experimentCohorts";
import { Busy } from "../../../components/Busy";
import { VirtualRows, VirtualTable } from "../../../components/VirtualRows";
import { ErrorBox, PageHeader } from "../parts";
import { CANCELLABLE_STATES, JOB_KINDS, LANE_POLICIES, jobToQueue, newWindow, windowToSave, type JobForm } from "./scheduleRules";
import "./schedule.css";
import { messageOf } from "../../../lib/readers";

const START_JOB: JobForm = { id: "", kind: "rez-ui-cohort", cohortId: "", windowId: "", priority: "0", estimate: "", payload: "" };

export default function SchedulePage() {
  const queryClient = useQueryClient();
  const schedule = useQuery({ queryKey: scheduleKeys.all, queryFn: ({ signal }) => fetchSchedule(signal) });
  const [message, setMessage] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);

  // Every action: its request, then its message and a reload, or its error.
  const action = useMutation({
    mutationFn: async ({ run }: { run: () => Promise<unknown>; done: string }) => run(),
    onMutate: () => setMessage(null),
    onSuccess: (_data, { done }) => {
      setMessage(done);
      setActionError(null);
      void queryClient.invalidateQueries({ queryKey: scheduleKeys.all });
    },
    onError: (error) => setActionError(messageOf(error, "Request failed")),
  });
  const act = (run: () => Promise<unknown>, done: string) => action.mutate({ run, done });

  const [ladderId, setLadderId] = useState("");
  const [profileId, setProfileId] = useState("");
  const [label, setLabel] = useState("");
  const [job, setJob] = useState<JobForm>(START_JOB);

  if (schedule.isPending) return <Busy label="Loading schedule…" />;
  const data = schedule.data;
  const error = actionError ?? (schedule.isError ? messageOf(schedule.error, "Request failed") : null);

  function queue(event: FormEvent) {
    event.preventDefault();
    const built = jobToQueue(job);
    if ("error" in built) {
      setMessage(null);
      setActionError(built.error);
      return;
    }
    act(() => queueJob(built.body), `Queued ${built.body.id}`);
  }

  const jobs = data?.jobs ?? [];
  const promotions = data?.promotions ?? [];
  return (
    <div className="page experiments schedule">
      <PageHeader title="Schedule" />
      <ErrorBox messages={[error]} />
      {message !== null && (
        <p role="status" className="schedule__message">
          {message}
        </p>
      )}

      <section className="experiments__panel" aria-labelledby="schedule-windows">
        <h2 id="schedule-windows" className="experiments__section-title">
          Windows
        </h2>
        {data !== undefined && data.windows.length === 0 && <p className="schedule__empty">No windows yet. Add one with corvane schedule windows set or below.</p>}
        {(data?.windows ?? []).map((window) => (
          <WindowLine key={window.id} initial={window} onSave={(edited) => act(() => saveWindow(windowToSave(edited)), `Saved window ${edited.id}`)} />
        ))}
        <WindowLine initial={newWindow()} isNew onSave={(edited) => act(() => saveWindow(windowToSave(edited)), `Saved window ${edited.id}`)} />
      </section>

      <section className="experiments__panel" aria-labelledby="schedule-now">
        <h2 id="schedule-now" className="experiments__section-title">
          Runs now
        </h2>
        <p>{data === undefined || data.plan.run.length === 0 ? "Nothing is due in an open window." : data.plan.run.join(", ")}</p>
        {(data?.plan.deferred.length ?? 0) > 0 && (
          <VirtualRows
            count={data!.plan.deferred.length}
            label="Deferred"
            className="schedule__deferred"
            rowHeight={22}
            render={(index) => {
              const entry = data!.plan.deferred[index]!;
              return `${entry.id}: ${entry.reason}`;
            }}
          />
        )}
      </section>

      <section className="experiments__panel" aria-labelledby="schedule-queue">
        <h2 id="schedule-queue" className="experiments__section-title">
          Queue
        </h2>
        <VirtualTable
          className="schedule__table"
          label="Queue"
          count={jobs.length}
          rowHeight={34}
          rowKey={(index) => (jobs[index]!.id ?? "") + "\u0000" + index}
          head={
            <tr>
              {["Job", "Kind", "State", "Window", "Priority", "Attempt", ""].map((name, index) => (
                <th key={index}>{name}</th>
              ))}
            </tr>
          }
          render={(index) => {
            const entry = jobs[index]!;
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
                    <button type="button" className="button" disabled={action.isPending} onClick={() => act(() => cancelJob(id), `Cancelled ${id}`)}>
                      Cancel {id}
                    </button>
                  )}
                </td>
              </>
            );
          }}
        />
      </section>

      <section className="experiments__panel" aria-labelledby="schedule-promotions">
        <h2 id="schedule-promotions" className="experiments__section-title">
          Promotions
        </h2>
        {data !== undefined && data.promotions.length === 0 ? (
          <p className="schedule__empty">No proposals. A ladder win proposes the profile as the new role default here.</p>
        ) : (
          <VirtualRows
            count={promotions.length}
            label="Promotions"
            className="schedule__promotions"
            rowClassName="schedule__promotion"
            rowHeight={36}
            rowKey={(index) => (promotions[index]!.promotionId ?? "") + "\u0000" + index}
            render={(index) => <PromotionLine promotion={promotions[index]!} busy={action.isPending} onDecide={(id, verb, done) => act(() => decidePromotion(id, verb), `${done} ${id}`)} />}
          />
        )}
      </section>

      <form
        className="experiments__panel schedule__form"
        aria-labelledby="schedule-ladder"
        onSubmit={(event) => {
          event.preventDefault();
          act(() => runLadder({ ladderId, profileId, label }), `Queued ladder ${ladderId} for ${label}`);
        }}
      >
        <h2 id="schedule-ladder" className="experiments__section-title">
          Run a ladder for a model
        </h2>
        <label className="field">
          <span className="field__label">Ladder</span>
          <select className="field__input" required value={ladderId} onChange={(event) => setLadderId(event.target.value)}>
            <option value="">choose</option>
            {(data?.ladders ?? []).map((ladder, index) => (
              <option key={index} value={ladder.ladderId ?? ""}>
                {ladder.label || (ladder.ladderId ?? "")}
              </option>
            ))}
          </select>
        </label>
        <Field label="Model profile" value={profileId} onChange={setProfileId} required />
        <Field label="Arm name" value={label} onChange={setLabel} required />
        <button type="submit" className="button button--primary" disabled={action.isPending}>
          Run ladder
        </button>
      </form>

      <form className="experiments__panel schedule__form" aria-labelledby="schedule-job" onSubmit={queue}>
        <h2 id="schedule-job" className="experiments__section-title">
          Add a job
        </h2>
        <Field label="Job id" value={job.id} onChange={(id) => setJob({ ...job, id })} required />
        <label className="field">
          <span className="field__label">Kind</span>
          <select className="field__input" value={job.kind} onChange={(event) => setJob({ ...job, kind: event.target.value })}>
            {JOB_KINDS.map((kind) => (
              <option key={kind}>{kind}</option>
            ))}
          </select>
        </label>
        <Field label="Cohort id" value={job.cohortId} onChange={(cohortId) => setJob({ ...job, cohortId })} />
        <label className="field">
          <span className="field__label">Window</span>
          <select className="field__input" value={job.windowId} onChange={(event) => setJob({ ...job, windowId: event.target.value })}>
            <option value="">any time</option>
            {(data?.windows ?? []).map((window) => (
              <option key={window.id} value={window.id}>
                {window.name || window.id}
              </option>
            ))}
          </select>
        </label>
        <Field label="Priority" type="number" value={job.priority} onChange={(priority) => setJob({ ...job, priority })} />
        <Field label="Estimate (minutes)" type="number" value={job.estimate} onChange={(estimate) => setJob({ ...job, estimate })} />
        <label className="field">
          <span className="field__label">More payload (JSON)</span>
          <textarea className="field__input" value={job.payload} onChange={(event) => setJob({ ...job, payload: event.target.value })} />
        </label>
        <button type="submit" className="button button--primary" disabled={action.isPending}>
          Queue job
        </button>
      </form>
    </div>
  );
}

function PromotionLine({ promotion, busy, onDecide }: { promotion: Promotion; busy: boolean; onDecide: (id: string, verb: "apply" | "reject" | "revert", done: string) => void }) {
  const id = promotion.promotionId ?? "";
  const state = promotion.state ?? "";
  const button = (verb: "apply" | "reject" | "revert", name: string, done: string) => (
    <button type="button" className="button" disabled={busy} onClick={() => onDecide(id, verb, done)}>
      {name} {id}
    </button>
  );
  return (
    <>
      <span>{`${promotion.role ?? ""}: ${promotion.fromProfileId || "none"} → ${promotion.toProfileId ?? ""} (${state})`}</span>
      {state === "proposed" && (
        <>
          {button("apply", "Apply", "Applied")}
          {button("reject", "Reject", "Rejected")}
        </>
      )}
      {state === "applied" && button("revert", "Revert", "Reverted")}
    </>
  );
}

/** One window's line; its fields keep what is typed across reloads. */
function WindowLine({ initial, isNew = false, onSave }: { initial: ScheduleWindow; isNew?: boolean; onSave: (window: ScheduleWindow) => void }) {
  const [window, setWindow] = useState(initial);
  const name = window.name || window.id;
  return (
    <div className="schedule__window" role="group" aria-label={isNew ? "New window" : `Window ${initial.id}`}>
      {isNew ? (
        <input className="field__input" aria-label="Window id" placeholder="id" value={window.id} onChange={(event) => setWindow({ ...window, id: event.target.value })} />
      ) : (
        <input className="field__input" aria-label="Name" value={window.name} onChange={(event) => setWindow({ ...window, name: event.target.value })} />
      )}
      <input className="field__input schedule__time" aria-label="Start" value={window.startLocal} onChange={(event) => setWindow({ ...window, startLocal: event.target.value })} />
      <span>to</span>
      <input className="field__input schedule__time" aria-label="End" value={window.endLocal} onChange={(event) => setWindow({ ...window, endLocal: event.target.value })} />
      <select className="field__input" aria-label="Lane policy" value={window.lanePolicy} onChange={(event) => setWindow({ ...window, lanePolicy: event.target.value })}>
        {LANE_POLICIES.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
      <label className="schedule__enabled">
        <input type="checkbox" checked={window.enabled} onChange={(event) => setWindow({ ...window, enabled: event.target.checked })} /> enabled
      </label>
      {isNew ? (
        <button type="button" className="button" disabled={window.id.trim() === ""} onClick={() => window.id.trim() !== "" && onSave({ ...window, id: window.id.trim() })}>
          Add window
        </button>
      ) : (
        <button type="button" className="button" onClick={() => onSave(window)}>
          Save {name}
        </button>
      )}
    </div>
  );
}

function Field({ label, value, onChange, required = false, type = "text" }: { label: string; value: string; onChange: (value: string) => void; required?: boolean; type?: string }) {
  return (
    <label className="field">
      <span className="field__label">{label}</span>
      <input className="field__input" type={type} required={required} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
