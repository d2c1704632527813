// What the scheduler does: its console, the activity of lab jobs and local-agent runs, and its campaigns.
import { useEffect, useRef } from "react";
import { VirtualRows } from "../../../components/VirtualRows";
import { shortModelName } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { campaignProgress, rateTone, textsOf } from "./labRules";
import { finiteOr, finiteOrNull, isRecord, recordsOf } from "../../../lib/readers";
import { rate, localTime, Section, JobLine } from "./labParts";

export function Console({ raw }: { raw: Record<string, unknown> }) {
  const entries = recordsOf(raw.console).slice(-200);
  const active = isRecord(raw.activeJob) ? raw.activeJob : null;
  const queued = recordsOf(raw.queue).length;
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const last = entries.length > 0 ? toText(entries[entries.length - 1]!.id) : "";
  useEffect(() => {
    if (following.current && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [last, entries.length]);
  const tone = (level: string) => (level === "success" ? "green" : level === "warn" ? "amber" : level === "error" ? "red" : "cyan");
  return (
    <Section title=" Live Console" note={(active !== null ? toText(active.kind) + " running" : "idle") + (queued > 0 ? " · " + queued + " queued" : "")}>
      <div className="lab-row">
        <span className="lab-muted">{active !== null ? toText(active.id) + " " + toText(active.detail) : "Recent Model Lab events"}</span>
        <button
          type="button"
          className="button button--ghost"
          onClick={() => {
            following.current = true;
            if (box.current) box.current.scrollTop = box.current.scrollHeight;
          }}
        >
          Follow
        </button>
      </div>
      {entries.length === 0 ? (
        <div className="lab-console" role="log" aria-label="Live console">
          <p>No console events yet.</p>
        </div>
      ) : (
        <div role="log" aria-label="Live console">
          <VirtualRows
            count={entries.length}
            label="Console events"
            rowHeight={20}
            scrollerRef={box}
            scrollerClassName="lab-console"
            rowKey={(index) => toText(entries[index]!.id) + "\u0000" + index}
            onScroll={() => {
              const element = box.current;
              if (element !== null) following.current = element.scrollHeight - element.scrollTop - element.clientHeight <= 36;
            }}
            render={(index) => {
              const entry = entries[index]!;
              return (
                <>
                  <span className="lab-muted">{typeof entry.at === "string" && !Number.isNaN(Date.parse(entry.at)) ? new Date(entry.at).toLocaleTimeString() : ""}</span>{" "}
                  <span className={"lab-tone--" + tone(toText(entry.level))}>{toText(entry.level)}</span> {toText(entry.message)}
                </>
              );
            }}
          />
        </div>
      )}
    </Section>
  );
}

export function Activity({ raw, runs, now }: { raw: Record<string, unknown>; runs: unknown[]; now: number }) {
  const active = isRecord(raw.activeJob) ? raw.activeJob : null;
  const queue = recordsOf(raw.queue);
  const history = recordsOf(raw.history);
  const results = history.flatMap((job) => recordsOf(job.results).map((result) => ({ job, result }))).slice(0, 10);
  const agentRuns = runs.filter(isRecord).slice(0, 6);
  return (
    <>
      <Section title="Benchmark Activity" note="triage and torture evidence">
        <h3>Active</h3>
        {active === null ? <p>No benchmark is running.</p> : <ul>{<JobLine job={active} now={now} />}</ul>}
        <h3>Queue</h3>
        {queue.length === 0 ? <p>No queued benchmark jobs.</p> : <ul>{queue.slice(0, 4).map((job, index) => <JobLine key={index} job={job} now={now} />)}</ul>}
        <h3>Recent</h3>
        {history.length === 0 ? <p>No completed lab jobs yet.</p> : <ul>{history.slice(0, 4).map((job, index) => <JobLine key={index} job={job} now={now} />)}</ul>}
        {results.length > 0 && (
          <ul aria-label="Benchmark results">
            {results.map(({ job, result }, index) => {
              const passRate = finiteOrNull(result.passRate);
              return (
                <li key={index}>
                  {toText(job.kind)} {shortModelName(toText(result.model))} {toText(result.suiteId)}{" "}
                  <span className={passRate !== null ? "lab-tone--" + rateTone(passRate) : ""}>{rate(result.passRate)}</span> {toText(result.passed, "0")}/{toText(result.total, "0")}{" "}
                  {job.quarantined === true ? "QUARANTINED · " + textsOf(job.quarantineReasons).join(", ") : toText(job.detail ?? job.error, "benchmark result")}
                </li>
              );
            })}
          </ul>
        )}
      </Section>
      <Section title="Local-Agent Activity" note={agentRuns.length + " recent"}>
        {agentRuns.length === 0 ? (
          <p>No local-agent runs recorded yet.</p>
        ) : (
          <ul>
            {agentRuns.map((run, index) => {
              const controls = isRecord(run.runtimeControls) ? run.runtimeControls : {};
              const facts: string[] = [];
              if (run.model) facts.push(shortModelName(toText(run.model)));
              if (run.currentPhase) facts.push("phase " + toText(run.currentPhase));
              if (finiteOrNull(run.toolCalls) !== null) facts.push(toText(run.toolCalls) + " tools");
              if (run.verificationStatus) facts.push("verify " + toText(run.verificationStatus));
              if (finiteOrNull(run.recoveryCount) !== null) facts.push(toText(run.recoveryCount) + " recoveries");
              if (run.stopReason) facts.push(toText(run.stopReason));
              if (run.checkpointResumeStatus) facts.push("resume " + toText(run.checkpointResumeStatus));
              if (Array.isArray(run.checkpointDriftedPaths) && run.checkpointDriftedPaths.length > 0) facts.push("drift " + run.checkpointDriftedPaths.length + " paths");
              if (controls.tier) facts.push("tier " + toText(controls.tier));
              if (finiteOrNull(controls.contextLength) !== null) facts.push("ctx " + toText(controls.contextLength));
              if (finiteOrNull(controls.maxToolCalls) !== null) facts.push("budget " + toText(controls.maxToolCalls) + " tools");
              if (typeof controls.exclusiveResidency === "boolean") facts.push(controls.exclusiveResidency ? "exclusive residency" : "shared residency");
              if (isRecord(run.evidence)) facts.push(run.evidence.available === true ? "card linked" : "card unavailable");
              if (typeof run.startedAt === "string" && !Number.isNaN(Date.parse(run.startedAt))) facts.push(new Date(run.startedAt).toLocaleString());
              const status = toText(run.status);
              return (
                <li key={index}>
                  <strong>{toText(run.runId)}</strong>{" "}
                  <span className={status === "pass" ? "lab-tone--green" : status === "fail" ? "lab-tone--red" : "lab-tone--cyan"}>
                    {toText(run.phase)} · {status}
                  </span>{" "}
                  <span className="lab-muted">{facts.join(" · ")}</span>
                </li>
              );
            })}
          </ul>
        )}
      </Section>
    </>
  );
}

export function Campaigns({ raw }: { raw: Record<string, unknown> }) {
  const campaigns = recordsOf(raw.campaigns);
  return (
    <Section title="Campaigns" note={campaigns.length + " tracked"}>
      {campaigns.length === 0 ? (
        <p>No campaign batches have been queued yet.</p>
      ) : (
        <ul aria-label="Campaign list">
          {campaigns.slice(0, 6).map((campaign, index) => {
            const request = isRecord(campaign.request) ? campaign.request : {};
            const suiteIds = textsOf(request.suiteIds);
            const scope =
              toText(request.modelScope) +
              (request.provider ? " · " + toText(request.provider) : "") +
              " · " +
              toText(request.suiteScope) +
              (suiteIds.length > 0 ? ":" + suiteIds.join(",") : "") +
              " · " +
              toText(request.mode, "triage");
            const state = toText(campaign.state);
            const done = (finiteOr(campaign.doneJobs, 0) ?? 0) + (finiteOr(campaign.errorJobs, 0) ?? 0);
            const skipped = textsOf(campaign.skipped);
            return (
              <li key={index} className="lab-stat">
                <strong>{toText(campaign.id)}</strong> {scope} <span>{state}</span>
                <div className="lab-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(campaignProgress(campaign) * 100)}>
                  <span style={{ width: campaignProgress(campaign) * 100 + "%", background: state === "error" ? "#f87171" : state === "done" ? "#10b981" : "#22d3ee" }} />
                </div>
                <span className="lab-muted">
                  {done}/{toText(campaign.queuedJobs, "0")} finished · {toText(campaign.errorJobs, "0")} errors · {toText(campaign.requestedJobs, "0")} planned · {localTime(campaign.createdAt)}
                </span>
                {skipped.length > 0 && (
                  <p className="lab-muted" title={skipped.join("\n")}>
                    {skipped[0]}
                  </p>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}
