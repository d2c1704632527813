// Pure rules of the schedule screen: the job a form queues, the window a line saves, and the
// texts of policies and promotions.
import type { QueuedJob, ScheduleWindow } from "../../../api/experimentCohorts";
import { parseJsonObject, type JsonObject } from "../../../lib/json";

export const JOB_KINDS = [
  "rez-ui-cohort",
  "cohort",
  "smoke",
  "intake-chain",
  "benchmark",
  "scan",
  "triage",
  "torture",
  "soak",
  "prune",
] as const;
export const CANCELLABLE_STATES = new Set(["queued", "smoke_pending", "ready", "deferred"]);
export const LANE_POLICIES: [string, string][] = [
  ["night-both-cards", "night, both cards"],
  ["day-small", "day, small models"],
];

export function newWindow(id = ""): ScheduleWindow {
  return { id, name: "", startLocal: "03:00", endLocal: "10:00", lanePolicy: "night-both-cards", enabled: true };
}

/** The window a line sends: an empty name becomes the id. */
export function windowToSave(window: ScheduleWindow): ScheduleWindow {
  return { ...window, name: window.name === "" ? window.id : window.name };
}

export interface JobForm {
  id: string;
  kind: string;
  cohortId: string;
  windowId: string;
  priority: string;
  estimate: string;
  payload: string;
}

/** The body "Queue job" posts, or the text that refuses it. */
export function jobToQueue(form: JobForm): { body: QueuedJob } | { error: string } {
  let payload: JsonObject = {};
  if (form.payload.trim() !== "") {
    let parsed: JsonObject | null;
    try {
      parsed = parseJsonObject(form.payload);
    } catch {
      return { error: "Payload must be JSON" };
    }
    // The scheduler reads the payload as fields; a list or a bare value would lose the cohort id.
    if (parsed === null) return { error: "Payload must be JSON" };
    payload = { ...parsed };
  }
  if (form.cohortId.trim() !== "") payload.cohortId = form.cohortId.trim();
  const priority = Number(form.priority);
  const body: QueuedJob = {
    id: form.id.trim(),
    kind: form.kind,
    payload,
    ...(form.windowId !== "" ? { windowId: form.windowId } : {}),
    priority: form.priority.trim() !== "" && Number.isFinite(priority) ? priority : 0,
  };
  if (form.estimate.trim() !== "") {
    const minutes = Number(form.estimate);
    if (Number.isFinite(minutes)) body.estimatedMinutes = minutes;
  }
  return { body };
}
