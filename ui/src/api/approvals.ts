// Approvals waiting for the owner's decision.
import { apiRequest, pathSegment } from "./request";
import { replyFailure } from "./replies";
import { recordList } from "../lib/readers";

export type Approval = { id?: unknown; kind?: unknown; runId?: unknown; prompt?: unknown; context?: unknown };
export type ApprovalDecision = "approve" | "reject";

export const approvalsKeys = { list: ["approvals", "list"] as const };

export async function fetchApprovals(signal?: AbortSignal): Promise<Approval[]> {
  const reply = await apiRequest("/api/approvals", { signal });
  if (!reply.ok) throw replyFailure(reply, "Failed to load approvals");
  const approvals = recordList<Approval>(reply.data, "approvals");
  if (approvals === null) throw new Error("Failed to load approvals");
  return approvals;
}

export async function decideApproval(id: string, decision: ApprovalDecision): Promise<void> {
  const reply = await apiRequest("/api/approvals/" + pathSegment(id) + "/decision", { method: "POST", body: { decision } });
  if (!reply.ok) throw replyFailure(reply, "Action failed");
}
