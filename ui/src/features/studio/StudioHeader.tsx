// The Studio's header: which workflow is open, and the ways to start a new one.
import { SelectField, TextField } from "../../components/Field";
import type { WorkflowListEntry } from "../../api/workflowTypes";

interface StudioHeaderProps {
  workflowId: string | null;
  /** The listed workflows; the open one is offered by its id when the list lacks it. */
  workflows: WorkflowListEntry[];
  onOpen: (id: string) => void;
  name: string;
  onName: (name: string) => void;
  canCreate: boolean;
  onNewBlank: () => void;
  onNewFromTemplate: () => void;
  /** Null hides "Use my project" (nothing to start from yet). */
  onUseProject: (() => void) | null;
}

export function StudioHeader({
  workflowId,
  workflows,
  onOpen,
  name,
  onName,
  canCreate,
  onNewBlank,
  onNewFromTemplate,
  onUseProject,
}: StudioHeaderProps) {
  const listed = workflowId === null || workflows.some((w) => w.id === workflowId);
  const selectable = listed ? workflows : [...workflows, { id: workflowId, name: workflowId }];
  return (
    <header className="studio__header">
      <h1 className="page__title">Studio</h1>
      <SelectField
        label="Workflow"
        className="studio__inline-field"
        value={workflowId ?? ""}
        disabled={selectable.length === 0}
        placeholder={selectable.length === 0 ? "No workflows yet" : workflowId === null ? "Choose a workflow" : undefined}
        options={selectable.map((w) => ({ value: w.id, label: w.name }))}
        onChange={(event) => {
          if (event.target.value !== "") onOpen(event.target.value);
        }}
      />
      <TextField label="New workflow name" className="studio__inline-field" value={name} onChange={(event) => onName(event.target.value)} />
      <button type="button" className="button" disabled={!canCreate} onClick={onNewBlank}>
        New blank
      </button>
      <button type="button" className="button" disabled={!canCreate} onClick={onNewFromTemplate}>
        New from coding template
      </button>
      {onUseProject !== null && (
        <button type="button" className="button" onClick={onUseProject}>
          Use my project
        </button>
      )}
    </header>
  );
}
