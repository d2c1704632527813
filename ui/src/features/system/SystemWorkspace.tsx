import { useLocation } from "react-router";
import { WorkspaceFrame, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { HealthPage } from "./HealthPage";
import { HistoryPage } from "./HistoryPage";
import { MetricsPage } from "./MetricsPage";
import { TrendsPage } from "./TrendsPage";
import "./system.css";

export const SYSTEM_TABS: WorkspaceTab[] = [
  { label: "Health", to: "/health" },
  { label: "Metrics", to: "/metrics" },
  { label: "History", to: "/history" },
  { label: "Trends", to: "/trends" },
];

export default function SystemWorkspace() {
  const { pathname } = useLocation();
  const page =
    pathname === "/metrics" ? (
      <MetricsPage />
    ) : pathname === "/history" ? (
      <HistoryPage />
    ) : pathname === "/trends" ? (
      <TrendsPage />
    ) : (
      <HealthPage />
    );
  return (
    <WorkspaceFrame title="System" tabs={SYSTEM_TABS}>
      {page}
    </WorkspaceFrame>
  );
}
