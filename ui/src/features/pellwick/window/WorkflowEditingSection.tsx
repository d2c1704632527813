import { LoaderCircle, Sparkles, Workflow } from "lucide-react";
import { useState } from "react";
import type { PellwickWorkflowEditing } from "../integration";

export function WorkflowEditingSection({ workflow }: { workflow: PellwickWorkflowEditing }) {
  const [request, setRequest] = useState("");
  const blank = request.trim() === "";
  const propose = () => {
    if (blank || workflow.busy) return;
    void workflow.propose(request);
  };
  const edits = workflow.proposal?.command?.commands?.length ?? 0;
  const applied = workflow.appliedVersion;
  return (
    <section className="pellwick-workflow" aria-label="Edit workflow">
      <p className="pellwick-workflow__context">
        <Workflow size={14} aria-hidden="true" /> Edit workflow
        <span>
          {" "}
          {workflow.workflowName} · v{workflow.version}
          {workflow.selectedNodeLabel ? " · " + workflow.selectedNodeLabel : ""}
        </span>
      </p>
      <div className="pellwick-row">
        <textarea
          className="field__input"
          rows={2}
          aria-label="Describe a change to this workflow"
          placeholder="Describe a change to this workflow…"
          value={request}
          onChange={(event) => setRequest(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              propose();
            }
          }}
        />
        <button type="button" className="button button--primary" disabled={blank || workflow.busy} onClick={propose}>
          {workflow.busy ? (
            <>
              <LoaderCircle size={14} className="spin" aria-hidden="true" /> Preparing…
            </>
          ) : (
            "Propose"
          )}
        </button>
      </div>
      {workflow.error && (
        <p className="pellwick-notice pellwick-notice--error" role="alert">
          {workflow.error}
        </p>
      )}
      {workflow.proposal && (
        <div className="pellwick-workflow__proposal">
          <p>
            <Sparkles size={14} aria-hidden="true" /> Proposal ready
          </p>
          <p>{workflow.proposal.explanation || edits + " revision-checked edit" + (edits === 1 ? "" : "s")}</p>
          {workflow.proposalChanges && (
            <ul>
              {workflow.proposalChanges.summary.map((line, at) => (
                <li key={at}>{line}</li>
              ))}
            </ul>
          )}
          <div className="pellwick-row">
            <button type="button" className="button button--primary" onClick={() => void workflow.apply()}>
              Apply edits
            </button>
            <button type="button" className="button button--ghost" onClick={() => void workflow.discard()}>
              Discard
            </button>
          </div>
        </div>
      )}
      {applied !== undefined && applied !== null && (
        <div className="pellwick-workflow__applied">
          <p>Pellwick changes applied to draft v{applied}. Changed nodes are highlighted on the canvas.</p>
          <button type="button" className="button" disabled={!workflow.canUndoApplied} onClick={() => void workflow.undoApplied()}>
            Undo Pellwick edits
          </button>
          {!workflow.canUndoApplied && (
            <p className="pellwick-muted">The draft changed afterward; use Studio’s normal Undo history to reverse later edits.</p>
          )}
        </div>
      )}
    </section>
  );
}
