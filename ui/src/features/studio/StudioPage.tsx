// The Studio: the workflow editor. The page loads the workflows, the model catalogue and the
// admission state, opens the first workflow, and edits its draft through the editing queue.
// Its sections are files of their own; their state lives in the hooks beside them.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { Busy } from "../../components/Busy";
import { WorkflowEditor } from "./model/editor";
import { ProjectDialog } from "./ProjectDialog";
import { StudioEmpty } from "./StudioEmpty";
import { StudioHeader } from "./StudioHeader";
import { StudioNotices } from "./StudioNotices";
import { StudioToolbar } from "./StudioToolbar";
import { StudioWorkspace } from "./StudioWorkspace";
import type { Selection, ViewMode } from "./studioTypes";
import { useStudioConnection } from "./useStudioConnection";
import { useStudioEditing } from "./useStudioEditing";
import { liveSelection, useStudioView } from "./useStudioView";
import { useWalkthrough } from "./useWalkthrough";
import { useWorkflowActions } from "./useWorkflowActions";
import "./studio.css";

export default function StudioPage() {
  const [view, dispatch] = useStudioView();
  const editor = useMemo(() => new WorkflowEditor({ onChanged: () => dispatch({ type: "edited" }) }), [dispatch]);
  const state = useSyncExternalStore(editor.subscribe, editor.getState);
  const { workflowId, draft } = state;
  const graph = draft?.graph;
  const selection = liveSelection(view.selection, graph);
  const [mode, setMode] = useState<ViewMode>("builder");
  const walkthrough = useWalkthrough();

  useEffect(() => () => editor.close(), [editor]);

  const openWorkflow = useCallback(
    async (id: string) => {
      dispatch({ type: "opened" });
      return editor.open(id);
    },
    [editor, dispatch],
  );

  const studio = useStudioConnection(editor, openWorkflow);
  const select = useCallback((next: Selection) => dispatch({ type: "select", selection: next }), [dispatch]);
  const actions = useWorkflowActions({ editor, openWorkflow, reloadList: studio.reloadList, select });
  const editing = useStudioEditing({
    editor,
    graph,
    selection,
    pending: view.pending,
    dispatch,
    select,
    dialogOpen: actions.dialog !== null,
  });
  const connected = studio.connection === "connected";

  const startPractice = () => {
    walkthrough.restart();
    setMode("guided");
    void actions.newFromTemplate();
  };

  return (
    <div className="studio">
      <StudioHeader
        workflowId={workflowId}
        workflows={studio.workflows}
        onOpen={(id) => void openWorkflow(id)}
        name={actions.name}
        onName={actions.setName}
        canCreate={!actions.busy && connected}
        onNewBlank={() => void actions.newBlank()}
        onNewFromTemplate={() => void actions.newFromTemplate()}
        onUseProject={studio.workflows.length > 0 || draft !== null ? actions.openProjectDialog : null}
      />
      <StudioToolbar
        canUndo={editor.canUndo}
        canRedo={editor.canRedo}
        hasSelection={selection !== null}
        draftVersion={draft?.version ?? null}
        busy={actions.busy}
        connected={connected}
        onUndo={() => void editing.undo()}
        onRedo={() => void editing.redo()}
        onDelete={editing.deleteSelection}
        onTidy={editing.tidy}
        onPublish={() => void actions.publish(workflowId)}
        onExport={() => void actions.exportBundle(workflowId)}
        onImport={(event) => void actions.importBundle(event)}
        mode={mode}
        onMode={setMode}
      />
      <StudioNotices
        admission={studio.admission}
        error={state.error}
        status={state.status}
        onRetry={studio.connection === "disconnected" ? () => void studio.start() : null}
      />

      {studio.connection === "connecting" ? (
        <Busy label="Loading Studio…" />
      ) : draft !== null && workflowId !== null ? (
        <StudioWorkspace
          editor={editor}
          workflowId={workflowId}
          workflowName={studio.workflows.find((w) => w.id === workflowId)?.name ?? ""}
          draft={draft}
          mode={mode}
          view={{ ...view, selection }}
          dispatch={dispatch}
          editing={editing}
          walkthrough={walkthrough}
          onSelect={select}
          models={studio.catalog.models}
          hardwareTier={studio.catalog.hardwareTier}
          toolProfiles={studio.toolProfiles}
          admission={studio.admission}
        />
      ) : connected ? (
        <StudioEmpty
          hasWorkflows={studio.workflows.length > 0}
          busy={actions.busy}
          onPractice={startPractice}
          onUseProject={actions.openProjectDialog}
        />
      ) : null}

      {actions.dialog !== null && (
        <ProjectDialog
          busy={actions.dialog.busy}
          error={actions.dialog.error}
          onCreate={actions.createForProject}
          onClose={actions.closeProjectDialog}
          onError={actions.showProjectError}
        />
      )}
    </div>
  );
}
