import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { chatQueries } from "../../api/chat";
import { jobsQueries } from "../../api/jobs";
import { Alert } from "../../components/Alert";
import { VirtualRows } from "../../components/VirtualRows";
import { JOB_LIST_LOOK } from "./jobRules";
import { messageOf } from "../../lib/readers";
import { DelegationSection } from "./DelegationSection";
import { DraftsSection } from "./DraftsSection";
import { NO_NOTICE, NoticeProvider, type Notice } from "./jobActions";
import { JobRow } from "./JobRow";
import { WorkspaceRootSection } from "./WorkspaceRootSection";

const REFRESH_MS = 5000;

export function JobsPage() {
  const jobsQuery = useQuery({ ...jobsQueries.list, refetchInterval: REFRESH_MS });
  const draftsQuery = useQuery({ ...jobsQueries.reviewQueue, refetchInterval: REFRESH_MS });
  const rootQuery = useQuery({ ...jobsQueries.workspaceRoot, refetchInterval: REFRESH_MS });
  // The same chat address as the agent pages, under the same key.
  const chatQuery = useQuery(chatQueries.uiUrl);
  const [notice, setNotice] = useState<Notice>(NO_NOTICE);

  function refreshAll() {
    return Promise.all([jobsQuery.refetch(), draftsQuery.refetch(), rootQuery.refetch()]);
  }

  const loadError = [jobsQuery, draftsQuery, rootQuery].find((query) => query.isError)?.error;
  const error = notice.error ?? (loadError !== undefined ? messageOf(loadError, "Request failed") : null);
  const chatUrl = chatQuery.data;
  const jobs = jobsQuery.data ?? [];

  return (
    <NoticeProvider value={setNotice}>
      <div className="page jobs">
        {error !== null && <Alert tone="error">{error}</Alert>}
        {notice.status !== null && <Alert tone="success">{notice.status}</Alert>}
        <WorkspaceRootSection server={rootQuery.data ?? ""} />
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
              items={jobs}
              label="Jobs"
              {...JOB_LIST_LOOK}
              rowHeight={120}
              rowKey={(job, index) => (job.jobId ?? "") + "\u0000" + index}
              rowLabel={(job) => "Job " + (job.jobId ?? "")}
              render={(job) => <JobRow job={job} chatUrl={chatUrl} />}
            />
          )}
        </section>
        <DraftsSection drafts={draftsQuery.data} chatUrl={chatUrl} />
      </div>
    </NoticeProvider>
  );
}
