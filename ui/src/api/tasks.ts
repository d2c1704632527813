// The task files from which runs start, the runners they can run on, and the run start.
import { queryOptions } from "@tanstack/react-query";
import { pathSegment, apiCall, ApiError, replyError, wording } from "./request";
import {
  anyRecord,
  decode,
  lenient,
  numberOrText,
  object,
  optionalBoolean,
  optionalString,
  refined,
  string,
  text,
  type Decoded,
  listReplyOfRecords,
  listUnderKeyOfRecords,
  unknownValue,
} from "./decode";

// The id is shown as text but names the file only when it is text, so a number stays a number.
const taskEntry = object({ id: numberOrText, filepath: lenient(string), file: lenient(string), title: text, taskType: text, status: text });
export type TaskEntry = Decoded<typeof taskEntry>;
const runner = object({ name: lenient(string), stale: optionalBoolean });
// A task entry and a runner read every field leniently: a list fails only where it is no list.
const tasksReply = listReplyOfRecords("tasks", taskEntry);
const runnersReply = listUnderKeyOfRecords("runners", runner);
const createdTask = object({ task: anyRecord, filepath: optionalString });
// A 2xx without a run id started nothing the screen can point to.
const startedRun = object({ runId: refined(string, (id) => id !== "", "is empty") });

/** A task record (a stored task, or one the user edited) as the list shows it; its other fields are dropped. */
export function taskEntryOf(value: unknown): TaskEntry {
  const result = decode(value, taskEntry);
  return result.ok ? result.value : {};
}

export const tasksKeys = {
  all: ["tasks"] as const,
  list: ["tasks", "list"] as const,
  runners: ["tasks", "runners"] as const,
  task: (path: string) => ["tasks", "task", path] as const,
};

/** Where a list entry's file lives: its `filepath`, else `file`, else its id. */
export function taskPath(entry: TaskEntry): string {
  for (const value of [entry.filepath, entry.file, entry.id]) {
    if (typeof value === "string" && value !== "") return value;
  }
  return "";
}

function taskUrl(path: string): string {
  return "/api/tasks/" + pathSegment(path);
}

export async function fetchTasks(signal?: AbortSignal): Promise<TaskEntry[]> {
  return apiCall("/api/tasks", {
    signal,
    decode: tasksReply,
    fallback: "Failed to load tasks",
    malformed: "fallback",
    // The service's own reason is shown without the spaces around it.
    error: (reply, text) => ApiError.shown(reply, replyError(reply.data)?.trim() ?? text),
  });
}

/** The runners that have a name; a reply without a list of them offers none. */
export async function fetchRunners(signal?: AbortSignal): Promise<{ name: string; stale: boolean }[]> {
  const runners = await apiCall("/api/runners/status", {
    signal,
    decode: runnersReply,
    fallback: "Failed to load runners",
    malformed: { value: [] },
  });
  return runners.flatMap((r) => (r.name !== undefined && r.name !== "" ? [{ name: r.name, stale: r.stale === true }] : []));
}

/** The full task; a reply that is no JSON object is a failed load. */
export async function fetchTask(path: string, signal?: AbortSignal): Promise<Record<string, unknown>> {
  return apiCall(taskUrl(path), { signal, decode: anyRecord, fallback: "Failed to load task", malformed: "fallback" });
}

export async function saveTask(path: string, task: unknown): Promise<void> {
  await apiCall(taskUrl(path), { method: "PUT", body: task, decode: unknownValue, fallback: "Save failed" });
}

export async function deleteTask(path: string): Promise<void> {
  await apiCall(taskUrl(path), { method: "DELETE", decode: unknownValue, fallback: "Delete failed" });
}

/** The body of a new task file named after `now` (milliseconds). */
export function newTaskBody(now: number) {
  const id = "new-task-" + now;
  return {
    _filepath: id + ".json",
    id,
    title: "New Task",
    targetFile: "",
    anchorText: "",
    replacementInstructions: "",
    expectedOutputText: "",
    verificationCommands: [],
    maxAttempts: 2,
    contextDepth: "anchor",
  };
}

/** Creates a task; answers the stored task and its path. */
export async function createTask(now: number): Promise<{ task: Record<string, unknown>; filepath: string }> {
  const body = newTaskBody(now);
  const { task, filepath } = await apiCall("/api/tasks", {
    method: "POST",
    body,
    decode: createdTask,
    fallback: "Create failed",
    malformed: "fallback",
  });
  return { task, filepath: filepath !== undefined && filepath !== "" ? filepath : body._filepath };
}

/** Starts a run of the task file on the chosen worker (none: any); answers its run id. */
export async function startRun(taskPath: string, workerName: string): Promise<string> {
  const body: Record<string, string> = { taskPath };
  if (workerName !== "") body.workerName = workerName;
  const { runId } = await apiCall("/api/runs", {
    method: "POST",
    body,
    decode: startedRun,
    fallback: "Run failed to start",
    malformed: { worded: wording.errorOrFallback },
  });
  return runId;
}

export const tasksQueries = {
  task: (path: string) => queryOptions({ queryKey: tasksKeys.task(path), queryFn: ({ signal }) => fetchTask(path, signal), staleTime: 0 }),
  list: queryOptions({ queryKey: tasksKeys.list, queryFn: ({ signal }) => fetchTasks(signal) }),
  runners: queryOptions({ queryKey: tasksKeys.runners, queryFn: ({ signal }) => fetchRunners(signal), staleTime: Infinity }),
};
