import { useState } from "react";
import { handOff, jobAction, type Job, type JobAction } from "../../api/jobs";
import { AttemptDetails } from "./AttemptDetails";
import { useJobAction, useJobsBusy } from "./jobActions";
import { orText } from "./jobText";
import { WatchRez } from "./WatchRez";
import { jobActions } from "./jobRules";

const HANDOFF_TARGETS = ["local", "deepseek-flash", "deepseek-pro"];
const LABELS: Record<JobAction, string> = { pause: "Pause", resume: "Resume", cancel: "Cancel" };

/** Only a paid target asks for the owner's approval id. */
const needsApproval = (target: string) => target.startsWith("deepseek-");

export function JobRow({ job, chatUrl }: { job: Job; chatUrl: string | null | undefined }) {
  const jobId = job.jobId ?? "";
  const last = job.lastAttempt ?? {};
  const { actions: allowed, handoff } = jobActions(job.state);
  const [open, setOpen] = useState(false);
  const [target, setTarget] = useState("local");
  const [approvalId, setApprovalId] = useState("");
  const busy = useJobsBusy();

  const act = useJobAction(async (action: JobAction) => {
    await jobAction(jobId, action);
    return action + " requested for " + jobId;
  });
  const sendHandoff = useJobAction(async ({ target, approvalId }: { target: string; approvalId: string }) => {
    await handOff(jobId, target, needsApproval(target) ? approvalId : "");
    return "Handoff requested for " + jobId + ".";
  });

  return (
    <>
      <div className="job-row__head">
        <strong>
          {jobId} · {job.state ?? ""}
        </strong>
      </div>
      <div className="job-row__prompt">{job.prompt ?? ""}</div>
      <div className="job-row__last">
        {orText(last.modelIdentity, "not started")} · {orText(last.status, "not started")} · {orText(last.receiptId, "no receipt yet")}
      </div>
      <div className="job-row__actions">
        <button type="button" className="button button--ghost" aria-expanded={open} onClick={() => setOpen((value) => !value)}>
          {open ? "Hide attempt details" : "Attempt details"}
        </button>
        <WatchRez chatUrl={chatUrl} session={last.rezSessionId} />
        {allowed.map((action) => (
          <button key={action} type="button" className="button" disabled={busy || jobId === ""} onClick={() => act.mutate(action)}>
            {LABELS[action]}
          </button>
        ))}
        {handoff && (
          <span className="job-row__handoff">
            <select aria-label={"Handoff target for " + jobId} value={target} onChange={(event) => setTarget(event.target.value)}>
              {HANDOFF_TARGETS.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
            {needsApproval(target) && (
              <input
                aria-label={"Owner approval id for " + jobId}
                placeholder="owner approval id"
                value={approvalId}
                onChange={(event) => setApprovalId(event.target.value)}
              />
            )}
            <button
              type="button"
              className="button"
              disabled={busy || jobId === ""}
              onClick={() => sendHandoff.mutate({ target, approvalId })}
            >
              Hand off
            </button>
          </span>
        )}
      </div>
      {open && jobId !== "" && <AttemptDetails jobId={jobId} />}
    </>
  );
}
