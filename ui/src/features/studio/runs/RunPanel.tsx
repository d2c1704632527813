// The run panel of one open workflow: inputs, start, load, the open run with its header,
// review, failure analysis, steps and diffs.
import { memo, useEffect, useId, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import type { RunDetail, RunStep } from "../../../api/studioRuns";
import { Alert } from "../../../components/Alert";
import { VirtualRows } from "../../../components/VirtualRows";
import type { WorkflowDraft } from "../model/types";
import { buildInitialInputs, hasTaskInputs } from "./runInputs";
import { clippedJson, expertInspection, runBadge, runHeaderFields, stepDuration, stepStatuses } from "./runRules";
import { RunSession, type RunSessionState } from "./runSession";
import { FailureAnalysisView } from "./FailureAnalysisView";
import { DiffView } from "./DiffView";
import { PANEL_TEXTS } from "./panelTexts";

export { PANEL_TEXTS } from "./panelTexts";

const idle: RunSessionState = { detail: null, busy: null, error: "", status: "" };
const noSubscription = () => () => {};

/** The session of the open workflow: made when it opens, disposed when it closes or the panel goes. */
export function useRunSession(workflowId: string | null): { session: RunSession | null; state: RunSessionState } {
  const [session, setSession] = useState<RunSession | null>(null);
  useEffect(() => {
    if (workflowId === null) {
      setSession(null);
      return;
    }
    const created = new RunSession(workflowId);
    setSession(created);
    void created.reconnect();
    return () => created.dispose();
  }, [workflowId]);
  const live = session !== null && session.workflowId === workflowId && !session.isDisposed ? session : null;
  const state = useSyncExternalStore(live?.subscribe ?? noSubscription, live?.getState ?? (() => idle));
  return { session: live, state };
}

export interface RunPanelProps {
  session: RunSession | null;
  state: RunSessionState;
  workflow: WorkflowDraft | null;
  onStepStatuses?: (statuses: ReadonlyMap<string, string>) => void;
  onWorkflowChanged?: () => void;
  onStatus?: (text: string) => void;
}

/** Keyed by the open workflow, so its fields start afresh with each one. */
export function RunPanel({ session, state, workflow, onStepStatuses, onWorkflowChanged, onStatus }: RunPanelProps) {
  const [taskText, setTaskText] = useState("");
  const [additional, setAdditional] = useState("");
  const [editorOpen, setEditorOpen] = useState(false);
  const [stepMode, setStepMode] = useState(false);
  const [validation, setValidation] = useState("");
  const [runIdText, setRunIdText] = useState("");
  const editorId = useId();
  const editorToggle = useRef<HTMLButtonElement>(null);

  const detail = state.detail;
  const nodes = workflow?.graph.nodes ?? [];

  const statusesCallback = useRef(onStepStatuses);
  statusesCallback.current = onStepStatuses;
  useEffect(() => {
    statusesCallback.current?.(stepStatuses(detail));
  }, [detail]);

  const statusCallback = useRef(onStatus);
  statusCallback.current = onStatus;
  useEffect(() => {
    if (state.status !== "") statusCallback.current?.(state.status);
  }, [state.status]);

  function run() {
    if (session === null) return;
    const built = buildInitialInputs(nodes, taskText, additional);
    if ("error" in built) {
      setValidation(built.error);
      return;
    }
    setValidation("");
    void session.start(built.inputs, stepMode);
  }

  function load() {
    const runId = runIdText.trim();
    if (session === null || runId === "") return;
    setValidation("");
    void session.load(runId);
  }

  // Focus returns to the toggle, so closing the editor never leaves it nowhere.
  function closeEditor() {
    setEditorOpen(false);
    editorToggle.current?.focus();
  }

  function closeOnEscape(event: KeyboardEvent) {
    if (event.key === "Escape") {
      event.stopPropagation();
      closeEditor();
    }
  }

  const starting = state.busy === "start";
  const error = validation !== "" ? validation : state.error;

  return (
    <section className="studio-runs__panel" aria-label="Run panel">
      <h2 className="studio-runs__title">Run</h2>
      {hasTaskInputs(nodes) && (
        <label className="field">
          <span className="field__label">What should this workflow do?</span>
          <textarea className="field__input" rows={3} value={taskText} onChange={(event) => setTaskText(event.target.value)} />
        </label>
      )}
      <div className="studio-runs__row">
        <button
          ref={editorToggle}
          type="button"
          className="button"
          aria-expanded={editorOpen}
          aria-controls={editorId}
          onClick={() => setEditorOpen((open) => !open)}
        >
          Additional inputs
        </button>
        <label className="check">
          <input type="checkbox" checked={stepMode} onChange={(event) => setStepMode(event.target.checked)} />
          Step through components
        </label>
      </div>
      {editorOpen && (
        <div id={editorId} className="studio-runs__editor" role="group" aria-label="Inputs by node ID" onKeyDown={closeOnEscape}>
          <h3 className="studio-runs__subtitle">Inputs by node ID</h3>
          <p className="studio-runs__note">Supply or override inputs for specific components and containers.</p>
          <textarea
            className="field__input studio-runs__code"
            aria-label="Inputs by node ID"
            rows={6}
            placeholder={PANEL_TEXTS.inputsPlaceholder}
            value={additional}
            onChange={(event) => setAdditional(event.target.value)}
          />
          <button type="button" className="button" onClick={closeEditor}>
            Close
          </button>
        </div>
      )}
      <div className="studio-runs__row">
        <button type="button" className="button button--primary" disabled={session === null || workflow === null || starting} onClick={run}>
          {starting ? "Running…" : "Run this workflow"}
        </button>
      </div>
      <p className="studio-runs__note">{starting ? PANEL_TEXTS.runningNote : PANEL_TEXTS.frozenNote}</p>
      <div className="studio-runs__row">
        <input
          className="field__input"
          aria-label="Run ID"
          placeholder="Run ID…"
          value={runIdText}
          onChange={(event) => setRunIdText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") load();
          }}
        />
        <button
          type="button"
          className="button"
          disabled={session === null || runIdText.trim() === "" || state.busy === "load"}
          onClick={load}
        >
          Load run
        </button>
      </div>
      {error !== "" && <Alert tone="error">{error}</Alert>}
      {state.status !== "" && onStatus === undefined && (
        <p className="studio-runs__status" role="status">
          {state.status}
        </p>
      )}
      {detail === null ? (
        <p className="studio-runs__empty">{PANEL_TEXTS.noRun}</p>
      ) : (
        <OpenRun key={detail.run.id} detail={detail} session={session} busy={state.busy} onWorkflowChanged={onWorkflowChanged} />
      )}
    </section>
  );
}

function OpenRun({
  detail,
  session,
  busy,
  onWorkflowChanged,
}: {
  detail: RunDetail;
  session: RunSession | null;
  busy: RunSessionState["busy"];
  onWorkflowChanged: (() => void) | undefined;
}) {
  const [note, setNote] = useState("");
  const [diffNode, setDiffNode] = useState<string | null>(null);
  const { run, steps, pendingReview } = detail;

  async function decide(decision: "approved" | "rejected") {
    if (session === null) return;
    if (await session.review(decision, note.trim())) setNote("");
  }

  return (
    <div className="studio-runs__run">
      <header className="studio-runs__header" aria-label="Open run">
        <span className="studio-runs__id">run {run.id}</span>
        <span className={"studio-runs__badge studio-runs__badge--" + runBadge(run)}>{runBadge(run)}</span>
        {runHeaderFields(run).map((field) => (
          <span key={field} className="studio-runs__fact">
            {field}
          </span>
        ))}
        {run.status === "running" && (
          <button
            type="button"
            className="button button--danger"
            disabled={session === null || busy === "cancel"}
            onClick={() => void session?.cancel()}
          >
            Cancel run
          </button>
        )}
      </header>
      {pendingReview !== null && (
        <div className="studio-runs__review" role="group" aria-label="Pending review">
          <p>Waiting for a person: {pendingReview.nodeId} — nothing after it has run.</p>
          <label className="field">
            <span className="field__label">Optional note</span>
            <input className="field__input" value={note} onChange={(event) => setNote(event.target.value)} />
          </label>
          <div className="studio-runs__row">
            <button type="button" className="button button--primary" disabled={busy === "review"} onClick={() => void decide("approved")}>
              Approve and continue
            </button>
            <button type="button" className="button button--danger" disabled={busy === "review"} onClick={() => void decide("rejected")}>
              Reject and stop
            </button>
          </div>
        </div>
      )}
      <FailureAnalysisView detail={detail} />
      <VirtualRows
        ordered
        count={steps.length}
        label="Steps"
        className="studio-runs__steps"
        rowClassName="studio-runs__step"
        rowData={(index) => ({ "data-step-node-id": steps[index]!.nodeId })}
        rowHeight={90}
        gap={6}
        scrollerClassName="virtual-rows__scroller--tall"
        rowKey={(index) => `${steps[index]!.seq ?? index}:${steps[index]!.nodeId}`}
        render={(index) => <StepRow step={steps[index]!} onReviewDiff={setDiffNode} />}
      />
      {diffNode !== null && <DiffView key={diffNode} runId={run.id} nodeId={diffNode} onApplied={onWorkflowChanged} />}
    </div>
  );
}

// Memoised on its step: a poll that brings the same step leaves its row alone.
const StepRow = memo(function StepRow({ step, onReviewDiff }: { step: RunStep; onReviewDiff: (nodeId: string) => void }) {
  const inspection = expertInspection(step);
  return (
    <>
      <div className="studio-runs__step-head">
        <span className={"studio-runs__badge studio-runs__badge--" + step.status}>{step.status}</span>
        <span className="studio-runs__node">{step.nodeId}</span>
        <span className="studio-runs__type">{step.componentType ?? ""}</span>
        <span className="studio-runs__duration">{stepDuration(step)}</span>
      </div>
      <code className="studio-runs__json">in {clippedJson(step.input)}</code>
      <code className="studio-runs__json">out {clippedJson(step.output)}</code>
      {inspection !== null && (
        <div className="studio-runs__inspection">
          <strong>{inspection.heading}</strong>
          {inspection.lines.map((line, index) => (
            <div key={index}>{line}</div>
          ))}
        </div>
      )}
      {step.error !== undefined && <p className="studio-runs__step-error">{step.error}</p>}
      {step.outputReading.diff && (
        <button type="button" className="button button--link" onClick={() => onReviewDiff(step.nodeId)}>
          Review the diff from {step.nodeId}
        </button>
      )}
    </>
  );
});
