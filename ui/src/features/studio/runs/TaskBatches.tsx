// The task-batch part of the evaluation batches: a batch saved from the tasks text, or the
// coding starter batch.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { createBatch, createCodingStarterBatch, type BatchTask } from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { TextAreaField, TextField } from "../../../components/Field";
import { messageOf } from "../../../lib/readers";
import { BATCH_TEXTS, INITIAL_TASKS, parseTasks } from "./batchTexts";
import { LineView, type Line } from "./LineView";
import { plural } from "./runRules";

export function TaskBatches() {
  const [name, setName] = useState("");
  const [tasks, setTasks] = useState(INITIAL_TASKS);
  const [line, setLine] = useState<Line | null>(null);
  const [lastBatch, setLastBatch] = useState<{ name: string; taskCount: number; resetScript?: string } | null>(null);

  const starter = useMutation({
    mutationFn: createCodingStarterBatch,
    onSuccess: ({ batch, resetScript }) => {
      setLastBatch(
        resetScript === undefined
          ? { name: batch.name, taskCount: batch.taskCount }
          : { name: batch.name, taskCount: batch.taskCount, resetScript },
      );
      setLine({ tone: "status", text: BATCH_TEXTS.starterCreated });
    },
    onError: (error) => setLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.starterFailed) }),
  });

  const save = useMutation({
    mutationFn: (request: { name: string; tasks: BatchTask[] }) => createBatch(request.name, request.tasks),
    onSuccess: (batch) => {
      setLastBatch({ name: batch.name, taskCount: batch.taskCount });
      setLine({ tone: "status", text: `Created batch ${batch.name} with ${batch.taskCount} task${plural(batch.taskCount)}.` });
    },
    onError: (error) => setLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.batchFailed) }),
  });

  function createStarter() {
    setLine(null);
    starter.mutate();
  }

  function saveBatch() {
    const batchName = name.trim();
    if (batchName === "") return;
    setLine(null);
    let parsed: BatchTask[];
    try {
      parsed = parseTasks(tasks);
    } catch (error) {
      setLine({ tone: "error", text: messageOf(error, BATCH_TEXTS.batchFailed) });
      return;
    }
    save.mutate({ name: batchName, tasks: parsed });
  }

  return (
    <>
      <TextField label="Batch name" value={name} onChange={(event) => setName(event.target.value)} />
      <TextAreaField
        label="Tasks (JSON)"
        controlClassName="studio-runs__code"
        rows={6}
        value={tasks}
        onChange={(event) => setTasks(event.target.value)}
      />
      <div className="studio-runs__row">
        <button type="button" className="button" disabled={starter.isPending} onClick={createStarter}>
          Use coding starter
        </button>
        <button type="button" className="button button--primary" disabled={save.isPending || name.trim() === ""} onClick={saveBatch}>
          {save.isPending ? "Saving…" : "Save batch"}
        </button>
      </div>
      <LineView line={line} />
      {lastBatch !== null && (
        <p className="studio-runs__fact">
          {lastBatch.name} · {lastBatch.taskCount} task(s)
          {lastBatch.resetScript !== undefined && ` · reset: ${lastBatch.resetScript}`}
        </p>
      )}
    </>
  );
}
