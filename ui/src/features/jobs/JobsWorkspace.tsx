import { useLocation } from "react-router";
import { WorkspaceFrame, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { JobsPage } from "./JobsPage";
import { TemplatesPage } from "./TemplatesPage";
import "./jobs.css";

export const JOBS_TABS: WorkspaceTab[] = [
  { label: "Jobs", to: "/jobs" },
  { label: "Templates", to: "/job-templates" },
];

export default function JobsWorkspace() {
  const { pathname } = useLocation();
  return (
    <WorkspaceFrame title="Jobs" tabs={JOBS_TABS}>
      {pathname === "/job-templates" ? <TemplatesPage /> : <JobsPage />}
    </WorkspaceFrame>
  );
}
