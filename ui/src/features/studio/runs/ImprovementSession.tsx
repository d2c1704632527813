// One bounded improvement session as shown: its facts, outcome and attempts, and while it
// runs the candidate revision with the actions on it.
import type { ImprovementAction, ImprovementState } from "../../../api/studioRuns";
import { reportTime } from "./runRules";

export function ImprovementSession({
  state,
  candidate,
  busy,
  canSnapshot,
  onCandidate,
  onSnapshot,
  onAction,
}: {
  state: ImprovementState;
  candidate: string;
  busy: boolean;
  canSnapshot: boolean;
  onCandidate: (value: string) => void;
  onSnapshot: () => void;
  onAction: (action: ImprovementAction) => void;
}) {
  const { session, attempts, outcome } = state;
  const hasCandidate = candidate.trim() !== "";
  return (
    <div className="studio-runs__session" role="group" aria-label="Improvement session">
      <p className="studio-runs__facts">
        <span className="studio-runs__fact">{session.id}</span>
        <span className="studio-runs__fact">{session.goal}</span>
        <span className="studio-runs__fact">{session.status}</span>
        <span className="studio-runs__fact">
          {attempts.length}/{session.maxAttempts ?? "—"} attempts
        </span>
      </p>
      {outcome !== null && (
        <p className={"studio-runs__outcome" + (outcome.outcome === "promoted" ? " studio-runs__outcome--promoted" : "")}>
          {outcome.outcome} · {outcome.sampleSize ?? 0} held-out tasks
          {(outcome.goal ?? session.goal) === "faster" &&
            ` · ${reportTime(outcome.baselineExecutionMs)} → ${reportTime(outcome.candidateExecutionMs)}`}
        </p>
      )}
      {attempts.length > 0 && (
        <p>Development attempts: {attempts.map((attempt) => `#${attempt.attemptNumber ?? "?"} ${attempt.revisionId}`).join(" · ")}</p>
      )}
      {outcome !== null && (
        <p>
          {outcome.regressions.length > 0
            ? "Regressions: " + outcome.regressions.map((r) => `${r.taskId} (${r.passedOn} → ${r.failedOn})`).join(" · ")
            : "No held-out regressions."}
        </p>
      )}
      {session.status === "running" && (
        <div className="studio-runs__row">
          <input
            className="field__input"
            aria-label="Candidate revision ID"
            placeholder="Candidate revision ID"
            value={candidate}
            onChange={(event) => onCandidate(event.target.value)}
          />
          <button type="button" className="button" disabled={!canSnapshot} onClick={onSnapshot}>
            Snapshot current draft
          </button>
          <button type="button" className="button" disabled={busy || !hasCandidate} onClick={() => onAction("attempt")}>
            Evaluate on dev
          </button>
          <button type="button" className="button" disabled={busy || !hasCandidate} onClick={() => onAction("finalize")}>
            Finalize on held-out
          </button>
          <button type="button" className="button button--danger" disabled={busy} onClick={() => onAction("stop")}>
            Stop
          </button>
        </div>
      )}
    </div>
  );
}
