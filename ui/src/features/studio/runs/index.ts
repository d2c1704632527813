// What the Studio page mounts of its runs, reviews and evaluation.
export { StudioRunsPanel, type StudioRunsPanelProps } from "./StudioRunsPanel";
export { stepStatuses } from "./runRules";
