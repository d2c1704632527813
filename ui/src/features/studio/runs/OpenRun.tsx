// The open run: its header, a pending review, the failure analysis, its steps and a step's diff.
import { memo, useState } from "react";
import type { ReviewDecision, RunDetail, RunStep } from "../../../api/studioRuns";
import { TextField } from "../../../components/Field";
import { VirtualRows } from "../../../components/VirtualRows";
import { DiffView } from "./DiffView";
import { FailureAnalysisView } from "./FailureAnalysisView";
import { clippedJson, expertInspection, runBadge, runHeaderFields, stepDuration } from "./runRules";
import type { RunSession, RunSessionState } from "./runSession";

export function OpenRun({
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
  // The note lives with the run, so it outlasts the review box between two reviews of one run.
  const [note, setNote] = useState("");
  const [diffNode, setDiffNode] = useState<string | null>(null);
  const { run, steps, pendingReview } = detail;

  async function decide(decision: ReviewDecision) {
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
        <PendingReview
          nodeId={pendingReview.nodeId}
          note={note}
          onNote={setNote}
          busy={busy === "review"}
          onDecide={(decision) => void decide(decision)}
        />
      )}
      <FailureAnalysisView detail={detail} />
      <VirtualRows
        ordered
        items={steps}
        label="Steps"
        className="studio-runs__steps"
        rowClassName="studio-runs__step"
        rowData={(step) => ({ "data-step-node-id": step.nodeId })}
        rowHeight={90}
        gap={6}
        scrollerClassName="virtual-rows__scroller--tall"
        rowKey={(step, index) => `${step.seq ?? index}:${step.nodeId}`}
        render={(step) => <StepRow step={step} onReviewDiff={setDiffNode} />}
      />
      {diffNode !== null && <DiffView key={diffNode} runId={run.id} nodeId={diffNode} onApplied={onWorkflowChanged} />}
    </div>
  );
}

function PendingReview({
  nodeId,
  note,
  onNote,
  busy,
  onDecide,
}: {
  nodeId: string;
  note: string;
  onNote: (note: string) => void;
  busy: boolean;
  onDecide: (decision: ReviewDecision) => void;
}) {
  return (
    <div className="studio-runs__review" role="group" aria-label="Pending review">
      <p>Waiting for a person: {nodeId} — nothing after it has run.</p>
      <TextField label="Optional note" value={note} onChange={(event) => onNote(event.target.value)} />
      <div className="studio-runs__row">
        <button type="button" className="button button--primary" disabled={busy} onClick={() => onDecide("approved")}>
          Approve and continue
        </button>
        <button type="button" className="button button--danger" disabled={busy} onClick={() => onDecide("rejected")}>
          Reject and stop
        </button>
      </div>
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
