// The task editor's state: which task is open, the JSON being edited, whether the full task
// loaded (only then may it be saved: the list entry is a summary of it), and the line under
// the header. Saving and starting a run are mutations.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useReducer, useRef } from "react";
import { saveTask, startRun, taskEntryOf, taskPath, tasksKeys, tasksQueries, type TaskEntry } from "../../api/tasks";
import { jsonText } from "../../components/JsonView";
import { isRecord, messageOf } from "../../lib/readers";

export type Selected = { path: string; entry: TaskEntry };
export type Line = { text: string; error: boolean } | null;

type EditorState = { selected: Selected | null; text: string; loaded: boolean; loading: boolean; line: Line };

type EditorEvent =
  | { type: "loading"; selected: Selected }
  | { type: "loaded"; text: string }
  | { type: "loadFailed"; text: string; error: string }
  | { type: "opened"; selected: Selected; text: string }
  | { type: "closed" }
  | { type: "edited"; text: string }
  | { type: "saved"; path: string; merge: (entry: TaskEntry) => TaskEntry }
  | { type: "line"; line: Line };

const CLOSED: EditorState = { selected: null, text: "", loaded: false, loading: false, line: null };

function reduce(state: EditorState, event: EditorEvent): EditorState {
  switch (event.type) {
    case "loading":
      return { selected: event.selected, text: "", loaded: false, loading: true, line: null };
    case "loaded":
      return { ...state, text: event.text, loaded: true, loading: false };
    case "loadFailed":
      return { ...state, text: event.text, loading: false, line: { text: event.error, error: true } };
    case "opened":
      return { selected: event.selected, text: event.text, loaded: true, loading: false, line: null };
    case "closed":
      return CLOSED;
    case "edited":
      return { ...state, text: event.text };
    case "saved": {
      const selected = state.selected;
      const kept = selected !== null && selected.path === event.path ? { path: event.path, entry: event.merge(selected.entry) } : selected;
      return { ...state, selected: kept, line: { text: "Saved", error: false } };
    }
    case "line":
      return { ...state, line: event.line };
  }
}

export function useTaskEditor(updateList: (change: (tasks: TaskEntry[]) => TaskEntry[]) => void) {
  const queryClient = useQueryClient();
  const [state, dispatch] = useReducer(reduce, CLOSED);
  // A load that answers after a later selection is dropped.
  const sequence = useRef(0);
  // A delete may answer after a later render: it closes the editor by what is open now.
  const openPath = useRef<string | undefined>(undefined);
  openPath.current = state.selected?.path;

  async function select(entry: TaskEntry) {
    const path = taskPath(entry);
    const current = ++sequence.current;
    dispatch({ type: "loading", selected: { path, entry } });
    try {
      const task = await queryClient.fetchQuery(tasksQueries.task(path));
      if (current === sequence.current) dispatch({ type: "loaded", text: jsonText(task) });
    } catch (error) {
      if (current === sequence.current)
        dispatch({ type: "loadFailed", text: jsonText(entry), error: messageOf(error, "Failed to load task") });
    }
  }

  /** Opens a task that is known whole (one just created). */
  function open(path: string, entry: TaskEntry, task: unknown) {
    sequence.current += 1;
    dispatch({ type: "opened", selected: { path, entry }, text: jsonText(task) });
  }

  /** Closes the editor when it shows the task at `path` (one just deleted). */
  function closeIf(path: string) {
    if (openPath.current !== path) return;
    sequence.current += 1;
    dispatch({ type: "closed" });
  }

  const save = useMutation({
    mutationFn: ({ path, task }: { path: string; task: unknown }) => saveTask(path, task),
    onMutate: () => dispatch({ type: "line", line: null }),
    onSuccess: (_saved, { path, task }) => {
      const edited = isRecord(task) ? task : {};
      const merge = (entry: TaskEntry): TaskEntry =>
        taskEntryOf({
          ...entry,
          filepath: path,
          id: edited.id ?? entry.id,
          title: edited.title ?? entry.title,
          taskType: edited.taskType ?? entry.taskType,
        });
      updateList((list) => list.map((entry) => (taskPath(entry) === path ? merge(entry) : entry)));
      queryClient.setQueryData(tasksKeys.task(path), task);
      dispatch({ type: "saved", path, merge });
    },
    onError: (error) => dispatch({ type: "line", line: { text: messageOf(error, "Save failed"), error: true } }),
  });

  function saveEdit() {
    if (state.selected === null || !state.loaded) return;
    let task: unknown;
    try {
      task = JSON.parse(state.text);
    } catch (error) {
      dispatch({ type: "line", line: { text: messageOf(error, "Save failed"), error: true } });
      return;
    }
    save.mutate({ path: state.selected.path, task });
  }

  const run = useMutation({
    mutationFn: ({ path, worker }: { path: string; worker: string }) => startRun(path, worker),
    onMutate: () => dispatch({ type: "line", line: { text: "Starting run...", error: false } }),
    onSuccess: (runId, { worker }) =>
      dispatch({ type: "line", line: { text: "Queued " + runId + (worker !== "" ? " on " + worker : ""), error: false } }),
    onError: (error) => dispatch({ type: "line", line: { text: messageOf(error, "Run failed to start"), error: true } }),
  });

  function startRunOn(worker: string) {
    if (state.selected === null || state.selected.path === "") return;
    run.mutate({ path: state.selected.path, worker });
  }

  return {
    ...state,
    select,
    open,
    closeIf,
    edit: (text: string) => dispatch({ type: "edited", text }),
    save: saveEdit,
    saving: save.isPending,
    run: startRunOn,
    starting: run.isPending,
  };
}
