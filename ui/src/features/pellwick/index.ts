// What other families use of Pellwick. The dock and the pop-out root are loaded lazily from
// their own modules, so importing this costs the first paint nothing heavy.
import { lazy } from "react";

export { PellwickIntegrationProvider, usePellwickIntegration } from "./integration";
export type { PellwickIntegration, PellwickWorkflowEditing, PellwickWorkflowProposal } from "./integration";
export { PellwickRuntimeClient, RuntimeHttpError, pageRuntimeClient } from "./runtime/runtimeClient";
export type { AvatarSettings, GenerationSettings, PellwickRuntime } from "./runtime/runtimeClient";
export { usePellwickAvatarEnabled } from "./avatar/avatarEnabled";
export { WorkflowEditingSection } from "./window/WorkflowEditingSection";

/** The main window's Pellwick: its launcher, its floating window and the host connection. */
export const PellwickDock = lazy(() => import("./window/PellwickDock"));
/** The whole page of the pop-out window. */
export const PellwickPopOutRoot = lazy(() => import("./window/PellwickPopOutRoot"));
