// The Studio's run, review and evaluation panels for the open workflow.
import { useEffect, useRef } from "react";
import type { WorkflowDraft } from "../model/types";
import { BoundedImprovement } from "./BoundedImprovement";
import { EvaluationBatches } from "./EvaluationBatches";
import { RunPanel } from "./RunPanel";
import { useRunSession } from "./useRunSession";
import "./studioRuns.css";

export interface StudioRunsPanelProps {
  /** The open workflow; null while none is open. */
  workflowId: string | null;
  /** Its draft (version and graph), or null until it has loaded. */
  workflow: WorkflowDraft | null;
  /** Each node's status in the open run, for the canvas outline; an empty map without a run. */
  onStepStatuses?: (statuses: ReadonlyMap<string, string>) => void;
  /** Called after a diff was applied, so the page can reload what it shows. */
  onWorkflowChanged?: () => void;
  /** The page's status line; without it the run panel shows its statuses (e.g. a reconnect) itself. */
  onStatus?: (text: string) => void;
}

export function StudioRunsPanel({ workflowId, workflow, onStepStatuses, onWorkflowChanged, onStatus }: StudioRunsPanelProps) {
  const { session, state } = useRunSession(workflowId);

  const statusesCallback = useRef(onStepStatuses);
  statusesCallback.current = onStepStatuses;
  useEffect(() => {
    if (workflowId === null) statusesCallback.current?.(new Map());
  }, [workflowId]);

  return (
    <div className="studio-runs">
      {workflowId !== null && (
        <RunPanel
          key={workflowId}
          session={session}
          state={state}
          workflow={workflow}
          onStepStatuses={onStepStatuses}
          onWorkflowChanged={onWorkflowChanged}
          onStatus={onStatus}
        />
      )}
      <EvaluationBatches onReviewRun={(runId) => void session?.load(runId)} />
      <BoundedImprovement workflowId={workflowId} />
    </div>
  );
}
