import { Suspense, lazy, type ReactNode } from "react";
import { Navigate, Route, Routes, useLocation } from "react-router";
import { Busy } from "../components/Busy";
import { ErrorBoundary } from "../components/ErrorBoundary";

// Each family loads when first shown, so the first paint carries the frame only.
const ScreenPlaceholder = lazy(() => import("../features/placeholder/ScreenPlaceholder"));
const AccountPage = lazy(() => import("../features/account/AccountPage"));
const RunsWorkspace = lazy(() => import("../features/runs/RunsWorkspace"));
const JobsWorkspace = lazy(() => import("../features/jobs/JobsWorkspace"));
const SystemWorkspace = lazy(() => import("../features/system/SystemWorkspace"));
const ProfilesWorkspace = lazy(() => import("../features/profiles/ProfilesWorkspace"));

/** The Runs workspace's routes; the workspace picks the page from the path. */
export const SYSTEM_ROUTES = ["/health", "/metrics", "/history", "/trends"];
export const PROFILES_ROUTES = ["/profiles", "/profiles/sampling", "/profiles/tools", "/profiles/assignments", "/profiles/transfer", "/profiles/managed-roles"];

export const RUNS_ROUTES = ["/runs", "/live", "/approvals", "/tasks", "/launch", "/supervisor", "/verifications", "/composites", "/composites/:id"];

/** Screens not built yet, by path, with the name their placeholder shows. */
export const PLACEHOLDER_SCREENS: [path: string, name: string][] = [
  ["/studio", "Studio"],
  ["/experiments", "Experiments"],
  ["/experiments/analysis", "Experiment analysis"],
  ["/experiments/cohorts", "Experiment cohorts"],
  ["/experiments/schedule", "Experiment schedule"],
  ["/experiments/summaries", "Experiment summaries"],
  ["/experiments/reports", "Experiment reports"],
  ["/models", "Models"],
  ["/eval", "Evaluations"],
  ["/benchmark", "Benchmarks"],
  ["/evidence", "Evidence"],
  ["/leaderboard", "Leaderboard"],
  ["/board", "Board"],
  ["/capability-map", "Capability map"],
  ["/coverage", "Coverage"],
  ["/intake", "Model intake"],
  ["/model-laboratory", "Model laboratory"],
  ["/model-catalog", "Model catalog"],
  ["/model-files", "Model files"],
  ["/model-library", "Model library"],
  ["/model-tuning", "Model tuning"],
  ["/connections", "Model connections"],
  ["/corvane-chat", "Corvane Chat"],
  ["/deepseek-rez", "Run REZ with DeepSeek"],
  ["/corvane-laboratory", "Corvane Laboratory"],
  ["/settings", "Settings"],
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
      <Route
        path="/account"
        element={
          <Screen>
            <AccountPage />
          </Screen>
        }
      />
      {RUNS_ROUTES.map((path) => (
        <Route
          key={path}
          path={path}
          element={
            <Screen>
              <RunsWorkspace />
            </Screen>
          }
        />
      ))}
      {["/jobs", "/job-templates"].map((path) => (
        <Route
          key={path}
          path={path}
          element={
            <Screen>
              <JobsWorkspace />
            </Screen>
          }
        />
      ))}
      {SYSTEM_ROUTES.map((path) => (
        <Route
          key={path}
          path={path}
          element={
            <Screen>
              <SystemWorkspace />
            </Screen>
          }
        />
      ))}
      {PROFILES_ROUTES.map((path) => (
        <Route
          key={path}
          path={path}
          element={
            <Screen>
              <ProfilesWorkspace />
            </Screen>
          }
        />
      ))}
      {PLACEHOLDER_SCREENS.map(([path, name]) => (
        <Route
          key={path}
          path={path}
          element={
            <Screen>
              <ScreenPlaceholder name={name} />
            </Screen>
          }
        />
      ))}
    </Routes>
  );
}
