import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FilePlus2, ListTodo, LoaderCircle, RefreshCw, Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { messageOf } from "../../api/replies";
import { createTask, deleteTask, fetchRunners, fetchTask, fetchTasks, saveTask, startRun, taskPath, tasksKeys, type TaskEntry } from "../../api/tasks";
import { Busy } from "../../components/Busy";
import { EmptyState } from "../../components/EmptyState";
import { toText } from "../../lib/text";
import { distinctStatuses } from "./tabRules";

type Selected = { path: string; entry: TaskEntry };
type Line = { text: string; error: boolean } | null;

function nameOf(entry: TaskEntry): string {
  const title = toText(entry.title, "");
  return title !== "" ? title : toText(entry.id, taskPath(entry));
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
      const merge = (entry: TaskEntry): TaskEntry => ({
        ...entry,
        filepath: path,
        id: edited.id ?? entry.id,
        title: edited.title ?? entry.title,
        taskType: edited.taskType ?? entry.taskType,
      });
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
      const entry: TaskEntry = { ...task, filepath };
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

  const statuses = distinctStatuses(tasks ?? []);
  const needle = search.trim().toLowerCase();
  const visible = (tasks ?? []).filter((entry) => {
    if (statusFilter !== "" && toText(entry.status, "") !== statusFilter) return false;
    if (needle === "") return true;
    return toText(entry.title, "").toLowerCase().includes(needle) || taskPath(entry).toLowerCase().includes(needle);
  });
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
          <ul className="task-files__items" aria-label="Task files">
            {visible.map((entry, index) => {
              const path = taskPath(entry);
              const name = nameOf(entry);
              return (
                <li key={path + "\u0000" + index} className={"task-files__item" + (selected?.path === path ? " task-files__item--current" : "")}>
                  {confirming === path ? (
                    <div className="task-files__confirm">
                      <span>Delete?</span>
                      <button type="button" className="button button--ghost" onClick={() => setConfirming(null)} disabled={deleting === path}>
                        Cancel
                      </button>
                      <button type="button" className="button button--danger" onClick={() => void remove(path)} disabled={deleting === path}>
                        {deleting === path && <LoaderCircle size={14} className="spin" aria-hidden="true" />}
                        Delete
                      </button>
                    </div>
                  ) : (
                    <>
                      <button type="button" className="task-files__open" aria-pressed={selected?.path === path} onClick={() => void select(entry)}>
                        <span className="task-files__name">{name}</span>
                        <span className="task-files__status">{toText(entry.status, "")}</span>
                      </button>
                      <button type="button" className="icon-button" aria-label={"Delete " + name} title="Delete" onClick={() => setConfirming(path)}>
                        <Trash2 size={14} aria-hidden="true" />
                      </button>
                    </>
                  )}
                </li>
              );
            })}
          </ul>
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
