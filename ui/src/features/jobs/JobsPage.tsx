import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  cleanupRestore,
  fetchAttemptDiff,
  fetchChatUiUrl,
  fetchDelegationWorkspaces,
  fetchJobDetail,
  fetchJobs,
  fetchReviewQueue,
  fetchWorkspaceRoot,
  handOff,
  jobAction,
  jobsKeys,
  pruneDelegationWorkspaces,
  restoreCheckout,
  reviewDrafts,
  saveWorkspaceRoot,
  type Attempt,
  type Diagnostic,
  type Draft,
  type Job,
  type ReviewDecision,
  type VerifierResult,
} from "../../api/jobs";
import { Alert } from "../../components/Alert";
import { VirtualRows } from "../../components/VirtualRows";
import { toText } from "../../lib/text";
import { counted, draftKey, eventLine, jobActions, megabytes, portLabel, pruneCounts } from "./jobRules";
import { isRecord, listOf, messageOf } from "../../lib/readers";

const REFRESH_MS = 5000;
const HANDOFF_TARGETS = ["local", "deepseek-flash", "deepseek-pro"];

type Actions = {
  busy: boolean;
  run: (work: () => Promise<string>, refresh?: boolean) => Promise<void>;
};

function joined(value: unknown, placeholder: string): string {
  const items = listOf(value).map((item) => toText(item, ""));
  return items.length === 0 ? placeholder : items.join(", ");
}

function orText(value: unknown, placeholder: string): string {
  const text = toText(value, "");
  return text === "" ? placeholder : text;
}

function WatchRez({ chatUrl, session }: { chatUrl: string | null | undefined; session: unknown }) {
  if (chatUrl == null || !session) return null;
  return (
    <a className="button button--ghost" href={chatUrl} target="_blank" rel="noopener noreferrer">
      Watch REZ {portLabel(chatUrl)}
    </a>
  );
}

export function JobsPage() {
  const jobsQuery = useQuery({ queryKey: jobsKeys.list, queryFn: ({ signal }) => fetchJobs(signal), refetchInterval: REFRESH_MS });
  const draftsQuery = useQuery({ queryKey: jobsKeys.reviewQueue, queryFn: ({ signal }) => fetchReviewQueue(signal), refetchInterval: REFRESH_MS });
  const rootQuery = useQuery({ queryKey: jobsKeys.workspaceRoot, queryFn: ({ signal }) => fetchWorkspaceRoot(signal), refetchInterval: REFRESH_MS });
  const chatQuery = useQuery({ queryKey: jobsKeys.chatUiUrl, queryFn: ({ signal }) => fetchChatUiUrl(signal), staleTime: Infinity });

  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);

  function refreshAll() {
    return Promise.all([jobsQuery.refetch(), draftsQuery.refetch(), rootQuery.refetch()]);
  }

  const actions: Actions = {
    busy,
    run: async (work, refresh = true) => {
      setBusy(true);
      setActionError(null);
      setStatus(null);
      try {
        const message = await work();
        setStatus(message);
        if (refresh) await refreshAll();
      } catch (error) {
        setActionError(messageOf(error, "Request failed"));
      } finally {
        setBusy(false);
      }
    },
  };

  const loadError = [jobsQuery, draftsQuery, rootQuery].find((query) => query.isError)?.error;
  const error = actionError ?? (loadError !== undefined ? messageOf(loadError, "Request failed") : null);
  const chatUrl = chatQuery.data;
  const jobs = jobsQuery.data ?? [];

  return (
    <div className="page jobs">
      {error !== null && <Alert tone="error">{error}</Alert>}
      {status !== null && <Alert tone="success">{status}</Alert>}
      <WorkspaceRootSection server={rootQuery.data ?? ""} actions={actions} />
      <DelegationSection />
      <section className="jobs__section" aria-labelledby="jobs-queue">
        <header className="jobs__head">
          <h2 id="jobs-queue">Execution queue</h2>
          <button type="button" className="button" onClick={() => void refreshAll()}>
            Refresh
          </button>
        </header>
        <p className="jobs__note">Completed means host checks passed. Integration still requires review.</p>
        {jobsQuery.data !== undefined && jobsQuery.data.length === 0 ? (
          <p>No SQL jobs are queued.</p>
        ) : (
          <VirtualRows
            count={jobs.length}
            label="Jobs"
            className="jobs__list"
            rowClassName="job-row"
            scrollerClassName="virtual-rows__scroller--tall"
            rowHeight={120}
            gap={8}
            rowKey={(index) => toText(jobs[index]!.jobId, "") + "\u0000" + index}
            rowLabel={(index) => "Job " + toText(jobs[index]!.jobId, "")}
            render={(index) => <JobRow job={jobs[index]!} actions={actions} chatUrl={chatUrl} />}
          />
        )}
      </section>
      <DraftsSection drafts={draftsQuery.data} actions={actions} chatUrl={chatUrl} onError={setActionError} />
    </div>
  );
}

function WorkspaceRootSection({ server, actions }: { server: string; actions: Actions }) {
  // While the field is focused or changed it keeps what the user has, whatever the refresh brings.
  const [edit, setEdit] = useState<{ text: string; changed: boolean; focused: boolean } | null>(null);
  const value = edit?.text ?? server;
  async function save() {
    const root = value;
    await actions.run(async () => {
      await saveWorkspaceRoot(root);
      setEdit((current) => (current === null || current.focused ? (current === null ? null : { ...current, changed: false }) : null));
      return "Workspace root saved for newly submitted jobs.";
    });
  }
  return (
    <section className="jobs__section" aria-labelledby="jobs-root">
      <header className="jobs__head">
        <h2 id="jobs-root">Workspace root</h2>
        <button type="button" className="button" disabled={actions.busy} onClick={() => void save()}>
          Save root
        </button>
      </header>
      <p className="jobs__note">Saved in SQL. Changes apply to newly submitted jobs only.</p>
      <input
        className="field__input"
        aria-label="Workspace root"
        value={value}
        onFocus={() => setEdit((current) => current ?? { text: server, changed: false, focused: true })}
        onChange={(event) => setEdit({ text: event.target.value, changed: true, focused: true })}
        onBlur={() => setEdit((current) => (current === null || !current.changed ? null : { ...current, focused: false }))}
      />
    </section>
  );
}

function DelegationSection() {
  const query = useQuery({ queryKey: jobsKeys.delegation, queryFn: ({ signal }) => fetchDelegationWorkspaces(signal), staleTime: Infinity });
  const [pruning, setPruning] = useState(false);
  const [pruneError, setPruneError] = useState<string | null>(null);
  const workspaces = query.data;

  async function prune() {
    setPruning(true);
    setPruneError(null);
    try {
      await pruneDelegationWorkspaces();
      await query.refetch();
    } catch (error) {
      setPruneError(messageOf(error, "Could not prune finished folders."));
    } finally {
      setPruning(false);
    }
  }

  const counts = workspaces !== undefined ? pruneCounts(workspaces) : { finished: 0, stale: 0 };
  return (
    <section className="jobs__section" aria-labelledby="jobs-delegation">
      <h2 id="jobs-delegation">Delegation workspaces</h2>
      {query.isError && <Alert tone="error">{messageOf(query.error, "Could not load delegation workspaces.")}</Alert>}
      {pruneError !== null && <Alert tone="error">{pruneError}</Alert>}
      {workspaces !== undefined && (
        <>
          <p className="mono">{toText(workspaces.root, "")}</p>
          {workspaces.slots.length > 0 && (
            <table className="data-table" aria-label="Workspace slots">
              <tbody>
                {workspaces.slots.map((slot, index) => (
                  <tr key={index}>
                    <td>{toText(slot.name, "")}</td>
                    <td className="mono">{toText(slot.path, "")}</td>
                    <td>{megabytes(slot.sizeBytes)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <p>
            {counted(counts.finished, "finished folder", "finished folders")} · {counted(counts.stale, "stale entry", "stale entries")}
          </p>
          {workspaces.rezWorkspaceLists.map((lane, index) => {
            const name = toText(lane.lane, "");
            const stale = listOf(lane.stale).filter(isRecord);
            const failed = listOf(lane.failed).length;
            const total = typeof lane.total === "number" ? lane.total : 0;
            return (
              <div key={name + "\u0000" + index} className="jobs__lane">
                <strong>{name}</strong> {counted(total, "entry", "entries")}
                {lane.reachable === true ? (
                  <>
                    <ul>
                      {stale.map((entry, i) => (
                        <li key={i}>
                          {orText(entry.title, toText(entry.id, ""))} <span className="mono">{toText(entry.path, "")}</span>
                        </li>
                      ))}
                    </ul>
                    {failed > 0 && <p>{failed === 1 ? "1 entry failed to remove" : failed + " entries failed to remove"}</p>}
                  </>
                ) : (
                  <p>{name} REZ not reachable</p>
                )}
              </div>
            );
          })}
        </>
      )}
      <button type="button" className="button" disabled={pruning || (counts.finished === 0 && counts.stale === 0)} onClick={() => void prune()}>
        Clean up unused workspaces
      </button>
    </section>
  );
}

function JobRow({ job, actions, chatUrl }: { job: Job; actions: Actions; chatUrl: string | null | undefined }) {
  const jobId = toText(job.jobId, "");
  const last = isRecord(job.lastAttempt) ? job.lastAttempt : {};
  const { actions: allowed, handoff } = jobActions(job.state);
  const [open, setOpen] = useState(false);
  const [target, setTarget] = useState("local");
  const [approvalId, setApprovalId] = useState("");

  const act = (action: "pause" | "resume" | "cancel") =>
    actions.run(async () => {
      await jobAction(jobId, action);
      return action + " requested for " + jobId;
    });
  const sendHandoff = () =>
    actions.run(async () => {
      await handOff(jobId, target, target.startsWith("deepseek-") ? approvalId : "");
      return "Handoff requested for " + jobId + ".";
    });
  const labels = { pause: "Pause", resume: "Resume", cancel: "Cancel" } as const;

  return (
    <>
      <div className="job-row__head">
        <strong>
          {jobId} · {toText(job.state, "")}
        </strong>
      </div>
      <div className="job-row__prompt">{toText(job.prompt, "")}</div>
      <div className="job-row__last">
        {orText(last.modelIdentity, "not started")} · {orText(last.status, "not started")} · {orText(last.receiptId, "no receipt yet")}
      </div>
      <div className="job-row__actions">
        <button type="button" className="button button--ghost" aria-expanded={open} onClick={() => setOpen((value) => !value)}>
          {open ? "Hide attempt details" : "Attempt details"}
        </button>
        <WatchRez chatUrl={chatUrl} session={last.rezSessionId} />
        {allowed.map((action) => (
          <button key={action} type="button" className="button" disabled={actions.busy || jobId === ""} onClick={() => void act(action)}>
            {labels[action]}
          </button>
        ))}
        {handoff && (
          <span className="job-row__handoff">
            <select aria-label={"Handoff target for " + jobId} value={target} onChange={(event) => setTarget(event.target.value)}>
              {HANDOFF_TARGETS.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
            {target.startsWith("deepseek-") && (
              <input aria-label={"Owner approval id for " + jobId} placeholder="owner approval id" value={approvalId} onChange={(event) => setApprovalId(event.target.value)} />
            )}
            <button type="button" className="button" disabled={actions.busy || jobId === ""} onClick={() => void sendHandoff()}>
              Hand off
            </button>
          </span>
        )}
      </div>
      {open && jobId !== "" && <AttemptDetails jobId={jobId} />}
    </>
  );
}

function VerifierLines({ results }: { results: unknown }) {
  const entries = listOf(results).filter(isRecord) as VerifierResult[];
  if (entries.length === 0) return <div>No host verifier output was recorded.</div>;
  return (
    <>
      {entries.map((result, index) => (
        <div key={index} className="job-attempt__verifier">
          Verifier: {orText(result.command, "host check")} · exit {orText(result.exitCode, "unknown")} · {toText(result.output, "")}
        </div>
      ))}
    </>
  );
}

function DiagnosticLine({ diagnostic }: { diagnostic: Diagnostic }) {
  const status = toText(diagnostic.status, "");
  const warn = status === "pass-with-warnings";
  return (
    <div className={"job-attempt__diagnostic" + (warn ? " job-attempt__diagnostic--warn" : "")}>
      Diagnostic: {status} · reviewed by {toText(diagnostic.reviewedBy, "")}
      {(listOf(diagnostic.findings).filter(isRecord) as Record<string, unknown>[]).map((finding, index) => (
        <div key={index} className="job-attempt__finding">
          {toText(finding.severity, "")} · {toText(finding.category, "")} · {toText(finding.summary, "")} · {toText(finding.remediationState, "")}
        </div>
      ))}
    </div>
  );
}

function AttemptDiff({ jobId, attemptId, label }: { jobId: string; attemptId: string; label: { show: string; hide: string } }) {
  const queryClient = useQueryClient();
  const [open, setOpen] = useState(false);
  const query = useQuery({ queryKey: jobsKeys.diff(jobId, attemptId), queryFn: ({ signal }) => fetchAttemptDiff(jobId, attemptId, signal), enabled: open, staleTime: Infinity });
  function toggle() {
    // Hiding drops the patch; the next view fetches it again.
    if (open) queryClient.removeQueries({ queryKey: jobsKeys.diff(jobId, attemptId) });
    setOpen(!open);
  }
  return (
    <>
      <button type="button" className="button button--ghost" aria-expanded={open} onClick={toggle}>
        {open ? label.hide : label.show}
      </button>
      {open && query.isError && <Alert tone="error">{messageOf(query.error, "Request failed")}</Alert>}
      {open && query.data !== undefined && <pre className="jobs__diff">{query.data === "" ? "(empty patch)" : query.data}</pre>}
    </>
  );
}

function AttemptBlock({ jobId, attempt }: { jobId: string; attempt: Attempt }) {
  const prepared = attempt.workspacePreparationMs;
  const attemptId = toText(attempt.attemptId, "");
  return (
    <li className="job-attempt">
      <div>
        Attempt {toText(attempt.attemptNumber, "")} · {toText(attempt.outcome, "")} · {orText(attempt.status, "no verifier status")}
      </div>
      <div>
        Model: {orText(attempt.modelIdentity, "unknown")} · REZ mode: {orText(attempt.rezMode, "unknown")} · base: {orText(attempt.baseRevision, "unknown")}
      </div>
      <div>
        Receipt: {orText(attempt.receiptId, "none")} · session: {orText(attempt.rezSessionId, "none")} · patch: {orText(attempt.patchSha256, "none")} · cleanup:{" "}
        {orText(attempt.cleanupState, "none")}
      </div>
      <div>
        Changed files: {joined(attempt.changedFiles, "none")} · dependency cache: {orText(attempt.dependencyCacheKey, "none")}
        {typeof prepared === "number" && " · prepared in " + prepared + " ms"}
      </div>
      <VerifierLines results={attempt.verification} />
      {(listOf(attempt.diagnostics).filter(isRecord) as Diagnostic[]).map((diagnostic, index) => (
        <DiagnosticLine key={index} diagnostic={diagnostic} />
      ))}
      {toText(attempt.patchSha256, "") !== "" && attemptId !== "" && (
        <AttemptDiff jobId={jobId} attemptId={attemptId} label={{ show: "View SQL attempt diff", hide: "Hide SQL attempt diff" }} />
      )}
    </li>
  );
}

function AttemptDetails({ jobId }: { jobId: string }) {
  // Fetched at the first opening and kept: later toggles only show or hide it.
  const query = useQuery({ queryKey: jobsKeys.detail(jobId), queryFn: ({ signal }) => fetchJobDetail(jobId, signal), staleTime: Infinity });
  const detail = query.data;
  if (detail === undefined) {
    return (
      <div className="job-attempts">
        {query.isError && <Alert tone="error">{messageOf(query.error, "Request failed")}</Alert>}
        <p>Loading SQL attempt history…</p>
      </div>
    );
  }
  return (
    <div className="job-attempts">
      <p>
        Pinned workspace: {toText(detail.workspaceRoot, "")} · source: {toText(detail.workspaceDir, "")}
      </p>
      <ul className="job-attempts__list">
        {detail.attempts.map((attempt, index) => (
          <AttemptBlock key={toText(attempt.attemptId, "") + "\u0000" + index} jobId={jobId} attempt={attempt} />
        ))}
      </ul>
      <h3>Job events</h3>
      <ul className="job-events" aria-label={"Job events of " + jobId}>
        {detail.events.map((event, index) => (
          <li key={index}>{eventLine(event)}</li>
        ))}
      </ul>
    </div>
  );
}

function DraftsSection({
  drafts,
  actions,
  chatUrl,
  onError,
}: {
  drafts: Draft[] | undefined;
  actions: Actions;
  chatUrl: string | null | undefined;
  onError: (text: string) => void;
}) {
  const [decision, setDecision] = useState<ReviewDecision>("accept");
  const [reason, setReason] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [restores, setRestores] = useState<ReadonlyMap<string, string>>(new Map());

  // Only drafts still in the queue count; a selection follows its draft through any reorder.
  const shownDrafts = drafts ?? [];
  const chosen = shownDrafts.filter((draft) => selected.has(draftKey(draft)));

  function toggle(key: string) {
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  }

  async function apply() {
    if (chosen.length === 0 || reason.trim() === "") {
      onError("Select completed drafts and provide a reason for the decision.");
      return;
    }
    const jobIds = chosen.map((draft) => toText(draft.jobId, ""));
    const n = jobIds.length;
    await actions.run(async () => {
      await reviewDrafts(jobIds, decision, reason);
      setSelected(new Set());
      setReason("");
      return decision + " recorded for " + n + " job" + (n === 1 ? "" : "s") + ".";
    });
  }

  async function restore(draft: Draft) {
    const jobId = toText(draft.jobId, "");
    await actions.run(async () => {
      const { restoreId, checkoutDir } = await restoreCheckout(jobId, toText(draft.attemptId, ""));
      setRestores((current) => new Map(current).set(jobId, restoreId));
      return "Restored SQL patch to " + checkoutDir;
    }, false);
  }

  async function clearRestore(jobId: string, restoreId: string) {
    await actions.run(async () => {
      await cleanupRestore(restoreId);
      setRestores((current) => {
        const next = new Map(current);
        next.delete(jobId);
        return next;
      });
      return "Cleared restore " + restoreId + ".";
    }, false);
  }

  return (
    <section className="jobs__section" aria-labelledby="jobs-drafts">
      <h2 id="jobs-drafts">Completed drafts</h2>
      <p className="jobs__note">SQL-backed review queue. Decisions are recorded with your reason.</p>
      <div className="jobs__review">
        <label>
          Decision{" "}
          <select value={decision} onChange={(event) => setDecision(event.target.value as ReviewDecision)}>
            <option value="accept">Accept</option>
            <option value="reject">Reject</option>
            <option value="defer">Defer</option>
          </select>
        </label>
        <input aria-label="Reason" placeholder="Reason for decision" value={reason} onChange={(event) => setReason(event.target.value)} />
        <button type="button" className="button button--primary" disabled={actions.busy || chosen.length === 0} onClick={() => void apply()}>
          Apply to {chosen.length}
        </button>
      </div>
      {drafts !== undefined && drafts.length === 0 ? (
        <p>No completed drafts need review.</p>
      ) : (
        <VirtualRows
          count={shownDrafts.length}
          label="Completed drafts"
          className="jobs__list"
          rowClassName="job-row"
          scrollerClassName="virtual-rows__scroller--tall"
          rowHeight={160}
          gap={8}
          rowKey={(index) => draftKey(shownDrafts[index]!)}
          rowLabel={(index) => "Draft " + toText(shownDrafts[index]!.jobId, "")}
          render={(index) => {
            const draft = shownDrafts[index]!;
            const key = draftKey(draft);
            const jobId = toText(draft.jobId, "");
            const attemptId = toText(draft.attemptId, "");
            const verification = isRecord(draft.hostVerification) ? draft.hostVerification : {};
            const diagnostic = isRecord(draft.latestDiagnostic) ? (draft.latestDiagnostic as Diagnostic) : null;
            const latest = isRecord(draft.latestDecision) ? draft.latestDecision : null;
            const restoreId = restores.get(jobId);
            return (
              <>
                <label className="job-row__head">
                  <input type="checkbox" checked={selected.has(key)} onChange={() => toggle(key)} />
                  <strong>
                    {jobId} · {toText(draft.templateId, "")} v{toText(draft.templateVersion, "")}
                  </strong>
                </label>
                <div>{orText(verification.status, "verification unavailable")}</div>
                <div>
                  {orText(draft.modelIdentity, "unknown")} · base {orText(toText(draft.baseRevision, "").slice(0, 12), "unknown")} · patch{" "}
                  {orText(toText(draft.patchSha256, "").slice(0, 12), "empty")} · cleanup {orText(draft.cleanupState, "unknown")}
                </div>
                <div>
                  Source: {toText(draft.workspaceDir, "")} · pinned root: {toText(draft.workspaceRoot, "")} · attempt root: {toText(draft.attemptWorkspaceRoot, "")} · checkout:{" "}
                  {toText(draft.attemptWorkspaceDir, "")}
                </div>
                <div>
                  Allowed: {joined(draft.allowedPaths, "none")} · changed: {joined(draft.changedFiles, "none")} · receipt: {orText(draft.receiptId, "none")}
                </div>
                {diagnostic !== null && (
                  <div className={diagnostic.status === "pass-with-warnings" || diagnostic.status === "fail" ? "job-attempt__diagnostic--warn" : undefined}>
                    <DiagnosticLine diagnostic={diagnostic} />
                  </div>
                )}
                {(listOf(verification.commands).filter(isRecord) as VerifierResult[]).map((command, index) => (
                  <div key={index} className="mono">
                    {toText(command.command, "")} · exit {toText(command.exitCode, "")} · {toText(command.output, "")}
                  </div>
                ))}
                <div className="job-row__actions">
                  {jobId !== "" && attemptId !== "" && <AttemptDiff jobId={jobId} attemptId={attemptId} label={{ show: "View SQL diff", hide: "Hide diff" }} />}
                  <button type="button" className="button" disabled={actions.busy || jobId === ""} onClick={() => void restore(draft)}>
                    Restore checkout
                  </button>
                  {restoreId !== undefined && (
                    <button type="button" className="button" disabled={actions.busy} onClick={() => void clearRestore(jobId, restoreId)}>
                      Clear restored checkout
                    </button>
                  )}
                  <WatchRez chatUrl={chatUrl} session={draft.rezSessionId} />
                </div>
                {latest !== null && (
                  <div>
                    Latest: {toText(latest.decision, "")} by {toText(latest.actor, "")} — {toText(latest.reason, "")}
                  </div>
                )}
              </>
            );
          }}
        />
      )}
    </section>
  );
}
