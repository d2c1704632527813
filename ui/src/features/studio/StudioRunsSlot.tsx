// Where the run panel, reviews, evaluation, improvement and Pellwick's proposals mount on
// the Studio page; the page hands it everything those panels need.
import type { Admission } from "../../api/workflows";
import { StudioProposals } from "./proposals";
import { StudioRunsPanel } from "./runs";
import type { EditOutcome, EditResult } from "./model/editor";
import type { EditCommand, WorkflowDraft, WorkflowNode } from "./model/types";

export interface StudioRunsSlotProps {
  workflowId: string;
  /** The list entry's name ("" when the list does not have it). */
  workflowName: string;
  /** The open draft: its version and graph. */
  draft: WorkflowDraft;
  /**
   * Raised by every accepted edit, undo and redo (not by a conflict reload): the moment an
   * applied-proposal mark is cleared.
   */
  acceptedEdits: number;
  /** The selected node, when a node (not a connection) is selected. */
  selectedNode: WorkflowNode | null;
  admission: Admission | null;
  /** Feeds the canvas's run-status outline: node id → step status ("passed", "failed", "running", …). */
  setStepStatuses: (statuses: Record<string, string>) => void;
  /** Marks nodes on the canvas (e.g. those an applied proposal changed); cleared by the next accepted edit. */
  setHighlights: (nodeIds: string[]) => void;
  /** Sends a command through the page's editing queue (newest version, dropped on a workflow switch). */
  submitEdit: (command: EditCommand) => Promise<EditOutcome>;
  /** Queues a command prepared for the draft at `baseVersion` and sends it at that version. */
  submitEditAt: (command: EditCommand, baseVersion: number) => Promise<EditResult>;
  /** Undoes the last edit as the page's "Undo" does (raises the redo count). */
  undo: () => Promise<EditOutcome>;
  /** The page's status line, e.g. "Reconnected to the last workflow run.". */
  setStatus: (text: string) => void;
  /** Reads the draft again after the server changed it (an applied diff). */
  reload: () => void;
}

export function StudioRunsSlot(props: StudioRunsSlotProps) {
  const { workflowId, draft, setStepStatuses, setStatus, reload } = props;
  return (
    <>
      <StudioRunsPanel
        workflowId={workflowId}
        workflow={draft}
        onStepStatuses={(statuses) => setStepStatuses(Object.fromEntries(statuses))}
        onStatus={setStatus}
        onWorkflowChanged={reload}
      />
      <StudioProposals
        key={workflowId}
        workflowId={workflowId}
        workflowName={props.workflowName}
        draft={draft}
        acceptedEdits={props.acceptedEdits}
        selectedNode={props.selectedNode}
        setHighlights={props.setHighlights}
        submitEditAt={props.submitEditAt}
        undo={props.undo}
        setStatus={setStatus}
        reload={reload}
      />
    </>
  );
}
