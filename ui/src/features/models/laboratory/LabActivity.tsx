// What the scheduler does: the activity of lab jobs and local-agent runs.
import type { AgentRun, LabJob, Scheduler } from "../../../api/modelLaboratory";
import { shortModelName } from "../../../lib/format";
import { elapsedText, jobSummary, rateTone } from "./labRules";
import { rate } from "./labText";
import { Section } from "./Section";
import { localDateTime } from "../../../lib/localFormat";

/** The facts of a local-agent run, in the order they are shown. */
function runFacts(run: AgentRun): string[] {
  const controls = run.runtimeControls;
  const facts: string[] = [];
  if (run.model) facts.push(shortModelName(run.model));
  if (run.currentPhase) facts.push("phase " + run.currentPhase);
  if (run.toolCalls !== undefined) facts.push(run.toolCalls + " tools");
  if (run.verificationStatus) facts.push("verify " + run.verificationStatus);
  if (run.recoveryCount !== undefined) facts.push(run.recoveryCount + " recoveries");
  if (run.stopReason) facts.push(run.stopReason);
  if (run.checkpointResumeStatus) facts.push("resume " + run.checkpointResumeStatus);
  if (run.checkpointDriftedPaths > 0) facts.push("drift " + run.checkpointDriftedPaths + " paths");
  if (controls.tier) facts.push("tier " + controls.tier);
  if (controls.contextLength !== undefined) facts.push("ctx " + controls.contextLength);
  if (controls.maxToolCalls !== undefined) facts.push("budget " + controls.maxToolCalls + " tools");
  if (controls.exclusiveResidency !== undefined) facts.push(controls.exclusiveResidency ? "exclusive residency" : "shared residency");
  if (run.evidence !== undefined) facts.push(run.evidence.available === true ? "card linked" : "card unavailable");
  if (run.startedAt !== undefined && !Number.isNaN(Date.parse(run.startedAt))) facts.push(localDateTime(new Date(run.startedAt)));
  return facts;
}

export function LabActivity({ scheduler, runs, now }: { scheduler: Scheduler; runs: AgentRun[]; now: number }) {
  const active = scheduler.activeJob ?? null;
  const { queue, history } = scheduler;
  const results = history.flatMap((job) => job.results.map((result) => ({ job, result }))).slice(0, 10);
  const agentRuns = runs.slice(0, 6);
  return (
    <>
      <Section title="Benchmark Activity" note="triage and torture evidence">
        <h3>Active</h3>
        {active === null ? <p>No benchmark is running.</p> : <ul>{<JobLine job={active} now={now} />}</ul>}
        <h3>Queue</h3>
        {queue.length === 0 ? (
          <p>No queued benchmark jobs.</p>
        ) : (
          <ul>
            {queue.slice(0, 4).map((job, index) => (
              <JobLine key={index} job={job} now={now} />
            ))}
          </ul>
        )}
        <h3>Recent</h3>
        {history.length === 0 ? (
          <p>No completed lab jobs yet.</p>
        ) : (
          <ul>
            {history.slice(0, 4).map((job, index) => (
              <JobLine key={index} job={job} now={now} />
            ))}
          </ul>
        )}
        {results.length > 0 && (
          <ul aria-label="Benchmark results">
            {results.map(({ job, result }, index) => (
              <li key={index}>
                {job.kind ?? ""} {shortModelName(result.model ?? "")} {result.suiteId ?? ""}{" "}
                <span className={result.passRate !== undefined ? "lab-tone--" + rateTone(result.passRate) : ""}>
                  {rate(result.passRate)}
                </span>{" "}
                {result.passed ?? "0"}/{result.total ?? "0"}{" "}
                {job.quarantined === true
                  ? "QUARANTINED · " + job.quarantineReasons.join(", ")
                  : (job.detail ?? job.error ?? "benchmark result")}
              </li>
            ))}
          </ul>
        )}
      </Section>
      <Section title="Local-Agent Activity" note={agentRuns.length + " recent"}>
        {agentRuns.length === 0 ? (
          <p>No local-agent runs recorded yet.</p>
        ) : (
          <ul>
            {agentRuns.map((run, index) => {
              const status = run.status ?? "";
              return (
                <li key={index}>
                  <strong>{run.runId ?? ""}</strong>{" "}
                  <span className={status === "pass" ? "lab-tone--green" : status === "fail" ? "lab-tone--red" : "lab-tone--cyan"}>
                    {run.phase ?? ""} · {status}
                  </span>{" "}
                  <span className="lab-muted">{runFacts(run).join(" · ")}</span>
                </li>
              );
            })}
          </ul>
        )}
      </Section>
    </>
  );
}

function JobLine({ job, now }: { job: LabJob; now: number }) {
  const elapsed = elapsedText(job, now);
  return (
    <li className="lab-job">
      <strong>{job.kind ?? ""}</strong> <span>{job.state ?? ""}</span> {elapsed !== null && <span className="lab-muted">{elapsed}</span>}{" "}
      <span>{jobSummary(job)}</span>
    </li>
  );
}
