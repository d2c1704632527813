import { lazy, Suspense } from "react";
import { useLocation } from "react-router";
import { Busy } from "../../components/Busy";
import { WorkspaceFrame, isTabCurrent, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { RunHistory } from "./RunHistory";
import "./runs.css";

const ScreenPlaceholder = lazy(() => import("../placeholder/ScreenPlaceholder"));

export const RUNS_TABS: WorkspaceTab[] = [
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
function RunsPage({ pathname }: { pathname: string }) {
  const tab = RUNS_TABS.find((candidate) => isTabCurrent(candidate, pathname));
  if (tab === undefined || tab.to === "/runs") return <RunHistory />;
  const name = tab.to === "/composites" && pathname !== "/composites" ? "Composite" : tab.label;
  return (
    <Suspense fallback={<Busy />}>
      <ScreenPlaceholder name={name} />
    </Suspense>
  );
}

export default function RunsWorkspace() {
  const { pathname } = useLocation();
  return (
    <WorkspaceFrame title="Runs" tabs={RUNS_TABS}>
      <RunsPage pathname={pathname} />
    </WorkspaceFrame>
  );
}
