// Recent verification runs with their cache hits.
import { queryOptions } from "@tanstack/react-query";
import { apiCall, wording } from "./request";
import { listUnderKeyOfRecords, object, optionalBoolean, optionalNumber, text, type Decoded } from "./decode";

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

// A run reads every field leniently: the reply fails only where it holds no list of runs.
const runsReply = listUnderKeyOfRecords("runs", verificationRunDecoder);

export const verificationsKeys = { list: ["verifications", "list"] as const };

export async function fetchVerificationRuns(signal?: AbortSignal): Promise<VerificationRun[]> {
  return apiCall("/api/verification-runs", {
    signal,
    decode: runsReply,
    fallback: "Could not load verification runs",
    refused: wording.fallbackStatusOrReason,
    malformed: { worded: wording.errorOrFallback },
  });
}

export const verificationsQueries = {
  list: queryOptions({ queryKey: verificationsKeys.list, queryFn: ({ signal }) => fetchVerificationRuns(signal) }),
};
