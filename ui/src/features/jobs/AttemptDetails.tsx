// A job's attempt history and events, with the pieces the review queue shows alike.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { jobsKeys, jobsQueries, type Attempt, type Diagnostic, type VerifierResult } from "../../api/jobs";
import { Alert } from "../../components/Alert";
import { VirtualRows } from "../../components/VirtualRows";
import { messageOf } from "../../lib/readers";
import { joined, orText } from "./jobText";
import { eventLine } from "./jobRules";

function VerifierLines({ results }: { results: VerifierResult[] }) {
  if (results.length === 0) return <div>No host verifier output was recorded.</div>;
  return (
    <>
      {results.map((result, index) => (
        <div key={index} className="job-attempt__verifier">
          Verifier: {orText(result.command, "host check")} · exit {orText(result.exitCode, "unknown")} · {result.output ?? ""}
        </div>
      ))}
    </>
  );
}

export function DiagnosticLine({ diagnostic }: { diagnostic: Diagnostic }) {
  const status = diagnostic.status ?? "";
  const warn = status === "pass-with-warnings";
  return (
    <div className={"job-attempt__diagnostic" + (warn ? " job-attempt__diagnostic--warn" : "")}>
      Diagnostic: {status} · reviewed by {diagnostic.reviewedBy ?? ""}
      {diagnostic.findings.map((finding, index) => (
        <div key={index} className="job-attempt__finding">
          {finding.severity ?? ""} · {finding.category ?? ""} · {finding.summary ?? ""} · {finding.remediationState ?? ""}
        </div>
      ))}
    </div>
  );
}

export function AttemptDiff({ jobId, attemptId, label }: { jobId: string; attemptId: string; label: { show: string; hide: string } }) {
  const queryClient = useQueryClient();
  const [open, setOpen] = useState(false);
  const query = useQuery({ ...jobsQueries.diff(jobId, attemptId), enabled: open });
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
  const attemptId = attempt.attemptId ?? "";
  return (
    <li className="job-attempt">
      <div>
        Attempt {attempt.attemptNumber ?? ""} · {attempt.outcome ?? ""} · {orText(attempt.status, "no verifier status")}
      </div>
      <div>
        Model: {orText(attempt.modelIdentity, "unknown")} · REZ mode: {orText(attempt.rezMode, "unknown")} · base:{" "}
        {orText(attempt.baseRevision, "unknown")}
      </div>
      <div>
        Receipt: {orText(attempt.receiptId, "none")} · session: {orText(attempt.rezSessionId, "none")} · patch:{" "}
        {orText(attempt.patchSha256, "none")} · cleanup: {orText(attempt.cleanupState, "none")}
      </div>
      <div>
        Changed files: {joined(attempt.changedFiles, "none")} · dependency cache: {orText(attempt.dependencyCacheKey, "none")}
        {prepared !== undefined && " · prepared in " + prepared + " ms"}
      </div>
      <VerifierLines results={attempt.verification} />
      {attempt.diagnostics.map((diagnostic, index) => (
        <DiagnosticLine key={index} diagnostic={diagnostic} />
      ))}
      {(attempt.patchSha256 ?? "") !== "" && attemptId !== "" && (
        <AttemptDiff jobId={jobId} attemptId={attemptId} label={{ show: "View SQL attempt diff", hide: "Hide SQL attempt diff" }} />
      )}
    </li>
  );
}

export function AttemptDetails({ jobId }: { jobId: string }) {
  // Fetched at the first opening and kept: later toggles only show or hide it.
  const query = useQuery(jobsQueries.detail(jobId));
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
        Pinned workspace: {detail.workspaceRoot ?? ""} · source: {detail.workspaceDir ?? ""}
      </p>
      <ul className="job-attempts__list">
        {detail.attempts.map((attempt, index) => (
          <AttemptBlock key={(attempt.attemptId ?? "") + "\u0000" + index} jobId={jobId} attempt={attempt} />
        ))}
      </ul>
      <h3>Job events</h3>
      <VirtualRows
        items={detail.events}
        label={"Job events of " + jobId}
        className="job-events"
        gap={8}
        render={(event) => eventLine(event)}
      />
    </div>
  );
}
