import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FilePlus2, ListTodo, LoaderCircle, RefreshCw, Trash2 } from "lucide-react";
import { memo, useCallback, useDeferredValue, useMemo, useRef, useState } from "react";
import { createTask, deleteTask, fetchRunners, fetchTask, fetchTasks, saveTask, startRun, taskEntryOf, taskPath, tasksKeys, type TaskEntry } from "../../api/tasks";
import { Busy } from "../../components/Busy";
import { EmptyState } from "../../components/EmptyState";
import { VirtualRows } from "../../components/VirtualRows";
import { distinctStatuses } from "./tabRules";
import { messageOf } from "../../lib/readers";

type Selected = { path: string; entry: TaskEntry };
type Line = { text: string; error: boolean } | null;

function nameOf(entry: TaskEntry): string {
  const title = entry.title ?? "";
  return title !== "" ? title : entry.id !== undefined ? String(entry.id) : taskPath(entry);
}

function pretty(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

export function TasksTab() {
  const queryClient = useQueryClient();
  const listQuery = useQuery({ queryKey: tasksKeys.list, queryFn: ({ signal }) => fetchTasks(signal) });
  const runnersQuery = useQuery({ queryKey: tasksKeys.runners, queryFn: ({ signal }) => fetchRunners(signal), staleTime: Infinity });

  const [search, setSearch] = useState("");
  const [statusFilter, setStatusFilter] = useState("");
  const [columnError, setColumnError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  const [selected, setSelected] = useState<Selected | null>(null);
  const [editor, setEditor] = useState("");
  // Only a task that loaded whole may be saved: the list entry is a summary of it.
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [starting, setStarting] = useState(false);
  const [worker, setWorker] = useState("");
  const [line, setLine] = useState<Line>(null);
  const selectSequence = useRef(0);

  const tasks = listQuery.data;

  function updateList(change: (tasks: TaskEntry[]) => TaskEntry[]) {
    queryClient.setQueryData<TaskEntry[]>(tasksKeys.list, (current) => change(current ?? []));
  }

  async function select(entry: TaskEntry) {
    const path = taskPath(entry);
    const sequence = ++selectSequence.current;
    setSelected({ path, entry });
    setLoaded(false);
    setLoading(true);
    setEditor("");
    setLine(null);
    try {
      const task = await queryClient.fetchQuery({ queryKey: tasksKeys.task(path), queryFn: ({ signal }) => fetchTask(path, signal), staleTime: 0 });
      if (sequence !== selectSequence.current) return;
      setEditor(pretty(task));
      setLoaded(true);
    } catch (error) {
      if (sequence !== selectSequence.current) return;
      setEditor(pretty(entry));
      setLine({ text: messageOf(error, "Failed to load task"), error: true });
    } finally {
      if (sequence === selectSequence.current) setLoading(false);
    }
  }

  async function save() {
    if (selected === null || !loaded) return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(editor);
    } catch (error) {
      setLine({ text: messageOf(error, "Save failed"), error: true });
      return;
    }
    setSaving(true);
    setLine(null);
    try {
      await saveTask(selected.path, parsed);
      const edited = typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
      const path = selected.path;
      const merge = (entry: TaskEntry): TaskEntry =>
        taskEntryOf({ ...entry, filepath: path, id: edited.id ?? entry.id, title: edited.title ?? entry.title, taskType: edited.taskType ?? entry.taskType });
      updateList((list) => list.map((entry) => (taskPath(entry) === path ? merge(entry) : entry)));
      setSelected((current) => (current !== null && current.path === path ? { path, entry: merge(current.entry) } : current));
      queryClient.setQueryData(tasksKeys.task(path), parsed);
      setLine({ text: "Saved", error: false });
    } catch (error) {
      setLine({ text: messageOf(error, "Save failed"), error: true });
    } finally {
      setSaving(false);
    }
  }

  async function remove(path: string) {
    setDeleting(path);
    setColumnError(null);
    try {
      await deleteTask(path);
      updateList((list) => list.filter((entry) => taskPath(entry) !== path));
      queryClient.removeQueries({ queryKey: tasksKeys.task(path) });
      if (selected?.path === path) {
        selectSequence.current += 1;
        setSelected(null);
        setLoaded(false);
        setLoading(false);
        setLine(null);
      }
      setConfirming(null);
    } catch (error) {
      setColumnError(messageOf(error, "Delete failed"));
    } finally {
      setDeleting(null);
    }
  }

  async function create() {
    setColumnError(null);
    try {
      const { task, filepath } = await createTask(Date.now());
      const entry = taskEntryOf({ ...task, filepath });
      updateList((list) => [entry, ...list.filter((other) => taskPath(other) !== filepath)]);
      queryClient.setQueryData(tasksKeys.task(filepath), task);
      selectSequence.current += 1;
      setSelected({ path: filepath, entry });
      setEditor(pretty(task));
      setLoaded(true);
      setLoading(false);
      setLine(null);
    } catch (error) {
      setColumnError(messageOf(error, "Create failed"));
    }
  }

  async function run() {
    if (selected === null || selected.path === "") return;
    const chosen = worker;
    setStarting(true);
    setLine({ text: "Starting run...", error: false });
    try {
      const runId = await startRun(selected.path, chosen);
      setLine({ text: "Queued " + runId + (chosen !== "" ? " on " + chosen : ""), error: false });
    } catch (error) {
      setLine({ text: messageOf(error, "Run failed to start"), error: true });
    } finally {
      setStarting(false);
    }
  }

  const statuses = useMemo(() => distinctStatuses(tasks ?? []), [tasks]);
  // The box answers each key at once; the list follows the deferred text, so typing costs the filter alone.
  const needle = useDeferredValue(search).trim().toLowerCase();
  const visible = useMemo(
    () =>
      (tasks ?? []).filter((entry) => {
        if (statusFilter !== "" && (entry.status ?? "") !== statusFilter) return false;
        if (needle === "") return true;
        return (entry.title ?? "").toLowerCase().includes(needle) || taskPath(entry).toLowerCase().includes(needle);
      }),
    [tasks, statusFilter, needle],
  );
  const latest = useRef({ select, remove });
  latest.current = { select, remove };
  const onOpen = useCallback((entry: TaskEntry) => void latest.current.select(entry), []);
  const onRemove = useCallback((path: string) => void latest.current.remove(path), []);
  const listError = listQuery.isError ? messageOf(listQuery.error, "Failed to load tasks") : null;

  return (
    <div className="page task-files">
      <section className="task-files__list" aria-labelledby="tasks-heading">
        <header className="task-files__head">
          <h1 id="tasks-heading" className="page__title">
            Tasks
          </h1>
          <button type="button" className="icon-button" aria-label="Refresh tasks" title="Refresh" onClick={() => void listQuery.refetch()}>
            <RefreshCw size={16} aria-hidden="true" />
          </button>
          <button type="button" className="icon-button" aria-label="New task" title="New task" onClick={() => void create()}>
            <FilePlus2 size={16} aria-hidden="true" />
          </button>
        </header>
        <input type="search" aria-label="Search tasks" placeholder="Search tasks…" value={search} onChange={(event) => setSearch(event.target.value)} />
        {statuses.length >= 2 && (
          <select aria-label="Task status filter" value={statusFilter} onChange={(event) => setStatusFilter(event.target.value)}>
            <option value="">All statuses</option>
            {statuses.map((status) => (
              <option key={status} value={status}>
                {status}
              </option>
            ))}
          </select>
        )}
        {listError !== null && (
          <p className="task-files__error" role="alert">
            {listError}
          </p>
        )}
        {columnError !== null && (
          <p className="task-files__error" role="alert">
            {columnError}
          </p>
        )}
        {tasks === undefined ? (
          listQuery.isError ? null : <Busy />
        ) : tasks.length === 0 ? (
          <EmptyState icon={ListTodo} title="No tasks yet" description="Create a task to get started" action={{ label: "Create task", onClick: () => void create() }} />
        ) : visible.length === 0 ? (
          <p>No tasks match your filter.</p>
        ) : (
          <VirtualRows
            count={visible.length}
            label="Task files"
            className="task-files__items"
            scrollerClassName="virtual-rows__scroller--tall"
            rowHeight={44}
            gap={4}
            rowKey={(index) => taskPath(visible[index]!) + "\u0000" + index}
            rowClassName={(index) => "task-files__item" + (selected?.path === taskPath(visible[index]!) ? " task-files__item--current" : "")}
            render={(index) => {
              const entry = visible[index]!;
              const path = taskPath(entry);
              return (
                <TaskRow
                  entry={entry}
                  current={selected?.path === path}
                  confirming={confirming === path}
                  deleting={deleting === path}
                  onOpen={onOpen}
                  onConfirm={setConfirming}
                  onRemove={onRemove}
                />
              );
            }}
          />
        )}
      </section>

      <section className="task-files__editor" aria-label="Task editor">
        {selected === null ? (
          <p className="task-files__none">Select a task to edit</p>
        ) : (
          <>
            <header className="task-files__editor-head">
              <h2>{nameOf(selected.entry)}</h2>
              <select aria-label="Run worker" value={worker} onChange={(event) => setWorker(event.target.value)}>
                <option value="">auto worker</option>
                {(runnersQuery.data ?? []).map((runner) => (
                  <option key={runner.name} value={runner.name}>
                    {runner.name + (runner.stale ? " (stale)" : "")}
                  </option>
                ))}
              </select>
              <button type="button" className="button" disabled={starting || selected.path === ""} onClick={() => void run()}>
                Run
              </button>
              <button type="button" className="button button--primary" disabled={saving || !loaded} onClick={() => void save()}>
                {saving ? "Saving…" : "Save"}
              </button>
            </header>
            {line !== null && (
              <p className={"task-files__line" + (line.error ? " task-files__line--error" : "")} role={line.error ? "alert" : "status"}>
                {line.text}
              </p>
            )}
            {!loading && !loaded && <p className="task-files__note">The full task has not loaded, so it cannot be saved. Select it again to retry.</p>}
            <textarea
              aria-label="Task JSON"
              className="task-files__json"
              spellCheck={false}
              placeholder={loading ? "Loading task…" : "Task JSON…"}
              value={editor}
              readOnly={loading}
              onChange={(event) => setEditor(event.target.value)}
            />
          </>
        )}
      </section>
    </div>
  );
}

type TaskRowProps = {
  entry: TaskEntry;
  current: boolean;
  confirming: boolean;
  deleting: boolean;
  onOpen: (entry: TaskEntry) => void;
  onConfirm: (path: string | null) => void;
  onRemove: (path: string) => void;
};

// Memoised on its props: a key in the search box or a change to another row leaves this row alone.
const TaskRow = memo(function TaskRow({ entry, current, confirming, deleting, onOpen, onConfirm, onRemove }: TaskRowProps) {
  const path = taskPath(entry);
  const name = nameOf(entry);
  if (confirming)
    return (
      <div className="task-files__confirm">
        <span>Delete?</span>
        <button type="button" className="button button--ghost" onClick={() => onConfirm(null)} disabled={deleting}>
          Cancel
        </button>
        <button type="button" className="button button--danger" onClick={() => onRemove(path)} disabled={deleting}>
          {deleting && <LoaderCircle size={14} className="spin" aria-hidden="true" />}
          Delete
        </button>
      </div>
    );
  return (
    <>
      <button type="button" className="task-files__open" aria-pressed={current} onClick={() => onOpen(entry)}>
        <span className="task-files__name">{name}</span>
        <span className="task-files__status">{entry.status ?? ""}</span>
      </button>
      <button type="button" className="icon-button" aria-label={"Delete " + name} title="Delete" onClick={() => onConfirm(path)}>
        <Trash2 size={14} aria-hidden="true" />
      </button>
    </>
  );
});
