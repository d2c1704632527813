// The page's workflow operations: create (blank, from the coding template, for the user's
// project), publish, export and import. Each clears the error line first and shows its failure
// text after; while one runs the others wait.
import { useMutation } from "@tanstack/react-query";
import { useState, type ChangeEvent } from "react";
import {
  createFromCodingTemplate,
  createWorkflow,
  exportWorkflow,
  importWorkflow,
  publishWorkflow,
  studioFailureText,
} from "../../api/workflows";
import type { WorkflowListEntry } from "../../api/workflowTypes";
import { saveTextFile } from "../../lib/download";
import type { WorkflowEditor } from "./model/editor";
import { exportFileContents, exportFileName } from "./model/exportFile";
import type { Selection } from "./studioTypes";

interface WorkflowActionsInput {
  editor: WorkflowEditor;
  openWorkflow: (id: string) => Promise<boolean>;
  reloadList: (added?: WorkflowListEntry) => Promise<boolean>;
  select: (selection: Selection) => void;
}

/** The project dialog while open: the error it shows ("" for none). */
export type ProjectDialogState = { error: string } | null;

const PROJECT_READY =
  "Project workflow ready. Assign an enabled model in the agent inspector; runs use an isolated copy and leave the selected project unchanged.";
const NO_AGENT = "The coding template did not contain its expected agent node.";

function isJsonFile(file: File): boolean {
  return file.name.toLowerCase().endsWith(".json") || file.type === "application/json";
}

/** A project workflow's draft, checked for the agent node the user is sent to. */
async function createProjectTemplate({ name, workspacePath }: { name: string; workspacePath: string }) {
  const { workflow, draft } = await createFromCodingTemplate(name, workspacePath);
  if (draft === null) throw new Error("the reply lacks the draft");
  return { workflow, hasAgent: draft.graph.nodes.some((node) => node.id === "agent" && node.componentType === "agent") };
}

export function useWorkflowActions({ editor, openWorkflow, reloadList, select }: WorkflowActionsInput) {
  const [name, setName] = useState("");
  const [dialog, setDialog] = useState<ProjectDialogState>(null);
  const operation = useMutation({ mutationFn: (work: () => Promise<void>) => work() });
  const project = useMutation({ mutationFn: createProjectTemplate });

  const operate = (fallback: string, work: () => Promise<void>): Promise<void> => {
    editor.setError("");
    return new Promise((done) =>
      operation.mutate(work, {
        onError: (error) => editor.setError(studioFailureText(error, fallback)),
        onSettled: () => done(),
      }),
    );
  };

  // Opened first, so a failed list reload leaves its text on the error line.
  const openNew = async (entry: WorkflowListEntry) => {
    setName("");
    await openWorkflow(entry.id);
    await reloadList(entry);
  };

  const newBlank = () =>
    operate("Could not create the workflow", async () => {
      await openNew(await createWorkflow(name.trim() || "Untitled workflow"));
    });

  const newFromTemplate = () =>
    operate("Could not create the workflow", async () => {
      const { workflow } = await createFromCodingTemplate(name.trim() || "Coding workflow");
      await openNew(workflow);
    });

  const openProjectWorkflow = async ({ workflow, hasAgent }: Awaited<ReturnType<typeof createProjectTemplate>>) => {
    if (!hasAgent) return setDialog({ error: NO_AGENT });
    setName("");
    setDialog(null);
    if (await openWorkflow(workflow.id)) {
      select({ kind: "node", id: "agent" });
      editor.setStatus(PROJECT_READY);
    }
    await reloadList(workflow);
  };

  const createForProject = (workspacePath: string) => {
    setDialog({ error: "" });
    project.mutate(
      { name: name.trim() || "Coding workflow for my project", workspacePath },
      {
        onSuccess: (created) => void openProjectWorkflow(created),
        onError: (error) => setDialog({ error: studioFailureText(error, "Could not create a project workflow") }),
      },
    );
  };

  const publish = (workflowId: string | null) =>
    operate("Could not publish", async () => {
      if (workflowId === null) return;
      const { publicationNumber, warnings } = await publishWorkflow(workflowId);
      if (editor.getState().workflowId !== workflowId) return;
      let text = `Published as version ${publicationNumber}. Lumvale apps can invoke this version now; later draft edits will not change it.`;
      if (warnings.length > 0) text += " Worth a look: " + warnings.join(" ");
      editor.setStatus(text);
    });

  const exportBundle = (workflowId: string | null) =>
    operate("Could not export workflow", async () => {
      if (workflowId === null) return;
      const { bundle, workflowName } = await exportWorkflow(workflowId);
      saveTextFile(exportFileName(workflowName), exportFileContents(bundle));
      if (editor.getState().workflowId === workflowId)
        editor.setStatus("Workflow bundle exported. Script trust and grants are not carried into the file.");
    });

  const importBundle = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (file === undefined) return;
    await operate("Could not import workflow bundle", async () => {
      try {
        if (!isJsonFile(file)) throw new Error("not a JSON file");
        const bundle: unknown = JSON.parse(await file.text());
        const imported = await importWorkflow(bundle);
        if (await openWorkflow(imported.id))
          editor.setStatus(`Imported “${imported.name}” as a new workflow. Review script trust before running.`);
        await reloadList(imported);
      } finally {
        input.value = "";
      }
    });
  };

  return {
    name,
    setName,
    busy: operation.isPending,
    newBlank,
    newFromTemplate,
    publish,
    exportBundle,
    importBundle,
    dialog: dialog === null ? null : { ...dialog, busy: project.isPending },
    openProjectDialog: () => setDialog({ error: "" }),
    closeProjectDialog: () => setDialog(null),
    showProjectError: (text: string) => setDialog((old) => (old === null ? old : { error: text })),
    createForProject,
  };
}
