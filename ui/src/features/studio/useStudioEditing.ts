// The editing operations on the open draft (add, duplicate, group, delete, tidy, connect,
// move, undo, redo) and the keyboard shortcuts for them. Every edit goes through the editor's
// queue; what it selects afterwards goes to the page's view.
import { useCallback, useEffect, useRef, type Dispatch } from "react";
import type { EditOutcome, WorkflowEditor } from "./model/editor";
import { ALREADY_TIDY, addComponent, deleteNode, duplicateComponent, nudge, putInGroup, takeOutOfContainer, tidyUp } from "./model/edits";
import { studioShortcut } from "./model/keyboard";
import { clickSocket, type SocketRef } from "./model/sockets";
import type { EditCommand, WorkflowGraph } from "./model/types";
import type { Selection } from "./studioTypes";
import type { StudioViewAction } from "./useStudioView";

interface EditingInput {
  editor: WorkflowEditor;
  graph: WorkflowGraph | undefined;
  selection: Selection;
  pending: SocketRef | null;
  dispatch: Dispatch<StudioViewAction>;
  select: (selection: Selection) => void;
  /** Shortcuts act on the page, never while a dialog is open. */
  dialogOpen: boolean;
}

export function useStudioEditing({ editor, graph, selection, pending, dispatch, select, dialogOpen }: EditingInput) {
  const submit = useCallback((command: EditCommand): Promise<EditOutcome> => editor.submit(command), [editor]);
  const submitAt = useCallback((command: EditCommand, baseVersion: number) => editor.submitAt(command, baseVersion), [editor]);
  const undo = useCallback(() => editor.undo(), [editor]);
  const redo = useCallback(() => editor.redo(), [editor]);

  const deleteSelection = () => {
    if (graph === undefined || selection === null) return;
    void submit(selection.kind === "edge" ? { type: "removeEdge", edgeId: selection.id } : deleteNode(graph, selection.id));
    select(null);
  };

  const addNode = (type: string) => {
    if (graph === undefined) return;
    const { command, nodeId } = addComponent(graph, type, selection?.kind === "node" ? selection.id : undefined);
    void submit(command);
    select({ kind: "node", id: nodeId });
  };

  const duplicate = (nodeId: string) => {
    if (graph === undefined) return;
    const copy = duplicateComponent(graph, nodeId);
    if (copy === null) return;
    void submit(copy.command);
    select({ kind: "node", id: copy.nodeId });
  };

  const group = (nodeId: string) => {
    if (graph === undefined) return;
    const grouped = putInGroup(graph, nodeId);
    if (grouped !== null) void submit(grouped.command);
  };

  const takeOut = (nodeId: string) => void submit(takeOutOfContainer(nodeId));

  const tidy = () => {
    if (graph === undefined) return;
    const command = tidyUp(graph);
    if (command === null) editor.setStatus(ALREADY_TIDY);
    else void submit(command);
  };

  const onSocket = (socket: SocketRef) => {
    if (graph === undefined) return;
    const click = clickSocket(graph, pending, socket);
    if (click.kind === "pending") {
      dispatch({ type: "pending", socket: click.socket });
      editor.setStatus("");
      return;
    }
    dispatch({ type: "pending", socket: null });
    if (click.kind === "refused") editor.setStatus(click.reason);
    if (click.kind === "connect") void submit({ type: "addEdge", edge: click.edge });
  };

  const toggleCollapse = useCallback((nodeId: string) => dispatch({ type: "toggleCollapse", nodeId }), [dispatch]);
  const move = useCallback((nodeId: string, layout: { x: number; y: number }) => submit({ type: "moveNode", nodeId, layout }), [submit]);

  // Shortcuts act on the page, never while the user types in a field or a dialog is open.
  const shortcutState = useRef({ graph, selection, dialogOpen, deleteSelection, undo, redo });
  shortcutState.current = { graph, selection, dialogOpen, deleteSelection, undo, redo };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const current = shortcutState.current;
      if (current.dialogOpen || event.defaultPrevented) return;
      const shortcut = studioShortcut(event);
      if (shortcut === null) return;
      switch (shortcut.kind) {
        case "clear":
          dispatch({ type: "clear" });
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
  }, [editor, dispatch]);

  return { submit, submitAt, undo, redo, deleteSelection, addNode, duplicate, group, takeOut, tidy, onSocket, toggleCollapse, move };
}

export type StudioEditing = ReturnType<typeof useStudioEditing>;
