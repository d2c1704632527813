import { useQuery } from "@tanstack/react-query";
import { memo, useState } from "react";
import { systemKeys, systemQueries, type HistorySession, type HistoryTurn } from "../../api/system";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { PLAIN_ROWS, VirtualRows } from "../../components/VirtualRows";
import { formatLocalDate, formatLocalDateTime } from "./systemRules";
import { messageOf } from "../../lib/readers";
import { PageHead } from "./PageHead";

function roleName(role: string | undefined): string {
  return role === undefined || role === "" ? "unknown" : role.charAt(0).toUpperCase() + role.slice(1);
}

export function HistoryPage() {
  const query = useQuery(systemQueries.history);
  const [open, setOpen] = useState<HistorySession | null>(null);
  if (open !== null) return <SessionView session={open} onBack={() => setOpen(null)} />;
  const sessions = query.data;
  return (
    <section className="page system">
      <PageHead title="History" queryKey={systemKeys.history} />
      {query.error && <Alert tone="error">{messageOf(query.error, "Failed to load history")}</Alert>}
      {query.isPending && <Busy />}
      {sessions?.length === 0 && <p className="system__note">No history.</p>}
      {sessions !== undefined && sessions.length > 0 && (
        <VirtualRows
          items={sessions}
          label="Sessions"
          // A long list stands its cards one under another, so the rows out of view can be left out.
          className={"system__cards" + (sessions.length > PLAIN_ROWS ? " system__cards--rows" : "")}
          scrollerClassName="virtual-rows__scroller--tall"
          rowHeight={150}
          gap={12}
          rowKey={(session, index) => (session.id ?? "") + "\u0000" + index}
          render={(session) => <SessionCard session={session} onOpen={setOpen} />}
        />
      )}
    </section>
  );
}

// Memoised on its session: opening or refreshing leaves the other cards alone.
const SessionCard = memo(function SessionCard({ session, onOpen }: { session: HistorySession; onOpen: (session: HistorySession) => void }) {
  const title = session.summary || session.id || "";
  return (
    <button type="button" className="card card--button" onClick={() => onOpen(session)}>
      <strong>{title}</strong>
      <span className="system__line">Project: {session.projectId ?? ""}</span>
      <span className="system__line">Agent: {session.agentType ?? ""}</span>
      <span className="system__line">Model: {session.model ?? ""}</span>
      <span className="system__line">{session.turnCount ?? "0"} turns</span>
      <span className="system__line">{formatLocalDate(session.startedAt)}</span>
    </button>
  );
});

const Turn = memo(function Turn({ turn }: { turn: HistoryTurn }) {
  return (
    <>
      <strong className="turn__role">{roleName(turn.role)}</strong>
      <pre className="turn__content">{turn.content}</pre>
    </>
  );
});

function SessionView({ session, onBack }: { session: HistorySession; onBack: () => void }) {
  const id = session.id ?? "";
  // Keyed by session: a slow reply for another session lands under its own key, never here.
  const query = useQuery(systemQueries.turns(id));
  const turns = query.data;
  return (
    <section className="page system">
      <button type="button" className="button" onClick={onBack}>
        Back
      </button>
      <h1 className="page__title">{session.summary || id}</h1>
      <p className="system__line">
        {session.projectId ?? ""} · {session.agentType ?? ""} · {session.model ?? ""} · {formatLocalDateTime(session.startedAt)}
      </p>
      {query.isPending && <Busy label="Loading turns…" />}
      {turns?.length === 0 && <p className="system__note">No turns.</p>}
      {turns !== undefined && turns.length > 0 && (
        <VirtualRows
          ordered
          items={turns}
          label="Turns"
          className="system__turns"
          scrollerClassName="virtual-rows__scroller--tall"
          rowHeight={120}
          gap={8}
          rowClassName={(turn) => "turn" + (turn.role === "assistant" ? " turn--assistant" : "")}
          rowKey={(turn, index) => (turn.id ?? "") + "\u0000" + index}
          render={(turn) => <Turn turn={turn} />}
        />
      )}
    </section>
  );
}
