// Approvals waiting for the owner's decision.
import { queryOptions } from "@tanstack/react-query";
import { apiCall, pathSegment } from "./request";
import { decodeReply, listOfRecords, object, text, type Decoded, listReplyOfRecords, anyRecord, unknownValue } from "./decode";

const approval = object({ id: text, kind: text, runId: text, prompt: text, context: text });
export type Approval = Decoded<typeof approval>;
export type ApprovalDecision = "approve" | "reject";

export const approvalsKeys = { list: ["approvals", "list"] as const };

export async function fetchApprovals(signal?: AbortSignal): Promise<Approval[]> {
  const approvals = await apiCall("/api/approvals", {
    signal,
    decode: listReplyOfRecords("approvals", anyRecord),
    fallback: "Failed to load approvals",
    malformed: "fallback",
  });
  return decodeReply(approvals, listOfRecords(approval), "approvals");
}

export async function decideApproval(id: string, decision: ApprovalDecision): Promise<void> {
  await apiCall("/api/approvals/" + pathSegment(id) + "/decision", {
    method: "POST",
    body: { decision },
    decode: unknownValue,
    fallback: "Action failed",
  });
}

export const approvalsQueries = {
  list: queryOptions({ queryKey: approvalsKeys.list, queryFn: ({ signal }) => fetchApprovals(signal) }),
};
