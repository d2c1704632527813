import { useMutation, useQueryClient } from "@tanstack/react-query";
import { FilePlus2, ListTodo, LoaderCircle, RefreshCw, Trash2 } from "lucide-react";
import { memo, useDeferredValue, useMemo, useState } from "react";
import { createTask, deleteTask, taskEntryOf, taskPath, tasksKeys, type TaskEntry } from "../../api/tasks";
import { Busy } from "../../components/Busy";
import { EmptyState } from "../../components/EmptyState";
import { VirtualRows } from "../../components/VirtualRows";
import { messageOf } from "../../lib/readers";
import { distinctStatuses } from "./tabRules";

/** A task's name: its title, else its id, else its file. */
export function taskName(entry: TaskEntry): string {
  const title = entry.title ?? "";
  return title !== "" ? title : entry.id !== undefined ? String(entry.id) : taskPath(entry);
}

type TaskListProps = {
  tasks: TaskEntry[] | undefined;
  listError: string | null;
  currentPath: string | undefined;
  onRefresh: () => void;
  onOpen: (entry: TaskEntry) => void;
  onCreated: (path: string, entry: TaskEntry, task: unknown) => void;
  onDeleted: (path: string) => void;
  updateList: (change: (tasks: TaskEntry[]) => TaskEntry[]) => void;
};

export function TaskList({ tasks, listError, currentPath, onRefresh, onOpen, onCreated, onDeleted, updateList }: TaskListProps) {
  const queryClient = useQueryClient();
  const [search, setSearch] = useState("");
  const [statusFilter, setStatusFilter] = useState("");
  const [confirming, setConfirming] = useState<string | null>(null);
  // Creating and deleting report under the list, each clearing the other's failure.
  const [columnError, setColumnError] = useState<string | null>(null);

  const remove = useMutation({
    mutationFn: deleteTask,
    onMutate: () => setColumnError(null),
    onSuccess: (_deleted, path) => {
      updateList((list) => list.filter((entry) => taskPath(entry) !== path));
      queryClient.removeQueries({ queryKey: tasksKeys.task(path) });
      onDeleted(path);
      setConfirming(null);
    },
    onError: (error) => setColumnError(messageOf(error, "Delete failed")),
  });
  const create = useMutation({
    mutationFn: () => createTask(Date.now()),
    onMutate: () => setColumnError(null),
    onSuccess: ({ task, filepath }) => {
      const entry = taskEntryOf({ ...task, filepath });
      updateList((list) => [entry, ...list.filter((other) => taskPath(other) !== filepath)]);
      queryClient.setQueryData(tasksKeys.task(filepath), task);
      onCreated(filepath, entry, task);
    },
    onError: (error) => setColumnError(messageOf(error, "Create failed")),
  });
  const deleting = remove.isPending ? remove.variables : null;
  const { mutate: removeTask } = remove;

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

  return (
    <section className="task-files__list" aria-labelledby="tasks-heading">
      <header className="task-files__head">
        <h1 id="tasks-heading" className="page__title">
          Tasks
        </h1>
        <button type="button" className="icon-button" aria-label="Refresh tasks" title="Refresh" onClick={onRefresh}>
          <RefreshCw size={16} aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="New task" title="New task" onClick={() => create.mutate()}>
          <FilePlus2 size={16} aria-hidden="true" />
        </button>
      </header>
      <input
        type="search"
        aria-label="Search tasks"
        placeholder="Search tasks…"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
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
        listError !== null ? null : (
          <Busy />
        )
      ) : tasks.length === 0 ? (
        <EmptyState
          icon={ListTodo}
          title="No tasks yet"
          description="Create a task to get started"
          action={{ label: "Create task", onClick: () => create.mutate() }}
        />
      ) : visible.length === 0 ? (
        <p>No tasks match your filter.</p>
      ) : (
        <VirtualRows
          items={visible}
          label="Task files"
          className="task-files__items"
          scrollerClassName="virtual-rows__scroller--tall"
          rowHeight={44}
          gap={4}
          rowKey={(entry, index) => taskPath(entry) + "\u0000" + index}
          rowClassName={(entry) => "task-files__item" + (currentPath === taskPath(entry) ? " task-files__item--current" : "")}
          render={(entry) => {
            const path = taskPath(entry);
            return (
              <TaskRow
                entry={entry}
                current={currentPath === path}
                confirming={confirming === path}
                deleting={deleting === path}
                onOpen={onOpen}
                onConfirm={setConfirming}
                onRemove={removeTask}
              />
            );
          }}
        />
      )}
    </section>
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
  const name = taskName(entry);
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
