// What other families use of Pellwick. The dock, the window and the pop-out root load lazily
// from their own modules, so importing this costs the first paint nothing heavy.
export { PellwickIntegrationProvider, usePellwickIntegration } from "./integration";
export type { PellwickIntegration, PellwickWorkflowEditing, PellwickWorkflowProposal } from "./integration";
export { PellwickRuntimeClient, RuntimeHttpError, pageRuntimeClient } from "./runtime/runtimeClient";
export type { AvatarSettings, GenerationSettings, PellwickRuntime } from "./runtime/runtimeClient";
export { usePellwickAvatarEnabled } from "./avatar/avatarEnabled";
