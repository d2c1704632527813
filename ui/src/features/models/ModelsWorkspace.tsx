import { Suspense, type ComponentType, type ReactNode } from "react";
import { useLocation } from "react-router";
import { Busy } from "../../components/Busy";
import { WorkspaceFrame, isTabCurrent, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { lazyScreen } from "../../lib/lazyScreen";
import "./models.css";

// Each tab's page loads in a chunk of its own, when first shown or ahead of that.
const tabPage = (load: () => Promise<ComponentType>) => lazyScreen<object>(() => load().then((page) => ({ default: page }))).Page;
const IntakePage = tabPage(() => import("./intake/IntakePage").then((module) => module.IntakePage));
const CatalogPage = tabPage(() => import("./catalog/CatalogPage").then((module) => module.CatalogPage));
const FilesPage = tabPage(() => import("./catalog/FilesPage").then((module) => module.FilesPage));
const LibraryPage = tabPage(() => import("./catalog/LibraryPage").then((module) => module.LibraryPage));
const RuntimePage = tabPage(() => import("./runtime/RuntimePage").then((module) => module.RuntimePage));
const ConnectionsPage = tabPage(() => import("./connections/ConnectionsPage").then((module) => module.ConnectionsPage));
const LaboratoryPage = tabPage(() => import("./laboratory/LaboratoryPage").then((module) => module.LaboratoryPage));

export interface ModelsTab extends WorkspaceTab {
  page: () => ReactNode;
}

// The first tab is also the page of any path of the workspace that no tab claims.
export const MODELS_TABS: [ModelsTab, ...ModelsTab[]] = [
  { label: "Catalog", to: "/model-catalog", page: () => <CatalogPage /> },
  { label: "Files", to: "/model-files", page: () => <FilesPage /> },
  { label: "Library", to: "/model-library", page: () => <LibraryPage /> },
  { label: "Laboratory", to: "/model-laboratory", page: () => <LaboratoryPage /> },
  { label: "Intake", to: "/intake", page: () => <IntakePage /> },
  { label: "Runtime", to: "/model-tuning", page: () => <RuntimePage /> },
  { label: "Connections", to: "/connections", page: () => <ConnectionsPage /> },
];

function ModelsPage({ pathname }: { pathname: string }) {
  const tab = MODELS_TABS.find((candidate) => isTabCurrent(candidate, pathname)) ?? MODELS_TABS[0];
  return <Suspense fallback={<Busy />}>{tab.page()}</Suspense>;
}

export default function ModelsWorkspace() {
  const { pathname } = useLocation();
  return (
    <WorkspaceFrame title="Models" tabs={MODELS_TABS}>
      <ModelsPage pathname={pathname} />
    </WorkspaceFrame>
  );
}
