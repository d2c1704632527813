import { lazy, Suspense, type ReactNode } from "react";
import { useLocation } from "react-router";
import { Busy } from "../../components/Busy";
import { WorkspaceFrame, isTabCurrent, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { ScreenPlaceholder } from "../placeholder";
import "./models.css";

const IntakePage = lazy(() => import("./intake/IntakePage").then((module) => ({ default: module.IntakePage })));
const CatalogPage = lazy(() => import("./catalog/CatalogPage").then((module) => ({ default: module.CatalogPage })));
const FilesPage = lazy(() => import("./catalog/FilesPage").then((module) => ({ default: module.FilesPage })));
const LibraryPage = lazy(() => import("./catalog/LibraryPage").then((module) => ({ default: module.LibraryPage })));
const RuntimePage = lazy(() => import("./runtime/RuntimePage").then((module) => ({ default: module.RuntimePage })));
const ConnectionsPage = lazy(() => import("./connections/ConnectionsPage").then((module) => ({ default: module.ConnectionsPage })));
const LaboratoryPage = lazy(() => import("./laboratory/LaboratoryPage").then((module) => ({ default: module.LaboratoryPage })));

export interface ModelsTab extends WorkspaceTab {
  /** The tab's page; a tab without one shows a placeholder with this name. */
  page?: () => ReactNode;
  placeholder?: string;
}

// The first tab is also the page of any path of the workspace that no tab claims.
export const MODELS_TABS: ModelsTab[] = [
  { label: "Catalog", to: "/model-catalog", page: () => <CatalogPage /> },
  { label: "Files", to: "/model-files", page: () => <FilesPage /> },
  { label: "Library", to: "/model-library", page: () => <LibraryPage /> },
  { label: "Laboratory", to: "/model-laboratory", page: () => <LaboratoryPage /> },
  { label: "Intake", to: "/intake", page: () => <IntakePage /> },
  { label: "Runtime", to: "/model-tuning", page: () => <RuntimePage /> },
  { label: "Connections", to: "/connections", page: () => <ConnectionsPage /> },
];

function ModelsPage({ pathname }: { pathname: string }) {
  const tab = MODELS_TABS.find((candidate) => isTabCurrent(candidate, pathname)) ?? MODELS_TABS[0]!;
  return <Suspense fallback={<Busy />}>{tab.page ? tab.page() : <ScreenPlaceholder name={tab.placeholder ?? tab.label} />}</Suspense>;
}

export default function ModelsWorkspace() {
  const { pathname } = useLocation();
  return (
    <WorkspaceFrame title="Models" tabs={MODELS_TABS}>
      <ModelsPage pathname={pathname} />
    </WorkspaceFrame>
  );
}
