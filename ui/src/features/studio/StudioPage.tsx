// The Studio: the workflow editor. The page loads the workflows, the model catalogue and the
// admission state, opens the first workflow, and edits its draft through the editing queue.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ChangeEvent } from "react";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { Tabs } from "../../components/Tabs";
import {
  createFromCodingTemplate,
  createWorkflow,
  exportWorkflow,
  fetchAdmission,
  fetchModelCatalog,
  fetchToolProfiles,
  importWorkflow,
  listWorkflows,
  publishWorkflow,
  studioFailureText,
  type Admission,
  type CatalogModel,
  type ToolProfile,
} from "../../api/workflows";
import type { WorkflowListEntry } from "../../api/workflowTypes";
import { saveTextFile } from "../../lib/download";
import { WorkflowCanvas } from "./canvas/WorkflowCanvas";
import { WorkflowEditor, type EditOutcome } from "./model/editor";
import {
  ALREADY_TIDY,
  addComponent,
  deleteNode,
  duplicateComponent,
  nudge,
  putInGroup,
  takeOutOfContainer,
  tidyUp,
} from "./model/edits";
import { exportFileContents, exportFileName } from "./model/exportFile";
import { studioShortcut } from "./model/keyboard";
import { clickSocket, type SocketRef } from "./model/sockets";
import type { EditCommand, WorkflowGraph } from "./model/types";
import { NodeInspector } from "./NodeInspector";
import { Palette } from "./Palette";
import { ProjectDialog } from "./ProjectDialog";
import { StudioRunsSlot } from "./StudioRunsSlot";
import { VIEW_MODES, type Selection, type ViewMode } from "./studioTypes";
import { WALKTHROUGH_DISMISSED_KEY, Walkthrough } from "./Walkthrough";
import "./studio.css";

type Connection = "connecting" | "connected" | "disconnected";

const EMPTY_SET: ReadonlySet<string> = new Set();
const NO_STATUSES: Readonly<Record<string, string>> = {};

function readDismissed(): boolean {
  try {
    return window.localStorage.getItem(WALKTHROUGH_DISMISSED_KEY) === "true";
  } catch {
    return false;
  }
}

function writeDismissed(dismissed: boolean) {
  try {
    if (dismissed) window.localStorage.setItem(WALKTHROUGH_DISMISSED_KEY, "true");
    else window.localStorage.removeItem(WALKTHROUGH_DISMISSED_KEY);
  } catch {
    // Storage refused: the walkthrough simply shows again next time.
  }
}

function isJsonFile(file: File): boolean {
  return file.name.toLowerCase().endsWith(".json") || file.type === "application/json";
}

/** Whether two step-status records say the same, so a poll that changes nothing draws nothing again. */
function sameStatuses(a: Readonly<Record<string, string>>, b: Readonly<Record<string, string>>): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

/** The selection as it stands in this graph: a node or connection that is gone selects nothing. */
function liveSelection(selection: Selection, graph: WorkflowGraph | undefined): Selection {
  if (selection === null || graph === undefined) return null;
  const found = selection.kind === "node" ? graph.nodes.some((n) => n.id === selection.id) : graph.edges.some((e) => e.id === selection.id);
  return found ? selection : null;
}

export default function StudioPage() {
  const [highlights, setHighlightSet] = useState<ReadonlySet<string>>(EMPTY_SET);
  const [acceptedEdits, setAcceptedEdits] = useState(0);
  const editor = useMemo(
    () =>
      new WorkflowEditor({
        onChanged: () => {
          setHighlightSet(EMPTY_SET);
          setAcceptedEdits((n) => n + 1);
        },
      }),
    [],
  );
  const state = useSyncExternalStore(editor.subscribe, editor.getState);
  const { workflowId, draft } = state;
  const graph = draft?.graph;

  const [connection, setConnection] = useState<Connection>("connecting");
  const [workflows, setWorkflows] = useState<WorkflowListEntry[]>([]);
  const [models, setModels] = useState<CatalogModel[]>([]);
  const [hardwareTier, setHardwareTier] = useState("unknown");
  const [admission, setAdmission] = useState<Admission | null>(null);
  const [toolProfiles, setToolProfiles] = useState<ToolProfile[] | null>(null);
  const [selectionState, setSelection] = useState<Selection>(null);
  const selection = liveSelection(selectionState, graph);
  const [pending, setPending] = useState<SocketRef | null>(null);
  const [mode, setMode] = useState<ViewMode>("builder");
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(EMPTY_SET);
  const [stepStatuses, setStepStatuses] = useState<Readonly<Record<string, string>>>(NO_STATUSES);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ busy: boolean; error: string } | null>(null);
  const [dismissed, setDismissed] = useState(readDismissed);
  const [walkStep, setWalkStep] = useState(0);
  const importInput = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const startRun = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      editor.close();
    };
  }, [editor]);

  const openWorkflow = useCallback(
    async (id: string) => {
      setSelection(null);
      setPending(null);
      setCollapsed(EMPTY_SET);
      setHighlightSet(EMPTY_SET);
      setStepStatuses(NO_STATUSES);
      return editor.open(id);
    },
    [editor],
  );

  const start = useCallback(async () => {
    const run = ++startRun.current;
    setConnection("connecting");
    editor.setError("");
    const [list, catalog, admitted] = await Promise.all([
      listWorkflows().then(
        (entries) => ({ ok: true as const, entries }),
        (error: unknown) => ({ ok: false as const, error }),
      ),
      fetchModelCatalog().catch(() => ({ models: [], hardwareTier: "unknown" })),
      fetchAdmission().catch(() => null),
    ]);
    if (!mounted.current || run !== startRun.current) return;
    setModels(catalog.models);
    setHardwareTier(catalog.hardwareTier);
    setAdmission(admitted);
    if (!list.ok) {
      setConnection("disconnected");
      editor.setError(studioFailureText(list.error, "Could not load Studio"));
      return;
    }
    setWorkflows(list.entries);
    const first = list.entries[0];
    if (first !== undefined) await openWorkflow(first.id);
    if (mounted.current && run === startRun.current) setConnection("connected");
  }, [editor, openWorkflow]);

  useEffect(() => {
    void start();
    fetchToolProfiles()
      .then((profiles) => mounted.current && setToolProfiles(profiles))
      .catch(() => undefined);
  }, [start]);

  /** Reloads the list; on failure the new entry is kept in the old one so it stays choosable. */
  const reloadList = async (added?: WorkflowListEntry): Promise<boolean> => {
    try {
      const entries = await listWorkflows();
      if (mounted.current) setWorkflows(entries);
      return true;
    } catch {
      if (mounted.current && added !== undefined) setWorkflows((old) => (old.some((w) => w.id === added.id) ? old : [...old, added]));
      editor.setError("Could not list workflows");
      return false;
    }
  };

  const submit = useCallback((command: EditCommand): Promise<EditOutcome> => editor.submit(command), [editor]);
  const submitAt = useCallback((command: EditCommand, baseVersion: number) => editor.submitAt(command, baseVersion), [editor]);

  // --- editing operations ------------------------------------------------------------

  const deleteSelection = () => {
    if (graph === undefined || selection === null) return;
    void submit(selection.kind === "edge" ? { type: "removeEdge", edgeId: selection.id } : deleteNode(graph, selection.id));
    setSelection(null);
  };

  const addNode = (type: string) => {
    if (graph === undefined) return;
    const { command, nodeId } = addComponent(graph, type, selection?.kind === "node" ? selection.id : undefined);
    void submit(command);
    setSelection({ kind: "node", id: nodeId });
  };

  const duplicate = (nodeId: string) => {
    if (graph === undefined) return;
    const copy = duplicateComponent(graph, nodeId);
    if (copy === null) return;
    void submit(copy.command);
    setSelection({ kind: "node", id: copy.nodeId });
  };

  const group = (nodeId: string) => {
    if (graph === undefined) return;
    const grouped = putInGroup(graph, nodeId);
    if (grouped !== null) void submit(grouped.command);
  };

  const tidy = () => {
    if (graph === undefined) return;
    const command = tidyUp(graph);
    if (command === null) editor.setStatus(ALREADY_TIDY);
    else void submit(command);
  };

  const undo = useCallback(() => editor.undo(), [editor]);
  const redo = useCallback(() => editor.redo(), [editor]);

  const onSocket = (socket: SocketRef) => {
    if (graph === undefined) return;
    const click = clickSocket(graph, pending, socket);
    if (click.kind === "pending") {
      setPending(click.socket);
      editor.setStatus("");
      return;
    }
    setPending(null);
    if (click.kind === "refused") editor.setStatus(click.reason);
    if (click.kind === "connect") void submit({ type: "addEdge", edge: click.edge });
  };

  const toggleCollapse = useCallback((nodeId: string) => {
    setCollapsed((old) => {
      const next = new Set(old);
      if (!next.delete(nodeId)) next.add(nodeId);
      return next;
    });
  }, []);

  const move = useCallback((nodeId: string, layout: { x: number; y: number }) => submit({ type: "moveNode", nodeId, layout }), [submit]);

  // Shortcuts act on the page, never while the user types in a field or a dialog is open.
  const shortcutState = useRef({ graph, selection, dialogOpen: dialog !== null, deleteSelection, undo, redo });
  shortcutState.current = { graph, selection, dialogOpen: dialog !== null, deleteSelection, undo, redo };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const current = shortcutState.current;
      if (current.dialogOpen || event.defaultPrevented) return;
      const shortcut = studioShortcut(event);
      if (shortcut === null) return;
      switch (shortcut.kind) {
        case "clear":
          setPending(null);
          setSelection(null);
          return;
        case "delete":
          if (current.selection === null) return;
          event.preventDefault();
          current.deleteSelection();
          return;
        case "undo":
          event.preventDefault();
          void current.undo();
          return;
        case "redo":
          event.preventDefault();
          void current.redo();
          return;
        case "nudge": {
          if (current.graph === undefined || current.selection?.kind !== "node") return;
          event.preventDefault();
          const command = nudge(current.graph, current.selection.id, shortcut.dx, shortcut.dy);
          if (command !== null) void editor.submit(command);
        }
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [editor]);

  // --- workflow operations -----------------------------------------------------------

  /** Runs one page operation: clears the error line first, shows the failure text after. */
  const operate = async (label: string, fallback: string, work: () => Promise<void>) => {
    setBusy(label);
    editor.setError("");
    try {
      await work();
    } catch (error) {
      if (mounted.current) editor.setError(studioFailureText(error, fallback));
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  // Opened first, so a failed list reload leaves its text on the error line.
  const openNew = async (entry: WorkflowListEntry) => {
    setName("");
    await openWorkflow(entry.id);
    await reloadList(entry);
  };

  const newBlank = () =>
    operate("create", "Could not create the workflow", async () => {
      const entry = await createWorkflow(name.trim() || "Untitled workflow");
      await openNew(entry);
    });

  const newFromTemplate = () =>
    operate("create", "Could not create the workflow", async () => {
      const { workflow } = await createFromCodingTemplate(name.trim() || "Coding workflow");
      await openNew(workflow);
    });

  const startPractice = () => {
    writeDismissed(false);
    setDismissed(false);
    setWalkStep(0);
    setMode("guided");
    void newFromTemplate();
  };

  const createProjectWorkflow = async (workspacePath: string) => {
    setDialog({ busy: true, error: "" });
    try {
      const { workflow, draft: created } = await createFromCodingTemplate(name.trim() || "Coding workflow for my project", workspacePath);
      if (created === null) throw new Error("the reply lacks the draft");
      if (!created.graph.nodes.some((node) => node.id === "agent" && node.componentType === "agent")) {
        if (mounted.current) setDialog({ busy: false, error: "The coding template did not contain its expected agent node." });
        return;
      }
      if (!mounted.current) return;
      setName("");
      setDialog(null);
      if (await openWorkflow(workflow.id)) {
        setSelection({ kind: "node", id: "agent" });
        editor.setStatus(
          "Project workflow ready. Assign an enabled model in the agent inspector; runs use an isolated copy and leave the selected project unchanged.",
        );
      }
      await reloadList(workflow);
    } catch (error) {
      if (mounted.current) setDialog({ busy: false, error: studioFailureText(error, "Could not create a project workflow") });
    }
  };

  const publish = () =>
    operate("publish", "Could not publish", async () => {
      if (workflowId === null) return;
      const { publicationNumber, warnings } = await publishWorkflow(workflowId);
      if (editor.getState().workflowId !== workflowId) return;
      let text = `Published as version ${publicationNumber}. Lumvale apps can invoke this version now; later draft edits will not change it.`;
      if (warnings.length > 0) text += " Worth a look: " + warnings.join(" ");
      editor.setStatus(text);
    });

  const exportBundle = () =>
    operate("export", "Could not export workflow", async () => {
      if (workflowId === null) return;
      const { bundle, workflowName } = await exportWorkflow(workflowId);
      saveTextFile(exportFileName(workflowName), exportFileContents(bundle));
      if (editor.getState().workflowId === workflowId) editor.setStatus("Workflow bundle exported. Script trust and grants are not carried into the file.");
    });

  const importBundle = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (file === undefined) return;
    await operate("import", "Could not import workflow bundle", async () => {
      try {
        if (!isJsonFile(file)) throw new Error("not a JSON file");
        const bundle: unknown = JSON.parse(await file.text());
        const imported = await importWorkflow(bundle);
        if (await openWorkflow(imported.id)) editor.setStatus(`Imported “${imported.name}” as a new workflow. Review script trust before running.`);
        await reloadList(imported);
      } finally {
        input.value = "";
      }
    });
  };

  // --- the page ----------------------------------------------------------------------

  const modeInfo = VIEW_MODES.find((m) => m.mode === mode)!;
  const entry = workflows.find((w) => w.id === workflowId);
  const selectable = workflowId !== null && entry === undefined ? [...workflows, { id: workflowId, name: workflowId }] : workflows;
  const selectedNode = selection?.kind === "node" && graph !== undefined ? (graph.nodes.find((n) => n.id === selection.id) ?? null) : null;
  const showWalkthrough = mode === "guided" && draft !== null;
  const setHighlights = useCallback((ids: string[]) => setHighlightSet(new Set(ids)), []);
  const showStepStatuses = useCallback(
    (statuses: Record<string, string>) => setStepStatuses((old) => (sameStatuses(old, statuses) ? old : statuses)),
    [],
  );
  const setStatus = useCallback((text: string) => editor.setStatus(text), [editor]);

  return (
    <div className="studio">
      <header className="studio__header">
        <h1 className="page__title">Studio</h1>
        <label className="studio__inline-field">
          <span className="field__label">Workflow</span>
          <select
            className="field__input"
            value={workflowId ?? ""}
            disabled={selectable.length === 0}
            onChange={(event) => {
              if (event.target.value !== "") void openWorkflow(event.target.value);
            }}
          >
            {selectable.length === 0 && <option value="">No workflows yet</option>}
            {workflowId === null && selectable.length > 0 && <option value="">Choose a workflow</option>}
            {selectable.map((w) => (
              <option key={w.id} value={w.id}>
                {w.name}
              </option>
            ))}
          </select>
        </label>
        <label className="studio__inline-field">
          <span className="field__label">New workflow name</span>
          <input className="field__input" value={name} onChange={(event) => setName(event.target.value)} />
        </label>
        <button type="button" className="button" disabled={busy !== null || connection !== "connected"} onClick={() => void newBlank()}>
          New blank
        </button>
        <button type="button" className="button" disabled={busy !== null || connection !== "connected"} onClick={() => void newFromTemplate()}>
          New from coding template
        </button>
        {(workflows.length > 0 || draft !== null) && (
          <button type="button" className="button" onClick={() => setDialog({ busy: false, error: "" })}>
            Use my project
          </button>
        )}
      </header>

      <div className="studio__toolbar">
        <div className="studio__editing" role="group" aria-label="Editing">
          <button type="button" className="button" disabled={!editor.canUndo} onClick={() => void undo()}>
            Undo
          </button>
          <button type="button" className="button" disabled={!editor.canRedo} onClick={() => void redo()}>
            Redo
          </button>
          <button type="button" className="button" disabled={selection === null} onClick={deleteSelection}>
            Delete
          </button>
          <button type="button" className="button" disabled={draft === null} onClick={tidy}>
            Tidy up
          </button>
          <button type="button" className="button" disabled={draft === null || busy !== null} onClick={() => void publish()}>
            Publish
          </button>
          <button type="button" className="button" disabled={draft === null || busy !== null} onClick={() => void exportBundle()}>
            Export
          </button>
          <button type="button" className="button" disabled={busy !== null || connection !== "connected"} onClick={() => importInput.current?.click()}>
            Import
          </button>
          <input
            ref={importInput}
            type="file"
            accept=".json,application/json"
            className="studio__file"
            aria-label="Workflow bundle file"
            tabIndex={-1}
            onChange={(event) => void importBundle(event)}
          />
        </div>
        <div className="studio__modes">
          <Tabs
            label="Level of detail"
            value={mode}
            onChange={setMode}
            options={VIEW_MODES.map((m) => ({ value: m.mode, label: m.label }))}
          />
          <span className="studio__note">{modeInfo.description}</span>
          {draft !== null && <span className="studio__version">draft v{draft.version}</span>}
        </div>
      </div>

      {admission?.state === "draining" && (
        <Alert tone="warning" className="studio__admission">
          <p>Workflow service is draining; new runs are disabled.</p>
          {admission.pendingReviewCount > 0 && <p>{admission.pendingReviewCount} paused review(s) remain available to resolve.</p>}
          {admission.reason !== "" && <p>{admission.reason}</p>}
        </Alert>
      )}
      {state.error !== "" && (
        <Alert tone="error" className="studio__error">
          {state.error}
          {connection === "disconnected" && (
            <button type="button" className="button studio__retry" onClick={() => void start()}>
              Retry connection
            </button>
          )}
        </Alert>
      )}
      {state.status !== "" && (
        <p className="studio__status" role="status">
          {state.status}
        </p>
      )}

      {connection === "connecting" ? (
        <Busy label="Loading Studio…" />
      ) : draft !== null && graph !== undefined && workflowId !== null ? (
        <div className="studio__workspace">
          <aside className="studio__side">
            <Palette onAdd={addNode} disabled={false} />
            {showWalkthrough &&
              (dismissed ? (
                <button
                  type="button"
                  className="button"
                  onClick={() => {
                    writeDismissed(false);
                    setDismissed(false);
                  }}
                >
                  Resume guided walkthrough
                </button>
              ) : (
                <Walkthrough
                  nodes={graph.nodes}
                  step={walkStep}
                  onStep={setWalkStep}
                  onDismiss={() => {
                    writeDismissed(true);
                    setDismissed(true);
                  }}
                />
              ))}
          </aside>
          <WorkflowCanvas
            key={workflowId}
            graph={graph}
            mode={mode}
            selection={selection}
            pending={pending}
            collapsed={collapsed}
            stepStatuses={stepStatuses}
            highlights={highlights}
            onSelect={setSelection}
            onSocket={onSocket}
            onMove={move}
            onToggleCollapse={toggleCollapse}
          />
          <aside className="studio__panel">
            <NodeInspector
              graph={graph}
              selection={selection}
              mode={mode}
              models={models}
              hardwareTier={hardwareTier}
              toolProfiles={toolProfiles}
              onCommand={submit}
              onDuplicate={duplicate}
              onPutInGroup={group}
              onTakeOut={(nodeId) => void submit(takeOutOfContainer(nodeId))}
              onDelete={deleteSelection}
            />
            <StudioRunsSlot
              workflowId={workflowId}
              workflowName={entry?.name ?? ""}
              draft={draft}
              acceptedEdits={acceptedEdits}
              selectedNode={selectedNode}
              admission={admission}
              setStepStatuses={showStepStatuses}
              setHighlights={setHighlights}
              submitEdit={submit}
              submitEditAt={submitAt}
              undo={undo}
              setStatus={setStatus}
              reload={() => void editor.reload()}
            />
          </aside>
        </div>
      ) : connection === "connected" && workflows.length === 0 ? (
        <div className="empty-state studio__empty">
          <h2 className="empty-state__title">Start with a guided practice</h2>
          <p className="empty-state__text">Try the resettable coding workflow first, or set up an isolated copy of your own project.</p>
          <div className="studio__empty-actions">
            <button type="button" className="button button--primary" disabled={busy !== null} onClick={startPractice}>
              Start guided practice
            </button>
            <button type="button" className="button" onClick={() => setDialog({ busy: false, error: "" })}>
              Use my project
            </button>
          </div>
          <p className="studio__note">No workflows yet. The practice path uses the shipped task → coding agent → result design.</p>
        </div>
      ) : connection === "connected" ? (
        <p className="studio__choose">Choose a workflow above, or create one from the coding template.</p>
      ) : null}

      {dialog !== null && (
        <ProjectDialog
          busy={dialog.busy}
          error={dialog.error}
          onCreate={(path) => void createProjectWorkflow(path)}
          onClose={() => setDialog(null)}
          onError={(text) => setDialog((old) => (old === null ? old : { ...old, error: text }))}
        />
      )}
    </div>
  );
}
