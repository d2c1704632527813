import { useState } from "react";
import { cleanupRestore, restoreCheckout, reviewDrafts, type Draft, type ReviewDecision } from "../../api/jobs";
import { VirtualRows } from "../../components/VirtualRows";
import { oneOf } from "../../lib/choices";
import { toggled } from "../../lib/sets";
import { AttemptDiff, DiagnosticLine } from "./AttemptDetails";
import { useJobAction, useJobsBusy, useNotice } from "./jobActions";
import { joined, orText } from "./jobText";
import { WatchRez } from "./WatchRez";
import { draftKey, JOB_LIST_LOOK } from "./jobRules";

const DECISIONS: readonly ReviewDecision[] = ["accept", "reject", "defer"];

type Restores = ReadonlyMap<string, string>;

export function DraftsSection({ drafts, chatUrl }: { drafts: Draft[] | undefined; chatUrl: string | null | undefined }) {
  const [decision, setDecision] = useState<ReviewDecision>("accept");
  const [reason, setReason] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  // The restored checkout of each job, by job id, until it is cleared.
  const [restores, setRestores] = useState<Restores>(new Map());
  const busy = useJobsBusy();
  const report = useNotice();

  // Only drafts still in the queue count; a selection follows its draft through any reorder.
  const shownDrafts = drafts ?? [];
  const chosen = shownDrafts.filter((draft) => selected.has(draftKey(draft)));

  function toggle(key: string) {
    setSelected((current) => toggled(current, key));
  }

  const review = useJobAction(async ({ jobIds, decision, reason }: { jobIds: string[]; decision: ReviewDecision; reason: string }) => {
    await reviewDrafts(jobIds, decision, reason);
    setSelected(new Set());
    setReason("");
    const n = jobIds.length;
    return decision + " recorded for " + n + " job" + (n === 1 ? "" : "s") + ".";
  });
  const restore = useJobAction(
    async (draft: Draft) => {
      const jobId = draft.jobId ?? "";
      const { restoreId, checkoutDir } = await restoreCheckout(jobId, draft.attemptId ?? "");
      setRestores((current) => new Map(current).set(jobId, restoreId));
      return "Restored SQL patch to " + checkoutDir;
    },
    { refresh: false },
  );
  const clearRestore = useJobAction(
    async ({ jobId, restoreId }: { jobId: string; restoreId: string }) => {
      await cleanupRestore(restoreId);
      setRestores((current) => {
        const next = new Map(current);
        next.delete(jobId);
        return next;
      });
      return "Cleared restore " + restoreId + ".";
    },
    { refresh: false },
  );

  function apply() {
    if (chosen.length === 0 || reason.trim() === "") {
      report((current) => ({ ...current, error: "Select completed drafts and provide a reason for the decision." }));
      return;
    }
    review.mutate({ jobIds: chosen.map((draft) => draft.jobId ?? ""), decision, reason });
  }

  return (
    <section className="jobs__section" aria-labelledby="jobs-drafts">
      <h2 id="jobs-drafts">Completed drafts</h2>
      <p className="jobs__note">SQL-backed review queue. Decisions are recorded with your reason.</p>
      <div className="jobs__review">
        <label>
          Decision{" "}
          <select
            value={decision}
            onChange={(event) => {
              const chosen = oneOf(DECISIONS, event.target.value);
              if (chosen !== undefined) setDecision(chosen);
            }}
          >
            <option value="accept">Accept</option>
            <option value="reject">Reject</option>
            <option value="defer">Defer</option>
          </select>
        </label>
        <input aria-label="Reason" placeholder="Reason for decision" value={reason} onChange={(event) => setReason(event.target.value)} />
        <button type="button" className="button button--primary" disabled={busy || chosen.length === 0} onClick={apply}>
          Apply to {chosen.length}
        </button>
      </div>
      {drafts !== undefined && drafts.length === 0 ? (
        <p>No completed drafts need review.</p>
      ) : (
        <VirtualRows
          items={shownDrafts}
          label="Completed drafts"
          {...JOB_LIST_LOOK}
          rowHeight={160}
          rowKey={draftKey}
          rowLabel={(draft) => "Draft " + (draft.jobId ?? "")}
          render={(draft) => {
            const key = draftKey(draft);
            const jobId = draft.jobId ?? "";
            return (
              <DraftEntry
                draft={draft}
                chatUrl={chatUrl}
                busy={busy}
                checked={selected.has(key)}
                restoreId={restores.get(jobId)}
                onToggle={() => toggle(key)}
                onRestore={() => restore.mutate(draft)}
                onClearRestore={(restoreId) => clearRestore.mutate({ jobId, restoreId })}
              />
            );
          }}
        />
      )}
    </section>
  );
}

type DraftEntryProps = {
  draft: Draft;
  chatUrl: string | null | undefined;
  busy: boolean;
  checked: boolean;
  restoreId: string | undefined;
  onToggle: () => void;
  onRestore: () => void;
  onClearRestore: (restoreId: string) => void;
};

function DraftEntry({ draft, chatUrl, busy, checked, restoreId, onToggle, onRestore, onClearRestore }: DraftEntryProps) {
  const jobId = draft.jobId ?? "";
  const attemptId = draft.attemptId ?? "";
  const verification = draft.hostVerification ?? { commands: [] };
  const diagnostic = draft.latestDiagnostic ?? null;
  const latest = draft.latestDecision ?? null;
  return (
    <>
      <label className="job-row__head">
        <input type="checkbox" checked={checked} onChange={onToggle} />
        <strong>
          {jobId} · {draft.templateId ?? ""} v{draft.templateVersion ?? ""}
        </strong>
      </label>
      <div>{orText(verification.status, "verification unavailable")}</div>
      <div>
        {orText(draft.modelIdentity, "unknown")} · base {orText((draft.baseRevision ?? "").slice(0, 12), "unknown")} · patch{" "}
        {orText((draft.patchSha256 ?? "").slice(0, 12), "empty")} · cleanup {orText(draft.cleanupState, "unknown")}
      </div>
      <div>
        Source: {draft.workspaceDir ?? ""} · pinned root: {draft.workspaceRoot ?? ""} · attempt root: {draft.attemptWorkspaceRoot ?? ""} ·
        checkout: {draft.attemptWorkspaceDir ?? ""}
      </div>
      <div>
        Allowed: {joined(draft.allowedPaths, "none")} · changed: {joined(draft.changedFiles, "none")} · receipt:{" "}
        {orText(draft.receiptId, "none")}
      </div>
      {diagnostic !== null && (
        <div
          className={
            diagnostic.status === "pass-with-warnings" || diagnostic.status === "fail" ? "job-attempt__diagnostic--warn" : undefined
          }
        >
          <DiagnosticLine diagnostic={diagnostic} />
        </div>
      )}
      {verification.commands.map((command, index) => (
        <div key={index} className="mono">
          {command.command ?? ""} · exit {command.exitCode ?? ""} · {command.output ?? ""}
        </div>
      ))}
      <div className="job-row__actions">
        {jobId !== "" && attemptId !== "" && (
          <AttemptDiff jobId={jobId} attemptId={attemptId} label={{ show: "View SQL diff", hide: "Hide diff" }} />
        )}
        <button type="button" className="button" disabled={busy || jobId === ""} onClick={onRestore}>
          Restore checkout
        </button>
        {restoreId !== undefined && (
          <button type="button" className="button" disabled={busy} onClick={() => onClearRestore(restoreId)}>
            Clear restored checkout
          </button>
        )}
        <WatchRez chatUrl={chatUrl} session={draft.rezSessionId} />
      </div>
      {latest !== null && (
        <div>
          Latest: {latest.decision ?? ""} by {latest.actor ?? ""} — {latest.reason ?? ""}
        </div>
      )}
    </>
  );
}
