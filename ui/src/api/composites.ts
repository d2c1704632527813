// Composite tasks: multi-step workflows planned into subtasks.
import { apiRequest, pathSegment } from "./request";
import { replyFailure } from "./replies";
import { decodeReply, listOfRecords, object, text, textListOrEmpty, type Decoded, decodeOr, listReplyOfRecords, anyRecord } from "./decode";
import { isRecord } from "../lib/readers";

/** One composite as the screens read it. */
export const compositeDecoder = object({
  id: text,
  title: text,
  mode: text,
  compositeStatus: text,
  subtaskIds: textListOrEmpty,
  materializationStep: text,
  runId: text,
  repo: text,
  description: text,
});
export type Composite = Decoded<typeof compositeDecoder>;

export const compositesKeys = {
  list: ["composites", "list"] as const,
  detail: (id: string) => ["composites", "detail", id] as const,
};

export async function fetchComposites(signal?: AbortSignal): Promise<Composite[]> {
  const reply = await apiRequest("/api/composites", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load composites");
  const composites = decodeOr(reply.data, listReplyOfRecords("composites", anyRecord), null);
  if (composites === null) throw new Error("Failed to load composites");
  return decodeReply(composites, listOfRecords(compositeDecoder), "composites");
}

/** One composite (under `composite`, or the body itself); null when the reply holds none. */
export async function fetchComposite(id: string, signal?: AbortSignal): Promise<Composite | null> {
  const reply = await apiRequest("/api/composites/" + pathSegment(id), { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load composite");
  if (!isRecord(reply.data)) return null;
  const found = isRecord(reply.data.composite) ? reply.data.composite : reply.data;
  if (!("id" in found || "compositeStatus" in found || "title" in found)) return null;
  return decodeReply(found, compositeDecoder, "composite");
}
