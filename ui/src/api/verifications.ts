// Recent verification runs with their cache hits.
import { queryOptions } from "@tanstack/react-query";
import { apiRequest } from "./request";
import {
  decodeReply,
  listOfRecords,
  object,
  optionalBoolean,
  optionalNumber,
  text,
  type Decoded,
  decodeOr,
  listUnderKeyOfRecords,
  anyRecord,
} from "./decode";
import { isRecord } from "../lib/readers";

/** One verification run as the screen reads it. */
export const verificationRunDecoder = object({
  id: text,
  command: text,
  verdict: text,
  cacheHit: optionalBoolean,
  durationMs: optionalNumber,
  savedMs: optionalNumber,
});
export type VerificationRun = Decoded<typeof verificationRunDecoder>;

export const verificationsKeys = { list: ["verifications", "list"] as const };

export async function fetchVerificationRuns(signal?: AbortSignal): Promise<VerificationRun[]> {
  const reply = await apiRequest("/api/verification-runs", { signal });
  const error = isRecord(reply.data) && typeof reply.data.error === "string" && reply.data.error !== "" ? reply.data.error : null;
  if (!reply.ok)
    throw new Error(
      error ??
        (reply.status > 0
          ? "Could not load verification runs (" + reply.status + ")"
          : (reply.failure ?? "Could not load verification runs")),
    );
  const runs = decodeOr(reply.data, listUnderKeyOfRecords("runs", anyRecord), null);
  if (runs === null) throw new Error(error ?? "Could not load verification runs");
  return decodeReply(runs, listOfRecords(verificationRunDecoder), "verification runs");
}

export const verificationsQueries = {
  list: queryOptions({ queryKey: verificationsKeys.list, queryFn: ({ signal }) => fetchVerificationRuns(signal) }),
};
