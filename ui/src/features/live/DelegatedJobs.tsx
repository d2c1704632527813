import { useQuery } from "@tanstack/react-query";
import { memo, useMemo, useState } from "react";
import { Link } from "react-router";
import { liveQueries, type Delegation, type TraceEvent } from "../../api/live";
import { VirtualRows } from "../../components/VirtualRows";

const DELEGATIONS_MS = 4000;
const STATE_TONE: Record<string, string> = { running: "running", queued: "muted", completed: "good", failed: "bad" };

function watching(state: string | undefined): boolean {
  return state === "running" || state === "queued";
}

function sessionQuery(sessionId: string): string {
  return new URLSearchParams({ session: sessionId }).toString();
}

/** A line of a delegated job's trace: its tool events first, then the model's text. */
type TraceLine = { kind: "event"; key: string; event: TraceEvent } | { kind: "model"; key: string; text: string };

function eventLine(event: TraceEvent): string {
  return event.kind === "call" ? (event.name ?? "") + ": " + (event.text ?? "") : "→ " + (event.text ?? "");
}

export function DelegatedJobs({ chatUrl }: { chatUrl: string | null }) {
  // Failures are quiet here: the last list stays.
  const list = useQuery({ ...liveQueries.delegations, refetchInterval: DELEGATIONS_MS });
  const [picked, setPicked] = useState<string | null>(null);
  if (list.data === undefined) return null;
  const delegations = list.data;
  const pickedEntry = delegations.find((entry) => (entry.jobId ?? "") === picked);
  return (
    <section className="live__section" aria-labelledby="live-delegated">
      <h2 id="live-delegated">Delegated jobs</h2>
      {delegations.length === 0 ? (
        <p className="live__empty">No delegated jobs yet.</p>
      ) : (
        <div className="live-delegations">
          <VirtualRows
            items={delegations}
            label="Delegated jobs"
            className="live-delegations__list"
            rowHeight={64}
            rowKey={(entry, index) => (entry.jobId ?? "") + "\u0000" + index}
            render={(entry) => <DelegationRow entry={entry} current={picked === (entry.jobId ?? "")} onPick={setPicked} />}
          />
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

// Memoised on its props: a refresh that brings the same delegation leaves its row alone.
const DelegationRow = memo(function DelegationRow({
  entry,
  current,
  onPick,
}: {
  entry: Delegation;
  current: boolean;
  onPick: (jobId: string) => void;
}) {
  const jobId = entry.jobId ?? "";
  const state = entry.state ?? "";
  return (
    <button
      type="button"
      className={"live-delegation" + (current ? " live-delegation--current" : "")}
      aria-pressed={current}
      onClick={() => onPick(jobId)}
    >
      <span className={"live__tone--" + (STATE_TONE[state] ?? "muted")}>{state}</span> <strong className="mono">{jobId}</strong>
      <span className="live-delegation__target">
        {(entry.target ?? "") || "no target"} · {entry.workspace ?? ""}
      </span>
      <span className="live-delegation__prompt">{entry.promptPreview ?? ""}</span>
    </button>
  );
});

function DelegationDetail({ jobId, listed, chatUrl }: { jobId: string; listed: Delegation | undefined; chatUrl: string | null }) {
  const detail = useQuery({
    ...liveQueries.delegation(jobId),
    refetchInterval: (query) => (watching(query.state.data?.delegation.state ?? listed?.state) ? DELEGATIONS_MS : false),
  });
  const data = detail.data;
  const trace = useMemo(
    (): TraceLine[] =>
      data === undefined
        ? []
        : [
            ...data.events.map((event, at): TraceLine => ({ kind: "event", key: "e" + at, event })),
            ...data.modelText.map((text, at): TraceLine => ({ kind: "model", key: "m" + at, text })),
          ],
    [data],
  );
  const delegation = data?.delegation ?? listed ?? {};
  const session = delegation.sessionId ?? "";
  const sessionError = data?.sessionError ?? "";
  return (
    <div aria-label={"Delegated job " + jobId}>
      <h3 className="mono">{jobId}</h3>
      {session !== "" ? (
        <div className="live-delegation__links">
          <Link className="button button--ghost" to={"/corvane-chat?" + sessionQuery(session)}>
            Watch in chat
          </Link>
          {chatUrl !== null && (
            <a
              className="button button--ghost"
              href={chatUrl.replace(/\/+$/, "") + "/corvane-chat/open?" + sessionQuery(session)}
              target="_blank"
              rel="noopener noreferrer"
            >
              Open in its own window
            </a>
          )}
        </div>
      ) : (
        <p className="live__note">No session yet: the job has not started in REZ.</p>
      )}
      {sessionError !== "" && <p className="live__tone--bad">The session log could not be read: {sessionError}</p>}
      {data !== undefined && (
        <VirtualRows
          items={trace}
          label={"Trace of " + jobId}
          className="live-delegation__trace"
          rowHeight={20}
          rowClassName={(line) => (line.kind === "event" ? "mono" : "live-delegation__model")}
          rowKey={(line) => line.key}
          render={(line) => (line.kind === "event" ? eventLine(line.event) : line.text)}
        />
      )}
    </div>
  );
}
