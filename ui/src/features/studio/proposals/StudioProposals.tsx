// Pellwick's workflow-editing proposals for the open draft. Nothing of it is drawn on the
// Studio page itself: the record published here is what the Pellwick window shows, with the
// actions that prepare, apply, discard and undo the proposed edits.
import { useMutation } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  WorkflowVersionConflict,
  draftProposal,
  studioFailureText,
  workflowKeys,
  type ProposalRequest,
  type WorkflowProposal,
} from "../../../api/workflows";
import { usePellwickIntegration, type PellwickWorkflowEditing } from "../../pellwick";
import type { EditOutcome, EditResult } from "../model/editor";
import type { EditCommand, WorkflowDraft, WorkflowNode } from "../model/types";
import { proposalChanges } from "./changeSummary";

export const PROPOSAL_TEXTS = {
  proposeFailed: "Could not prepare a workflow proposal",
  stale: "This draft changed after the proposal was prepared. Ask for a fresh proposal before applying it.",
  undone: "Pellwick changes undone.",
} as const;

export interface StudioProposalsProps {
  workflowId: string;
  /** The list entry's name ("" when the list does not have it). */
  workflowName: string;
  draft: WorkflowDraft;
  /** Raised by every accepted edit, undo and redo: a later one ends the applied mark. */
  acceptedEdits: number;
  selectedNode: WorkflowNode | null;
  setHighlights: (nodeIds: string[]) => void;
  /** Queues a command to be sent at the given base version. */
  submitEditAt: (command: EditCommand, baseVersion: number) => Promise<EditResult>;
  undo: () => Promise<EditOutcome>;
  setStatus: (text: string) => void;
  reload: () => void;
}

export function StudioProposals(props: StudioProposalsProps) {
  const { workflowId, workflowName, draft, acceptedEdits, selectedNode } = props;
  const { setWorkflow } = usePellwickIntegration();
  const [proposal, setProposal] = useState<WorkflowProposal | null>(null);
  const [error, setError] = useState("");
  // The draft an applied proposal produced. A version number comes round again after an
  // undo and a new edit, so undo is offered only while this very draft is the open one.
  const [applied, setApplied] = useState<WorkflowDraft | null>(null);
  const latest = useRef({ props, proposal, applied });
  latest.current = { props, proposal, applied };
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const drafting = useMutation({
    mutationKey: workflowKeys.proposal(workflowId),
    mutationFn: (request: ProposalRequest) => draftProposal(workflowId, request),
  });
  const { mutate, isPending } = drafting;
  const pendingRef = useRef(isPending);
  pendingRef.current = isPending;

  // Any later accepted edit, undo or redo ends the applied mark.
  useEffect(() => {
    setApplied((old) => (old !== null && old !== latest.current.props.draft ? null : old));
  }, [acceptedEdits]);

  const propose = useCallback(
    (text: string) => {
      const brief = text.trim();
      if (brief === "" || pendingRef.current) return;
      const { draft: current, selectedNode: selected } = latest.current.props;
      setError("");
      const request: ProposalRequest = { brief, baseVersion: current.version };
      if (selected !== null) request.selectedNodeId = selected.id;
      // The callbacks do not run once this workflow is closed (the component is gone).
      mutate(request, {
        onSuccess: (prepared) => setProposal(prepared),
        onError: (failure) => {
          setError(studioFailureText(failure, PROPOSAL_TEXTS.proposeFailed));
          if (failure instanceof WorkflowVersionConflict) latest.current.props.reload();
        },
      });
    },
    [mutate],
  );

  // Set at once, so a second press before the next render cannot apply the proposal twice.
  const applying = useRef(false);
  const { mutate: applyEdit } = useMutation({
    mutationFn: (chosen: WorkflowProposal) => latest.current.props.submitEditAt(chosen.command, chosen.baseVersion),
    onSettled: () => {
      applying.current = false;
    },
  });

  const apply = useCallback(() => {
    const { proposal: chosen, props: current } = latest.current;
    if (chosen === null || applying.current) return;
    if (chosen.baseVersion !== current.draft.version) {
      setProposal(null);
      setError(PROPOSAL_TEXTS.stale);
      return;
    }
    const { highlights } = proposalChanges(current.draft.graph, chosen.preview);
    applying.current = true;
    // The callbacks do not run once this workflow is closed (the component is gone).
    applyEdit(chosen, {
      onSuccess: (result) => {
        if (result.outcome !== "accepted" || result.draft === null) return;
        setApplied(result.draft);
        latest.current.props.setHighlights(highlights);
        setProposal((old) => (old === chosen ? null : old));
        setError("");
      },
    });
  }, [applyEdit]);

  const discard = useCallback(() => {
    setProposal(null);
    setError("");
  }, []);

  const undoApplied = useCallback(async () => {
    const { applied: mark, props: current } = latest.current;
    if (mark === null || mark !== current.draft) return;
    const outcome = await current.undo();
    if (!mounted.current || outcome !== "accepted") return;
    setApplied(null);
    latest.current.props.setHighlights([]);
    latest.current.props.setStatus(PROPOSAL_TEXTS.undone);
  }, []);

  const changes = useMemo(() => (proposal === null ? null : proposalChanges(draft.graph, proposal.preview)), [draft.graph, proposal]);
  const selectedId = selectedNode?.id;
  const selectedType = selectedNode?.componentType;
  const record = useMemo(() => {
    const published: PellwickWorkflowEditing = {
      workflowName: workflowName || "Workflow",
      version: draft.version,
      appliedVersion: applied?.version ?? null,
      canUndoApplied: applied !== null && applied === draft,
      busy: isPending,
      propose,
      apply,
      discard,
      undoApplied,
    };
    if (selectedId !== undefined) {
      published.selectedNodeId = selectedId;
      published.selectedNodeLabel = `${selectedId} · ${selectedType}`;
    }
    if (proposal !== null && changes !== null) {
      published.proposal = proposal;
      published.proposalChanges = changes;
    }
    if (error !== "") published.error = error;
    return published;
  }, [workflowName, draft, applied, isPending, selectedId, selectedType, proposal, changes, error, propose, apply, discard, undoApplied]);

  const own = useRef<PellwickWorkflowEditing | null>(null);
  useEffect(() => {
    own.current = record;
    setWorkflow(record);
  }, [record, setWorkflow]);
  // Withdrawn when the Studio goes away, unless another publisher has replaced it since.
  useEffect(() => () => setWorkflow((current) => (current === own.current ? null : current)), [setWorkflow]);

  return null;
}
