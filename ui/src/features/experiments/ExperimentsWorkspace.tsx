import { lazy, Suspense, type ComponentType } from "react";
import { useLocation } from "react-router";
import { Busy } from "../../components/Busy";
import { WorkspaceFrame, isTabCurrent, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { BenchmarksPage } from "./BenchmarksPage";
import { CapabilityMapPage } from "./CapabilityMapPage";
import { CommunityBoardPage } from "./CommunityBoardPage";
import { EvaluationsPage } from "./EvaluationsPage";
import { EvidenceTab, ReportsTab, SummariesTab } from "./evidencePages";
import "./experiments.css";

const AnalysisPage = lazy(() => import("./analysis/AnalysisPage"));
const CohortsPage = lazy(() => import("./cohorts/CohortsPage"));
const SchedulePage = lazy(() => import("./schedule/SchedulePage"));

/** What every page of the workspace is given: the current path (one page serves several). */
export interface ExperimentsPageProps {
  pathname: string;
}

export interface ExperimentsTab extends WorkspaceTab {
  page: ComponentType<ExperimentsPageProps>;
}

/** A lazily loaded page, inside the frame. */
function lazyPage(Page: ComponentType<ExperimentsPageProps>): ComponentType<ExperimentsPageProps> {
  return function LazyPage(props: ExperimentsPageProps) {
    return (
      <Suspense fallback={<Busy />}>
        <Page {...props} />
      </Suspense>
    );
  };
}

// In tab order. A screen joins the workspace by taking its tab's `page` (lazily loaded when
// it is heavy) and, if it serves paths below its route, the `prefix` flag.
export const EXPERIMENTS_TABS: ExperimentsTab[] = [
  { label: "Evaluations", to: "/eval", page: EvaluationsPage },
  { label: "Benchmarks", to: "/benchmark", page: BenchmarksPage },
  { label: "Capability", to: "/capability-map", activePaths: ["/coverage", "/leaderboard"], page: CapabilityMapPage },
  { label: "Evidence", to: "/evidence", prefix: true, page: EvidenceTab },
  { label: "Analysis", to: "/experiments/analysis", page: lazyPage(AnalysisPage) },
  { label: "Author cohorts", to: "/experiments/cohorts", page: lazyPage(CohortsPage) },
  { label: "Schedule", to: "/experiments/schedule", page: lazyPage(SchedulePage) },
  { label: "Summaries", to: "/experiments/summaries", page: SummariesTab },
  { label: "Reports", to: "/experiments/reports", page: ReportsTab },
  { label: "Community", to: "/board", page: CommunityBoardPage },
];

/** The tab a path belongs to; any other path of the workspace shows the evaluations. */
export function experimentsTabFor(pathname: string): ExperimentsTab {
  return EXPERIMENTS_TABS.find((tab) => isTabCurrent(tab, pathname)) ?? EXPERIMENTS_TABS[0]!;
}

export default function ExperimentsWorkspace() {
  const { pathname } = useLocation();
  const Page = experimentsTabFor(pathname).page;
  return (
    <WorkspaceFrame title="Experiments" tabs={EXPERIMENTS_TABS}>
      <Page pathname={pathname} />
    </WorkspaceFrame>
  );
}
