import { Suspense, lazy, type ComponentType, type ReactNode } from "react";
import { Navigate, Route, Routes, useLocation } from "react-router";
import { Busy } from "../components/Busy";
import { ErrorBoundary } from "../components/ErrorBoundary";

// Each family loads when first shown, so the first paint carries the frame only.
const SettingsWorkspace = lazy(() => import("../features/settings/SettingsWorkspace"));
const RunsWorkspace = lazy(() => import("../features/runs/RunsWorkspace"));
const JobsWorkspace = lazy(() => import("../features/jobs/JobsWorkspace"));
const ExperimentsHub = lazy(() => import("../features/experiments/ExperimentsHub"));
const ExperimentsWorkspace = lazy(() => import("../features/experiments/ExperimentsWorkspace"));
const ModelsHub = lazy(() => import("../features/models/ModelsHub"));
const ModelsWorkspace = lazy(() => import("../features/models/ModelsWorkspace"));
const StudioPage = lazy(() => import("../features/studio/StudioPage"));
const ChatPage = lazy(() => import("../features/chat/ChatPage"));
const RezRunPage = lazy(() => import("../features/chat/RezRunPage"));
const LaboratoryPage = lazy(() => import("../features/chat/LaboratoryPage"));
const SystemWorkspace = lazy(() => import("../features/system/SystemWorkspace"));
const ProfilesWorkspace = lazy(() => import("../features/profiles/ProfilesWorkspace"));

/** The Runs workspace's routes; the workspace picks the page from the path. */
export const RUNS_ROUTES = [
  "/runs",
  "/live",
  "/approvals",
  "/tasks",
  "/launch",
  "/supervisor",
  "/verifications",
  "/composites",
  "/composites/:id",
];

/** The Experiments workspace's routes ("/experiments" itself is its landing page). */
export const EXPERIMENTS_ROUTES = [
  "/eval",
  "/benchmark",
  "/capability-map",
  "/coverage",
  "/leaderboard",
  "/evidence",
  "/evidence/:id",
  "/board",
  "/experiments/*",
];

/** The Models workspace's routes (its tabs); "/models" is the workspace's landing page. */
export const MODELS_ROUTES = [
  "/model-catalog",
  "/model-files",
  "/model-library",
  "/model-laboratory",
  "/intake",
  "/model-tuning",
  "/connections",
];

/** The system screens, under Settings in the sidebar. */
export const SYSTEM_ROUTES = ["/health", "/metrics", "/history", "/trends"];

/** The Profiles workspace's routes. */
export const PROFILES_ROUTES = [
  "/profiles",
  "/profiles/sampling",
  "/profiles/tools",
  "/profiles/assignments",
  "/profiles/transfer",
  "/profiles/managed-roles",
];

/** The Jobs workspace's routes. */
export const JOBS_ROUTES = ["/jobs", "/job-templates"];

/** Every built screen family: the paths it serves and the page that picks its screen from the path. */
const SCREENS: { paths: string[]; Page: ComponentType }[] = [
  { paths: ["/studio"], Page: StudioPage },
  { paths: ["/settings", "/account"], Page: SettingsWorkspace },
  { paths: RUNS_ROUTES, Page: RunsWorkspace },
  { paths: JOBS_ROUTES, Page: JobsWorkspace },
  { paths: ["/experiments"], Page: ExperimentsHub },
  { paths: EXPERIMENTS_ROUTES, Page: ExperimentsWorkspace },
  { paths: ["/models"], Page: ModelsHub },
  { paths: MODELS_ROUTES, Page: ModelsWorkspace },
  { paths: SYSTEM_ROUTES, Page: SystemWorkspace },
  { paths: PROFILES_ROUTES, Page: ProfilesWorkspace },
  { paths: ["/corvane-chat"], Page: ChatPage },
  { paths: ["/deepseek-rez"], Page: RezRunPage },
  { paths: ["/corvane-laboratory"], Page: LaboratoryPage },
];

function Screen({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <ErrorBoundary key={pathname}>
      <Suspense fallback={<Busy />}>{children}</Suspense>
    </ErrorBoundary>
  );
}

/** The route table. There is no catch-all: an unknown path leaves the content area empty. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/studio" replace />} />
      {/* The window opens the page file itself; that is the app's root too. */}
      <Route path="/index.html" element={<Navigate to="/studio" replace />} />
      <Route path="/rez-chat" element={<Navigate to="/corvane-chat" replace />} />
      {SCREENS.flatMap(({ paths, Page }) =>
        paths.map((path) => (
          <Route
            key={path}
            path={path}
            element={
              <Screen>
                <Page />
              </Screen>
            }
          />
        )),
      )}
    </Routes>
  );
}
