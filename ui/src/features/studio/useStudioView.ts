// What the page shows of the open draft besides the draft itself: the selection, a half-made
// connection, collapsed containers, the step statuses and highlights a run sets, and a count of
// accepted edits the runs panel watches. Opening a workflow starts all of it afresh.
import { useReducer } from "react";
import type { SocketRef } from "./model/sockets";
import type { WorkflowGraph } from "./model/types";
import type { Selection } from "./studioTypes";

export interface StudioView {
  selection: Selection;
  pending: SocketRef | null;
  collapsed: ReadonlySet<string>;
  stepStatuses: Readonly<Record<string, string>>;
  highlights: ReadonlySet<string>;
  acceptedEdits: number;
}

export type StudioViewAction =
  | { type: "opened" }
  | { type: "edited" }
  | { type: "select"; selection: Selection }
  | { type: "pending"; socket: SocketRef | null }
  | { type: "clear" }
  | { type: "toggleCollapse"; nodeId: string }
  | { type: "stepStatuses"; statuses: Readonly<Record<string, string>> }
  | { type: "highlight"; ids: string[] };

const EMPTY_SET: ReadonlySet<string> = new Set();
const NO_STATUSES: Readonly<Record<string, string>> = {};

const initialView: StudioView = {
  selection: null,
  pending: null,
  collapsed: EMPTY_SET,
  stepStatuses: NO_STATUSES,
  highlights: EMPTY_SET,
  acceptedEdits: 0,
};

/** Whether two step-status records say the same, so a poll that changes nothing draws nothing again. */
function sameStatuses(a: Readonly<Record<string, string>>, b: Readonly<Record<string, string>>): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

export function studioViewReducer(view: StudioView, action: StudioViewAction): StudioView {
  switch (action.type) {
    case "opened":
      return { ...view, selection: null, pending: null, collapsed: EMPTY_SET, highlights: EMPTY_SET, stepStatuses: NO_STATUSES };
    case "edited":
      return { ...view, highlights: EMPTY_SET, acceptedEdits: view.acceptedEdits + 1 };
    case "select":
      return { ...view, selection: action.selection };
    case "pending":
      return { ...view, pending: action.socket };
    case "clear":
      return { ...view, pending: null, selection: null };
    case "toggleCollapse": {
      const collapsed = new Set(view.collapsed);
      if (!collapsed.delete(action.nodeId)) collapsed.add(action.nodeId);
      return { ...view, collapsed };
    }
    case "stepStatuses":
      return sameStatuses(view.stepStatuses, action.statuses) ? view : { ...view, stepStatuses: action.statuses };
    case "highlight":
      return { ...view, highlights: new Set(action.ids) };
  }
}

export function useStudioView() {
  return useReducer(studioViewReducer, initialView);
}

/** The selection as it stands in this graph: a node or connection that is gone selects nothing. */
export function liveSelection(selection: Selection, graph: WorkflowGraph | undefined): Selection {
  if (selection === null || graph === undefined) return null;
  const found = selection.kind === "node" ? graph.nodes.some((n) => n.id === selection.id) : graph.edges.some((e) => e.id === selection.id);
  return found ? selection : null;
}
