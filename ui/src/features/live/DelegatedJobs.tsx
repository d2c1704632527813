import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { Link } from "react-router";
import { fetchDelegationDetail, fetchDelegations, liveKeys, type Delegation, type TraceEvent } from "../../api/live";
import { toText } from "../../lib/text";

const DELEGATIONS_MS = 4000;
const STATE_TONE: Record<string, string> = { running: "running", queued: "muted", completed: "good", failed: "bad" };

function watching(state: unknown): boolean {
  return state === "running" || state === "queued";
}

function sessionQuery(sessionId: string): string {
  return new URLSearchParams({ session: sessionId }).toString();
}

function eventLine(event: TraceEvent): string {
  return event.kind === "call" ? toText(event.name, "") + ": " + toText(event.text, "") : "→ " + toText(event.text, "");
}

export function DelegatedJobs({ chatUrl }: { chatUrl: string | null }) {
  // Failures are quiet here: the last list stays.
  const list = useQuery({ queryKey: liveKeys.delegations, queryFn: ({ signal }) => fetchDelegations(signal), refetchInterval: DELEGATIONS_MS });
  const [picked, setPicked] = useState<string | null>(null);
  if (list.data === undefined) return null;
  const delegations = list.data;
  const pickedEntry = delegations.find((entry) => toText(entry.jobId, "") === picked);
  return (
    <section className="live__section" aria-labelledby="live-delegated">
      <h2 id="live-delegated">Delegated jobs</h2>
      {delegations.length === 0 ? (
        <p className="live__empty">No delegated jobs yet.</p>
      ) : (
        <div className="live-delegations">
          <ul className="live-delegations__list" aria-label="Delegated jobs">
            {delegations.map((entry, index) => {
              const jobId = toText(entry.jobId, "");
              const state = toText(entry.state, "");
              return (
                <li key={jobId + "\u0000" + index}>
                  <button type="button" className={"live-delegation" + (picked === jobId ? " live-delegation--current" : "")} aria-pressed={picked === jobId} onClick={() => setPicked(jobId)}>
                    <span className={"live__tone--" + (STATE_TONE[state] ?? "muted")}>{state}</span> <strong className="mono">{jobId}</strong>
                    <span className="live-delegation__target">
                      {toText(entry.target, "") || "no target"} · {toText(entry.workspace, "")}
                    </span>
                    <span className="live-delegation__prompt">{toText(entry.promptPreview, "")}</span>
                  </button>
                </li>
              );
            })}
          </ul>
          <div className="live-delegations__detail">
            {picked === null || picked === "" ? (
              <p className="live__empty">Pick a job to watch it.</p>
            ) : (
              <DelegationDetail key={picked} jobId={picked} listed={pickedEntry} chatUrl={chatUrl} />
            )}
          </div>
        </div>
      )}
    </section>
  );
}

function DelegationDetail({ jobId, listed, chatUrl }: { jobId: string; listed: Delegation | undefined; chatUrl: string | null }) {
  const detail = useQuery({
    queryKey: liveKeys.delegation(jobId),
    queryFn: ({ signal }) => fetchDelegationDetail(jobId, signal),
    refetchInterval: (query) => (watching(query.state.data?.delegation.state ?? listed?.state) ? DELEGATIONS_MS : false),
  });
  const data = detail.data;
  const delegation = data?.delegation ?? listed ?? {};
  const session = toText(delegation.sessionId, "");
  const sessionError = toText(data?.sessionError, "");
  return (
    <div aria-label={"Delegated job " + jobId}>
      <h3 className="mono">{jobId}</h3>
      {session !== "" ? (
        <div className="live-delegation__links">
          <Link className="button button--ghost" to={"/corvane-chat?" + sessionQuery(session)}>
            Watch in chat
          </Link>
          {chatUrl !== null && (
            <a className="button button--ghost" href={chatUrl.replace(/\/+$/, "") + "/corvane-chat/open?" + sessionQuery(session)} target="_blank" rel="noopener noreferrer">
              Open in its own window
            </a>
          )}
        </div>
      ) : (
        <p className="live__note">No session yet: the job has not started in REZ.</p>
      )}
      {sessionError !== "" && <p className="live__tone--bad">The session log could not be read: {sessionError}</p>}
      {data !== undefined && (
        <ul className="live-delegation__trace" aria-label={"Trace of " + jobId}>
          {data.events.map((event, index) => (
            <li key={index} className="mono">
              {eventLine(event)}
            </li>
          ))}
          {data.modelText.map((text, index) => (
            <li key={"m" + index} className="live-delegation__model">
              {toText(text, "")}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
