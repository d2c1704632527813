import { Suspense, type ReactNode } from "react";
import { Navigate, Route, Routes, useLocation } from "react-router";
import { Busy } from "../components/Busy";
import { ErrorBoundary } from "../components/ErrorBoundary";
import { lazyScreen, type LazyScreen } from "../lib/lazyScreen";

// Each family loads when first shown or, once the window is idle, ahead of that (preloadScreens in
// lib/lazyScreen); the first paint carries the frame only.
const SettingsWorkspace = lazyScreen(() => import("../features/settings/SettingsWorkspace"));
const RunsWorkspace = lazyScreen(() => import("../features/runs/RunsWorkspace"));
const JobsWorkspace = lazyScreen(() => import("../features/jobs/JobsWorkspace"));
const ExperimentsHub = lazyScreen(() => import("../features/experiments/ExperimentsHub"));
const ExperimentsWorkspace = lazyScreen(() => import("../features/experiments/ExperimentsWorkspace"));
const ModelsHub = lazyScreen(() => import("../features/models/ModelsHub"));
const ModelsWorkspace = lazyScreen(() => import("../features/models/ModelsWorkspace"));
const StudioPage = lazyScreen(() => import("../features/studio/StudioPage"));
const ChatPage = lazyScreen(() => import("../features/chat/ChatPage"));
const RezRunPage = lazyScreen(() => import("../features/chat/RezRunPage"));
const LaboratoryPage = lazyScreen(() => import("../features/chat/LaboratoryPage"));
const SystemWorkspace = lazyScreen(() => import("../features/system/SystemWorkspace"));
const ProfilesWorkspace = lazyScreen(() => import("../features/profiles/ProfilesWorkspace"));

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
const SCREENS: { paths: string[]; screen: LazyScreen }[] = [
  { paths: ["/studio"], screen: StudioPage },
  { paths: ["/settings", "/account"], screen: SettingsWorkspace },
  { paths: RUNS_ROUTES, screen: RunsWorkspace },
  { paths: JOBS_ROUTES, screen: JobsWorkspace },
  { paths: ["/experiments"], screen: ExperimentsHub },
  { paths: EXPERIMENTS_ROUTES, screen: ExperimentsWorkspace },
  { paths: ["/models"], screen: ModelsHub },
  { paths: MODELS_ROUTES, screen: ModelsWorkspace },
  { paths: SYSTEM_ROUTES, screen: SystemWorkspace },
  { paths: PROFILES_ROUTES, screen: ProfilesWorkspace },
  { paths: ["/corvane-chat"], screen: ChatPage },
  { paths: ["/deepseek-rez"], screen: RezRunPage },
  { paths: ["/corvane-laboratory"], screen: LaboratoryPage },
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
      {SCREENS.flatMap(({ paths, screen: { Page } }) =>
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
