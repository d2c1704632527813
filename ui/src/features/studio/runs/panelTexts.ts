// The run panel's own texts.
export const PANEL_TEXTS = {
  noRun: "No run yet. Press “Run this workflow” to execute the current revision.",
  frozenNote: "Runs the saved revision; editing the draft afterwards does not change it.",
  runningNote: "Execution is in progress; this panel will update when the run returns.",
  inputsPlaceholder: '{\n  "branch-1": { "condition": true }\n}',
  explainFailed: "Pellwick could not explain this failure",
  diffLoadFailed: "Could not load the diff",
  diffRefused: "The diff was refused",
  diffAccepted: "Diff accepted. Patch your project with the text shown above.",
} as const;
