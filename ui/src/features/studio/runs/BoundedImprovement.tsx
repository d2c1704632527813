// Bounded improvement: a session that tries candidate revisions on a development batch and
// checks the chosen one once on a held-out batch.
import { useEffect, useState } from "react";
import {
  createRevision,
  fetchImprovement,
  improvementAction,
  startImprovement,
  type ImprovementAction,
  type ImprovementGoal,
  type ImprovementState,
} from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { Alert } from "../../../components/Alert";
import { reportTime, wholeNumberAtLeastOne } from "./runRules";
import { useLatestRequest } from "./useLatest";

export const IMPROVEMENT_TEXTS = {
  intro: "Attempts use only the development batch; held-out tasks are evaluated once at finalization. Runs may execute model-backed nodes.",
  baselineFailed: "Could not snapshot baseline revision",
  candidateFailed: "Could not snapshot candidate revision",
  started: "Bounded improvement session started. Development attempts will not read the held-out batch.",
  startFailed: "Could not start improvement session",
  loadFailed: "Could not load improvement session",
} as const;

const MINUTE_MS = 60_000;

type Line = { tone: "error" | "status"; text: string } | null;

export function BoundedImprovement({ workflowId }: { workflowId: string | null }) {
  const [targetWorkflow, setTargetWorkflow] = useState(workflowId ?? "");
  const [baseline, setBaseline] = useState("");
  const [devBatch, setDevBatch] = useState("");
  const [holdoutBatch, setHoldoutBatch] = useState("");
  const [goal, setGoal] = useState<ImprovementGoal>("correctness");
  const [attempts, setAttempts] = useState("3");
  const [minutes, setMinutes] = useState("30");
  const [sessionId, setSessionId] = useState("");
  const [candidate, setCandidate] = useState("");
  const [shown, setShown] = useState<ImprovementState | null>(null);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);
  const beginView = useLatestRequest();

  // The open workflow is the default target, again whenever another one opens.
  useEffect(() => setTargetWorkflow(workflowId ?? ""), [workflowId]);

  const maxAttempts = wholeNumberAtLeastOne(attempts);
  const maxMinutes = wholeNumberAtLeastOne(minutes);
  const canStart =
    !busy &&
    targetWorkflow.trim() !== "" &&
    baseline.trim() !== "" &&
    devBatch.trim() !== "" &&
    holdoutBatch.trim() !== "" &&
    maxAttempts !== null &&
    maxMinutes !== null;

  async function snapshot(into: "baseline" | "candidate") {
    if (workflowId === null) return;
    setLine(null);
    try {
      const id = await createRevision(workflowId);
      if (into === "baseline") setBaseline(id);
      else setCandidate(id);
      setLine({ tone: "status", text: `Saved immutable ${into} revision ${id}.` });
    } catch (error) {
      setLine({ tone: "error", text: studioFailureText(error, into === "baseline" ? IMPROVEMENT_TEXTS.baselineFailed : IMPROVEMENT_TEXTS.candidateFailed) });
    }
  }

  async function start() {
    if (!canStart) return;
    const current = beginView();
    setBusy(true);
    setLine(null);
    try {
      const state = await startImprovement({
        workflowId: targetWorkflow.trim(),
        baselineRevisionId: baseline.trim(),
        devBatchId: devBatch.trim(),
        holdoutBatchId: holdoutBatch.trim(),
        maxAttempts: maxAttempts!,
        maxDurationMs: maxMinutes! * MINUTE_MS,
        goal,
      });
      if (!current()) return;
      setShown(state);
      setSessionId(state.session.id);
      setLine({ tone: "status", text: IMPROVEMENT_TEXTS.started });
    } catch (error) {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, IMPROVEMENT_TEXTS.startFailed) });
    } finally {
      setBusy(false);
    }
  }

  /** Shows the session again; a failure says so, unless a newer view began meanwhile. */
  async function refetch(id: string, current: () => boolean): Promise<void> {
    try {
      const state = await fetchImprovement(id);
      if (current()) setShown(state);
    } catch (error) {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, IMPROVEMENT_TEXTS.loadFailed) });
    }
  }

  async function load() {
    const id = sessionId.trim();
    if (id === "") return;
    setLine(null);
    await refetch(id, beginView());
  }

  async function act(action: ImprovementAction) {
    if (shown === null) return;
    const id = shown.session.id;
    setBusy(true);
    setLine(null);
    let failure: string | null = null;
    try {
      await improvementAction(id, action, candidate.trim());
    } catch (error) {
      failure = studioFailureText(error, `Could not ${action} improvement session`);
    }
    // The session moved on, or may have: it is shown afresh either way.
    const current = beginView();
    await refetch(id, current);
    if (failure !== null && current()) setLine({ tone: "error", text: failure });
    setBusy(false);
  }

  return (
    <details className="studio-runs__section">
      <summary>Bounded improvement</summary>
      <p className="studio-runs__note">{IMPROVEMENT_TEXTS.intro}</p>
      <label className="field">
        <span className="field__label">Workflow ID</span>
        <input className="field__input" value={targetWorkflow} onChange={(event) => setTargetWorkflow(event.target.value)} />
      </label>
      <div className="studio-runs__row">
        <label className="field">
          <span className="field__label">Baseline revision ID</span>
          <input className="field__input" value={baseline} onChange={(event) => setBaseline(event.target.value)} />
        </label>
        <button type="button" className="button" disabled={workflowId === null} onClick={() => void snapshot("baseline")}>
          Use draft
        </button>
      </div>
      <label className="field">
        <span className="field__label">Development batch ID</span>
        <input className="field__input" value={devBatch} onChange={(event) => setDevBatch(event.target.value)} />
      </label>
      <label className="field">
        <span className="field__label">Held-out batch ID</span>
        <input className="field__input" value={holdoutBatch} onChange={(event) => setHoldoutBatch(event.target.value)} />
      </label>
      <label className="field">
        <span className="field__label">Improvement goal</span>
        <select className="field__input" value={goal} onChange={(event) => setGoal(event.target.value as ImprovementGoal)}>
          <option value="correctness">Correctness first</option>
          <option value="faster">Faster (preserve pass rate)</option>
        </select>
      </label>
      <div className="studio-runs__row">
        <label className="field">
          <span className="field__label">Attempts</span>
          <input className="field__input" type="number" min={1} step={1} inputMode="numeric" aria-invalid={maxAttempts === null} value={attempts} onChange={(event) => setAttempts(event.target.value)} />
        </label>
        <label className="field">
          <span className="field__label">Minutes</span>
          <input className="field__input" type="number" min={1} step={1} inputMode="numeric" aria-invalid={maxMinutes === null} value={minutes} onChange={(event) => setMinutes(event.target.value)} />
        </label>
      </div>
      <button type="button" className="button button--primary" disabled={!canStart} onClick={() => void start()}>
        Start bounded session
      </button>
      <div className="studio-runs__row">
        <input className="field__input" aria-label="Session ID" placeholder="Session ID" value={sessionId} onChange={(event) => setSessionId(event.target.value)} />
        <button type="button" className="button" disabled={sessionId.trim() === ""} onClick={() => void load()}>
          Load session
        </button>
      </div>
      {line !== null &&
        (line.tone === "error" ? (
          <Alert tone="error">{line.text}</Alert>
        ) : (
          <p className="studio-runs__status" role="status">
            {line.text}
          </p>
        ))}
      {shown !== null && (
        <SessionView
          state={shown}
          candidate={candidate}
          busy={busy}
          canSnapshot={workflowId !== null}
          onCandidate={setCandidate}
          onSnapshot={() => void snapshot("candidate")}
          onAction={(action) => void act(action)}
        />
      )}
    </details>
  );
}

function SessionView({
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
          {(outcome.goal ?? session.goal) === "faster" && ` · ${reportTime(outcome.baselineExecutionMs)} → ${reportTime(outcome.candidateExecutionMs)}`}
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
          <input className="field__input" aria-label="Candidate revision ID" placeholder="Candidate revision ID" value={candidate} onChange={(event) => onCandidate(event.target.value)} />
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
