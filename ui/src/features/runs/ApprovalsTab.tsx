import { useMutation, useMutationState, useQuery, useQueryClient } from "@tanstack/react-query";
import { memo, useCallback, useState } from "react";
import { approvalsKeys, approvalsQueries, decideApproval, type Approval, type ApprovalDecision } from "../../api/approvals";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { VirtualRows } from "../../components/VirtualRows";
import { messageOf, recordOf } from "../../lib/readers";

const REFRESH_MS = 3000;

const decideKey = ["approvals", "decide"] as const;
type Decision = { id: string; decision: ApprovalDecision };

export function ApprovalsTab() {
  const queryClient = useQueryClient();
  const query = useQuery({ ...approvalsQueries.list, refetchInterval: REFRESH_MS });
  const [actionError, setActionError] = useState<string | null>(null);
  const decide = useMutation({
    mutationKey: decideKey,
    mutationFn: ({ id, decision }: Decision) => decideApproval(id, decision),
    onMutate: () => setActionError(null),
    onSuccess: async (_done, { id }) => {
      // A refresh that left before the decision would bring the card back: drop it, then remove the card.
      await queryClient.cancelQueries({ queryKey: approvalsKeys.list });
      queryClient.setQueryData<Approval[]>(approvalsKeys.list, (current) =>
        (current ?? []).filter((approval) => (approval.id ?? "") !== id),
      );
    },
    onError: (error) => setActionError(messageOf(error, "Action failed")),
  });
  // Every card whose decision is on its way, whichever click sent it.
  const sending = useMutationState({
    filters: { mutationKey: decideKey, status: "pending" },
    select: (mutation) => recordOf(mutation.state.variables).id,
  });

  const { mutate } = decide;
  const onDecide = useCallback((id: string, decision: ApprovalDecision) => mutate({ id, decision }), [mutate]);

  const approvals = query.data;
  return (
    <div className="page approvals">
      <header className="page__header runs__header">
        <h1 className="page__title">
          Approvals
          {approvals !== undefined && approvals.length > 0 && (
            <span className="count-badge" aria-label={approvals.length + " pending"}>
              {approvals.length}
            </span>
          )}
        </h1>
        <button type="button" className="button" onClick={() => void query.refetch()}>
          Refresh
        </button>
      </header>
      {query.isError && <Alert tone="error">{messageOf(query.error, "Failed to load approvals")}</Alert>}
      {actionError !== null && <Alert tone="error">{actionError}</Alert>}
      {approvals === undefined ? (
        query.isError ? null : (
          <Busy />
        )
      ) : approvals.length === 0 ? (
        <p>No pending approvals.</p>
      ) : (
        <VirtualRows
          items={approvals}
          label="Pending approvals"
          className="approvals__cards"
          scrollerClassName="virtual-rows__scroller--tall"
          rowClassName="approval-card"
          rowLabel={(approval) => "Approval " + (approval.id ?? "")}
          rowHeight={170}
          gap={12}
          rowKey={(approval, index) => (approval.id ?? "") + "\u0000" + index}
          render={(approval) => <ApprovalCard approval={approval} busy={sending.includes(approval.id ?? "")} onDecide={onDecide} />}
        />
      )}
    </div>
  );
}

// Memoised on its props: a refresh that brings the same approval leaves its card alone.
const ApprovalCard = memo(function ApprovalCard({
  approval,
  busy,
  onDecide,
}: {
  approval: Approval;
  busy: boolean;
  onDecide: (id: string, decision: ApprovalDecision) => void;
}) {
  const id = approval.id ?? "";
  return (
    <>
      <div className="approval-card__kind">{(approval.kind ?? "").toUpperCase()}</div>
      <div>Run: {approval.runId ?? "—"}</div>
      <pre className="approval-card__prompt">{approval.prompt ?? ""}</pre>
      {approval.context !== undefined && <div>Context: {approval.context}</div>}
      <div className="approval-card__actions">
        <button type="button" className="button button--primary" disabled={busy || id === ""} onClick={() => onDecide(id, "approve")}>
          Approve
        </button>
        <button type="button" className="button button--danger" disabled={busy || id === ""} onClick={() => onDecide(id, "reject")}>
          Reject
        </button>
      </div>
    </>
  );
});
