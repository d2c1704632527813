// A workflow bundle as the file the user downloads.

/** The name with every run of characters other than ASCII letters, digits, "_" and "-" made one "-". */
export function exportFileName(workflowName: string): string {
  const stem = workflowName.replace(/[^A-Za-z0-9_-]+/g, "-").replace(/^-+|-+$/g, "");
  return (stem === "" ? "workflow" : stem) + ".workflow.json";
}

export function exportFileContents(bundle: unknown): string {
  return JSON.stringify(bundle, null, 2);
}
