// The run opened in the history's evidence panel: the one being loaded, the one shown, and which
// of its tasks are expanded. A reply for an earlier click never replaces the run opened since.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useReducer, useRef } from "react";
import { runsKeys, runsQueries, type Run } from "../../api/runs";
import { toggled } from "../../lib/sets";

export type OpenRun = { runId: string; run: Run };

type OpenRunState = { shown: OpenRun | null; opening: string | null; expanded: ReadonlySet<string> };

type OpenRunEvent =
  | { kind: "opening"; runId: string }
  | { kind: "opened"; shown: OpenRun }
  | { kind: "settled" }
  | { kind: "closed" }
  | { kind: "toggled"; taskId: string };

const CLOSED: OpenRunState = { shown: null, opening: null, expanded: new Set() };

function openRunStep(state: OpenRunState, event: OpenRunEvent): OpenRunState {
  switch (event.kind) {
    case "opening":
      return { ...state, opening: event.runId };
    case "opened":
      return { ...state, shown: event.shown, expanded: new Set() };
    case "settled":
      return { ...state, opening: null };
    case "closed":
      return { shown: null, opening: null, expanded: new Set() };
    case "toggled":
      return { ...state, expanded: toggled(state.expanded, event.taskId) };
  }
}

export function useOpenRun() {
  const queryClient = useQueryClient();
  const [state, dispatch] = useReducer(openRunStep, CLOSED);
  const openSequence = useRef(0);

  // The observability cache lives only while a run is open on this screen.
  useEffect(() => () => queryClient.removeQueries({ queryKey: runsKeys.observabilityAll }), [queryClient]);

  async function open(runId: string) {
    // A run without an id has no evidence to ask for.
    if (runId === "") return;
    const sequence = ++openSequence.current;
    dispatch({ kind: "opening", runId });
    try {
      const run = await queryClient.fetchQuery(runsQueries.detail(runId));
      if (sequence !== openSequence.current) return;
      queryClient.removeQueries({ queryKey: runsKeys.observabilityAll });
      dispatch({ kind: "opened", shown: { runId, run } });
    } catch {
      // A failed load leaves the panel as it was.
    } finally {
      if (sequence === openSequence.current) dispatch({ kind: "settled" });
    }
  }

  function close() {
    openSequence.current += 1;
    dispatch({ kind: "closed" });
    queryClient.removeQueries({ queryKey: runsKeys.observabilityAll });
  }

  return { ...state, open, close, toggleTask: (taskId: string) => dispatch({ kind: "toggled", taskId }) };
}
