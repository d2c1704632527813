// The open workflow: the palette and walkthrough beside the canvas, the inspector and runs
// panel on the other side.
import { useCallback, type Dispatch } from "react";
import type { Admission, CatalogModel, ToolProfile } from "../../api/workflows";
import { WorkflowCanvas } from "./canvas/WorkflowCanvas";
import type { WorkflowEditor } from "./model/editor";
import type { WorkflowDraft } from "./model/types";
import { NodeInspector } from "./NodeInspector";
import { Palette } from "./Palette";
import { StudioRunsSlot } from "./StudioRunsSlot";
import type { Selection, ViewMode } from "./studioTypes";
import type { StudioEditing } from "./useStudioEditing";
import type { StudioView, StudioViewAction } from "./useStudioView";
import type { WalkthroughState } from "./useWalkthrough";
import { Walkthrough } from "./Walkthrough";

interface StudioWorkspaceProps {
  editor: WorkflowEditor;
  workflowId: string;
  workflowName: string;
  draft: WorkflowDraft;
  mode: ViewMode;
  view: StudioView;
  dispatch: Dispatch<StudioViewAction>;
  editing: StudioEditing;
  walkthrough: WalkthroughState;
  onSelect: (selection: Selection) => void;
  models: CatalogModel[];
  hardwareTier: string;
  toolProfiles: ToolProfile[] | null;
  admission: Admission | null;
}

export function StudioWorkspace({
  editor,
  workflowId,
  workflowName,
  draft,
  mode,
  view,
  dispatch,
  editing,
  walkthrough,
  onSelect,
  models,
  hardwareTier,
  toolProfiles,
  admission,
}: StudioWorkspaceProps) {
  const graph = draft.graph;
  const { selection } = view;
  const selectedNode = selection?.kind === "node" ? (graph.nodes.find((n) => n.id === selection.id) ?? null) : null;
  const setHighlights = useCallback((ids: string[]) => dispatch({ type: "highlight", ids }), [dispatch]);
  const showStepStatuses = useCallback((statuses: Record<string, string>) => dispatch({ type: "stepStatuses", statuses }), [dispatch]);
  const setStatus = useCallback((text: string) => editor.setStatus(text), [editor]);

  return (
    <div className="studio__workspace">
      <aside className="studio__side">
        <Palette onAdd={editing.addNode} disabled={false} />
        {mode === "guided" &&
          (walkthrough.dismissed ? (
            <button type="button" className="button" onClick={walkthrough.resume}>
              Resume guided walkthrough
            </button>
          ) : (
            <Walkthrough nodes={graph.nodes} step={walkthrough.step} onStep={walkthrough.setStep} onDismiss={walkthrough.dismiss} />
          ))}
      </aside>
      <WorkflowCanvas
        key={workflowId}
        graph={graph}
        mode={mode}
        selection={selection}
        pending={view.pending}
        collapsed={view.collapsed}
        stepStatuses={view.stepStatuses}
        highlights={view.highlights}
        onSelect={onSelect}
        onSocket={editing.onSocket}
        onMove={editing.move}
        onToggleCollapse={editing.toggleCollapse}
      />
      <aside className="studio__panel">
        <NodeInspector
          graph={graph}
          selection={selection}
          mode={mode}
          models={models}
          hardwareTier={hardwareTier}
          toolProfiles={toolProfiles}
          onCommand={editing.submit}
          onDuplicate={editing.duplicate}
          onPutInGroup={editing.group}
          onTakeOut={editing.takeOut}
          onDelete={editing.deleteSelection}
        />
        <StudioRunsSlot
          workflowId={workflowId}
          workflowName={workflowName}
          draft={draft}
          acceptedEdits={view.acceptedEdits}
          selectedNode={selectedNode}
          admission={admission}
          setStepStatuses={showStepStatuses}
          setHighlights={setHighlights}
          submitEdit={editing.submit}
          submitEditAt={editing.submitAt}
          undo={editing.undo}
          setStatus={setStatus}
          reload={() => void editor.reload()}
        />
      </aside>
    </div>
  );
}
