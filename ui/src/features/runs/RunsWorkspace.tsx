import { Suspense } from "react";
import { useLocation, useParams } from "react-router";
import { Busy } from "../../components/Busy";
import { WorkspaceFrame, isTabCurrent, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { ApprovalsTab } from "./ApprovalsTab";
import { CompositeDetail, CompositesTab } from "./CompositesTab";
import { RunHistory } from "./RunHistory";
import { SupervisorTab } from "./SupervisorTab";
import { TasksTab } from "./TasksTab";
import { VerificationsTab } from "./VerificationsTab";
import { LaunchPage } from "../chat";
import { LivePage } from "../live";
import "./runs.css";

type RunsPath = "/runs" | "/live" | "/launch" | "/tasks" | "/approvals" | "/supervisor" | "/verifications" | "/composites";

export const RUNS_TABS: (WorkspaceTab & { to: RunsPath })[] = [
  { label: "Run history", to: "/runs" },
  { label: "Live", to: "/live" },
  { label: "Launch", to: "/launch" },
  { label: "Tasks", to: "/tasks" },
  { label: "Approvals", to: "/approvals" },
  { label: "Supervisor", to: "/supervisor" },
  { label: "Verifications", to: "/verifications" },
  { label: "Workflows", to: "/composites", prefix: true },
];

/** The page a path shows: its tab's, and the run history for any path no tab claims. */
function RunsPage({ pathname, compositeId }: { pathname: string; compositeId: string | undefined }) {
  const tab = RUNS_TABS.find((candidate) => isTabCurrent(candidate, pathname));
  switch (tab?.to ?? "/runs") {
    case "/runs":
      return <RunHistory />;
    case "/live":
      return (
        <Suspense fallback={<Busy />}>
          <LivePage />
        </Suspense>
      );
    case "/launch":
      return (
        <Suspense fallback={<Busy />}>
          <LaunchPage />
        </Suspense>
      );
    case "/tasks":
      return <TasksTab />;
    case "/approvals":
      return <ApprovalsTab />;
    case "/supervisor":
      return <SupervisorTab />;
    case "/verifications":
      return <VerificationsTab />;
    case "/composites":
      return compositeId !== undefined && pathname !== "/composites" ? (
        <CompositeDetail key={compositeId} id={compositeId} />
      ) : (
        <CompositesTab />
      );
  }
}

export default function RunsWorkspace() {
  const { pathname } = useLocation();
  const { id } = useParams();
  return (
    <WorkspaceFrame title="Runs" tabs={RUNS_TABS}>
      <RunsPage pathname={pathname} compositeId={id} />
    </WorkspaceFrame>
  );
}
