import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef } from "react";
import { tasksKeys, tasksQueries, type TaskEntry } from "../../api/tasks";
import { messageOf } from "../../lib/readers";
import { TaskEditor } from "./TaskEditor";
import { TaskList } from "./TaskList";
import { useTaskEditor } from "./useTaskEditor";

export function TasksTab() {
  const queryClient = useQueryClient();
  const listQuery = useQuery(tasksQueries.list);
  const runnersQuery = useQuery(tasksQueries.runners);

  const updateList = useCallback(
    (change: (tasks: TaskEntry[]) => TaskEntry[]) =>
      queryClient.setQueryData<TaskEntry[]>(tasksKeys.list, (current) => change(current ?? [])),
    [queryClient],
  );
  const editor = useTaskEditor(updateList);
  // The rows are memoised: they get one stable opener that always reaches the newest editor.
  const latestSelect = useRef(editor.select);
  latestSelect.current = editor.select;
  const onOpen = useCallback((entry: TaskEntry) => void latestSelect.current(entry), []);

  return (
    <div className="page task-files">
      <TaskList
        tasks={listQuery.data}
        listError={listQuery.isError ? messageOf(listQuery.error, "Failed to load tasks") : null}
        currentPath={editor.selected?.path}
        onRefresh={() => void listQuery.refetch()}
        onOpen={onOpen}
        onCreated={editor.open}
        onDeleted={editor.closeIf}
        updateList={updateList}
      />
      <TaskEditor editor={editor} runners={runnersQuery.data ?? []} />
    </div>
  );
}
