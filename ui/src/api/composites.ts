// Composite tasks: multi-step workflows planned into subtasks.
import { apiRequest, pathSegment } from "./request";
import { replyFailure } from "./replies";
import { isRecord, recordList } from "../lib/readers";

export type Composite = {
  id?: unknown;
  title?: unknown;
  mode?: unknown;
  compositeStatus?: unknown;
  subtaskIds?: unknown;
  materializationStep?: unknown;
  runId?: unknown;
  repo?: unknown;
  description?: unknown;
};

export const compositesKeys = {
  list: ["composites", "list"] as const,
  detail: (id: string) => ["composites", "detail", id] as const,
};

export async function fetchComposites(signal?: AbortSignal): Promise<Composite[]> {
  const reply = await apiRequest("/api/composites", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load composites");
  const composites = recordList<Composite>(reply.data, "composites");
  if (composites === null) throw new Error("Failed to load composites");
  return composites;
}

/** One composite (under `composite`, or the body itself); null when the reply holds none. */
export async function fetchComposite(id: string, signal?: AbortSignal): Promise<Composite | null> {
  const reply = await apiRequest("/api/composites/" + pathSegment(id), { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load composite");
  if (!isRecord(reply.data)) return null;
  const composite = isRecord(reply.data.composite) ? reply.data.composite : reply.data;
  return "id" in composite || "compositeStatus" in composite || "title" in composite ? (composite as Composite) : null;
}
