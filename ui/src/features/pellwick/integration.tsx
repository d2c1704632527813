// How the Studio shows its workflow-editing section inside the Pellwick window: it publishes
// a record here, the dock reads it.
import { createContext, useContext, useMemo, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";

export interface PellwickWorkflowProposal {
  explanation?: string;
  command: { commands: unknown[] };
  /** The draft version the edits were prepared for. */
  baseVersion?: number;
  /** The graph the edits would give. */
  preview?: unknown;
}

export interface PellwickWorkflowEditing {
  workflowName: string;
  version: number | string;
  selectedNodeId?: string;
  selectedNodeLabel?: string;
  busy: boolean;
  error?: string;
  proposal?: PellwickWorkflowProposal;
  proposalChanges?: { summary: string[]; highlights?: string[] };
  appliedVersion?: number | null;
  canUndoApplied: boolean;
  propose(request: string): void | Promise<void>;
  apply(): void | Promise<void>;
  discard(): void | Promise<void>;
  undoApplied(): void | Promise<void>;
}

export interface PellwickIntegration {
  workflow: PellwickWorkflowEditing | null;
  /** Takes a record, or a function of the current one (so a publisher withdraws only its own). */
  setWorkflow: Dispatch<SetStateAction<PellwickWorkflowEditing | null>>;
}

const IntegrationContext = createContext<PellwickIntegration | null>(null);

export function PellwickIntegrationProvider({ children }: { children: ReactNode }) {
  const [workflow, setWorkflow] = useState<PellwickWorkflowEditing | null>(null);
  const value = useMemo(() => ({ workflow, setWorkflow }), [workflow]);
  return <IntegrationContext.Provider value={value}>{children}</IntegrationContext.Provider>;
}

export function usePellwickIntegration(): PellwickIntegration {
  const value = useContext(IntegrationContext);
  if (value === null) throw new Error("usePellwickIntegration must be used inside PellwickIntegrationProvider");
  return value;
}
