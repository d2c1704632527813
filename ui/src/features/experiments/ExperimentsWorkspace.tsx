import { type ComponentType } from "react";
import { useLocation } from "react-router";
import { WorkspaceFrame, isTabCurrent, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { BenchmarksPage } from "./BenchmarksPage";
import { CapabilityMapPage } from "./CapabilityMapPage";
import { CommunityBoardPage } from "./CommunityBoardPage";
import { EvaluationsPage } from "./EvaluationsPage";
import { lazyPage, type ExperimentsPageProps } from "./lazyPage";
import "./experiments.css";

export type { ExperimentsPageProps } from "./lazyPage";

export interface ExperimentsTab extends WorkspaceTab {
  page: ComponentType<ExperimentsPageProps>;
}

// In tab order. A screen joins the workspace by taking its tab's `page` (lazily loaded when
// it is heavy) and, if it serves paths below its route, the `prefix` flag.
export const EXPERIMENTS_TABS: [ExperimentsTab, ...ExperimentsTab[]] = [
  { label: "Evaluations", to: "/eval", page: EvaluationsPage },
  { label: "Benchmarks", to: "/benchmark", page: BenchmarksPage },
  { label: "Capability", to: "/capability-map", activePaths: ["/coverage", "/leaderboard"], page: CapabilityMapPage },
  { label: "Evidence", to: "/evidence", prefix: true, page: lazyPage(() => import("./evidence/EvidencePage")) },
  { label: "Analysis", to: "/experiments/analysis", page: lazyPage(() => import("./analysis/AnalysisPage")) },
  { label: "Author cohorts", to: "/experiments/cohorts", page: lazyPage(() => import("./cohorts/CohortsPage")) },
  { label: "Schedule", to: "/experiments/schedule", page: lazyPage(() => import("./schedule/SchedulePage")) },
  { label: "Summaries", to: "/experiments/summaries", page: lazyPage(() => import("./summaries/SummariesPage")) },
  { label: "Reports", to: "/experiments/reports", page: lazyPage(() => import("./reports/ReportsPage")) },
  { label: "Community", to: "/board", page: CommunityBoardPage },
];

/** The tab a path belongs to; any other path of the workspace shows the evaluations. */
export function experimentsTabFor(pathname: string): ExperimentsTab {
  return EXPERIMENTS_TABS.find((tab) => isTabCurrent(tab, pathname)) ?? EXPERIMENTS_TABS[0];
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
