// Composite tasks: multi-step workflows planned into subtasks.
import { queryOptions } from "@tanstack/react-query";
import { apiCall, pathSegment } from "./request";
import {
  decodeReply,
  listOfRecords,
  object,
  text,
  textListOrEmpty,
  type Decoded,
  listReplyOfRecords,
  anyRecord,
  unknownValue,
} from "./decode";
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
  const composites = await apiCall("/api/composites", {
    signal,
    decode: listReplyOfRecords("composites", anyRecord),
    fallback: "Failed to load composites",
    malformed: "fallback",
  });
  return decodeReply(composites, listOfRecords(compositeDecoder), "composites");
}

/** One composite (under `composite`, or the body itself); null when the reply holds none. */
export async function fetchComposite(id: string, signal?: AbortSignal): Promise<Composite | null> {
  const data = await apiCall("/api/composites/" + pathSegment(id), { signal, decode: unknownValue, fallback: "Failed to load composite" });
  if (!isRecord(data)) return null;
  const found = isRecord(data.composite) ? data.composite : data;
  if (!("id" in found || "compositeStatus" in found || "title" in found)) return null;
  return decodeReply(found, compositeDecoder, "composite");
}

export const compositesQueries = {
  list: queryOptions({ queryKey: compositesKeys.list, queryFn: ({ signal }) => fetchComposites(signal) }),
  detail: (id: string) => queryOptions({ queryKey: compositesKeys.detail(id), queryFn: ({ signal }) => fetchComposite(id, signal) }),
};
