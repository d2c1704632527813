// Approvals waiting for the owner's decision.
import { apiRequest, pathSegment } from "./request";
import { replyFailure } from "./replies";
import { decodeReply, listOfRecords, object, text, type Decoded, decodeOr, listReplyOfRecords, anyRecord } from "./decode";

const approval = object({ id: text, kind: text, runId: text, prompt: text, context: text });
export type Approval = Decoded<typeof approval>;
export type ApprovalDecision = "approve" | "reject";

export const approvalsKeys = { list: ["approvals", "list"] as const };

export async function fetchApprovals(signal?: AbortSignal): Promise<Approval[]> {
  const reply = await apiRequest("/api/approvals", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load approvals");
  const approvals = decodeOr(reply.data, listReplyOfRecords("approvals", anyRecord), null);
  if (approvals === null) throw new Error("Failed to load approvals");
  return decodeReply(approvals, listOfRecords(approval), "approvals");
}

export async function decideApproval(id: string, decision: ApprovalDecision): Promise<void> {
  const reply = await apiRequest("/api/approvals/" + pathSegment(id) + "/decision", { method: "POST", body: { decision } });
  if (!reply.ok) throw replyFailure(reply, "Action failed");
}
