import { useState } from "react";
import type { useTaskEditor } from "./useTaskEditor";
import { taskName } from "./TaskList";

type Runner = { name: string; stale: boolean };

/** The open task's JSON with its Run and Save; the chosen worker stays chosen from task to task. */
export function TaskEditor({ editor, runners }: { editor: ReturnType<typeof useTaskEditor>; runners: Runner[] }) {
  const { selected, line, loading, loaded } = editor;
  const [worker, setWorker] = useState("");
  return (
    <section className="task-files__editor" aria-label="Task editor">
      {selected === null ? (
        <p className="task-files__none">Select a task to edit</p>
      ) : (
        <>
          <header className="task-files__editor-head">
            <h2>{taskName(selected.entry)}</h2>
            <select aria-label="Run worker" value={worker} onChange={(event) => setWorker(event.target.value)}>
              <option value="">auto worker</option>
              {runners.map((runner) => (
                <option key={runner.name} value={runner.name}>
                  {runner.name + (runner.stale ? " (stale)" : "")}
                </option>
              ))}
            </select>
            <button type="button" className="button" disabled={editor.starting || selected.path === ""} onClick={() => editor.run(worker)}>
              Run
            </button>
            <button type="button" className="button button--primary" disabled={editor.saving || !loaded} onClick={editor.save}>
              {editor.saving ? "Saving…" : "Save"}
            </button>
          </header>
          {line !== null && (
            <p className={"task-files__line" + (line.error ? " task-files__line--error" : "")} role={line.error ? "alert" : "status"}>
              {line.text}
            </p>
          )}
          {!loading && !loaded && (
            <p className="task-files__note">The full task has not loaded, so it cannot be saved. Select it again to retry.</p>
          )}
          <textarea
            aria-label="Task JSON"
            className="task-files__json"
            spellCheck={false}
            placeholder={loading ? "Loading task…" : "Task JSON…"}
            value={editor.text}
            readOnly={loading}
            onChange={(event) => editor.edit(event.target.value)}
          />
        </>
      )}
    </section>
  );
}
