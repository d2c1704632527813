// The task files from which runs start, the runners they can run on, and the run start.
import { queryOptions } from "@tanstack/react-query";
import { apiRequest, pathSegment, apiCall, ApiError, failureText, wording } from "./request";
import {
  anyRecord,
  decode,
  decodeReply,
  lenient,
  listOfRecords,
  numberOrText,
  object,
  optionalBoolean,
  string,
  text,
  type Decoded,
  decodeOr,
  listReplyOfRecords,
  listUnderKeyOfRecords,
  unknownValue,
} from "./decode";
import { isRecord } from "../lib/readers";

// The id is shown as text but names the file only when it is text, so a number stays a number.
const taskEntry = object({ id: numberOrText, filepath: lenient(string), file: lenient(string), title: text, taskType: text, status: text });
export type TaskEntry = Decoded<typeof taskEntry>;
const runner = object({ name: lenient(string), stale: optionalBoolean });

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
  const reply = await apiRequest("/api/tasks", { signal });
  if (!reply.ok) {
    const error = isRecord(reply.data) ? reply.data.error : undefined;
    if (typeof error === "string" && error.trim() !== "") throw new Error(error.trim());
    throw ApiError.shown(reply, failureText(reply, "Failed to load tasks", wording.service));
  }
  const tasks = decodeOr(reply.data, listReplyOfRecords("tasks", anyRecord), null);
  if (tasks === null) throw new Error("Failed to load tasks");
  return decodeReply(tasks, listOfRecords(taskEntry), "tasks");
}

/** The runners that have a name; a failed call offers none. */
export async function fetchRunners(signal?: AbortSignal): Promise<{ name: string; stale: boolean }[]> {
  const data = await apiCall("/api/runners/status", { signal, decode: unknownValue, fallback: "Failed to load runners" });
  const runners = decodeReply(decodeOr(data, listUnderKeyOfRecords("runners", anyRecord), []), listOfRecords(runner), "runners");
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
  const reply = await apiCall("/api/tasks", { method: "POST", body, decode: unknownValue, fallback: "Create failed" });
  const data = isRecord(reply) ? reply : {};
  if (!isRecord(data.task)) throw new Error("Create failed");
  const filepath = typeof data.filepath === "string" && data.filepath !== "" ? data.filepath : body._filepath;
  return { task: data.task, filepath };
}

/** Starts a run of the task file on the chosen worker (none: any); answers its run id. */
export async function startRun(taskPath: string, workerName: string): Promise<string> {
  const body: Record<string, string> = { taskPath };
  if (workerName !== "") body.workerName = workerName;
  const data = await apiCall("/api/runs", { method: "POST", body, decode: unknownValue, fallback: "Run failed to start" });
  const runId = isRecord(data) ? data.runId : undefined;
  // A 2xx without a run id started nothing the screen can point to.
  if (typeof runId !== "string" || runId === "") {
    const error = isRecord(data) ? data.error : undefined;
    throw new Error(typeof error === "string" && error !== "" ? error : "Run failed to start");
  }
  return runId;
}

export const tasksQueries = {
  task: (path: string) => queryOptions({ queryKey: tasksKeys.task(path), queryFn: ({ signal }) => fetchTask(path, signal), staleTime: 0 }),
  list: queryOptions({ queryKey: tasksKeys.list, queryFn: ({ signal }) => fetchTasks(signal) }),
  runners: queryOptions({ queryKey: tasksKeys.runners, queryFn: ({ signal }) => fetchRunners(signal), staleTime: Infinity }),
};
