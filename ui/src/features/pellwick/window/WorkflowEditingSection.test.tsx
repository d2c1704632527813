import { act, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { PellwickIntegrationProvider, usePellwickIntegration, type PellwickWorkflowEditing } from "../integration";
import { WorkflowEditingSection } from "./WorkflowEditingSection";

function workflow(overrides: Partial<PellwickWorkflowEditing> = {}): PellwickWorkflowEditing {
  return {
    workflowName: "Nightly eval",
    version: 4,
    busy: false,
    canUndoApplied: true,
    propose: vi.fn(),
    apply: vi.fn(),
    discard: vi.fn(),
    undoApplied: vi.fn(),
    ...overrides,
  };
}

describe("the Studio's section in the Pellwick window", () => {
  it("proposes a change on Enter, then offers the proposal's edits", async () => {
    const record = workflow({ selectedNodeLabel: "Score" });
    const { rerender } = render(<WorkflowEditingSection workflow={record} />);
    expect(screen.getByRole("region", { name: "Edit workflow" })).toHaveTextContent("Edit workflow Nightly eval · v4 · Score");
    const box = screen.getByRole("textbox", { name: "Describe a change to this workflow" });
    expect(screen.getByRole("button", { name: "Propose" })).toBeDisabled();
    await userEvent.type(box, "   {Enter}");
    expect(record.propose).not.toHaveBeenCalled();
    await userEvent.type(box, "add a retry{Enter}");
    expect(record.propose).toHaveBeenCalledWith("   add a retry");

    rerender(<WorkflowEditingSection workflow={{ ...record, busy: true }} />);
    expect(screen.getByRole("button", { name: "Preparing…" })).toBeDisabled();

    const proposal = { command: { commands: [{}, {}] } };
    rerender(
      <WorkflowEditingSection workflow={{ ...record, proposal, proposalChanges: { summary: ["Retry on Score"] }, error: "Stale draft" }} />,
    );
    expect(screen.getByText("2 revision-checked edits")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Stale draft");
    await userEvent.click(screen.getByRole("button", { name: "Apply edits" }));
    expect(record.apply).toHaveBeenCalledTimes(1);
    rerender(<WorkflowEditingSection workflow={{ ...record, proposal: { command: { commands: [{}] } } }} />);
    expect(screen.getByText("1 revision-checked edit")).toBeInTheDocument();
  });

  it("reports applied edits and whether they can still be undone", () => {
    const { rerender } = render(<WorkflowEditingSection workflow={workflow({ appliedVersion: 5 })} />);
    expect(screen.getByText("Pellwick changes applied to draft v5. Changed nodes are highlighted on the canvas.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Undo Pellwick edits" })).toBeEnabled();
    rerender(<WorkflowEditingSection workflow={workflow({ appliedVersion: 5, canUndoApplied: false })} />);
    expect(screen.getByRole("button", { name: "Undo Pellwick edits" })).toBeDisabled();
    expect(screen.getByText("The draft changed afterward; use Studio’s normal Undo history to reverse later edits.")).toBeInTheDocument();
  });
});

describe("the integration context", () => {
  it("carries the Studio's record, and refuses use outside its provider", () => {
    const { result } = renderHook(() => usePellwickIntegration(), { wrapper: PellwickIntegrationProvider });
    expect(result.current.workflow).toBeNull();
    const record = workflow();
    act(() => result.current.setWorkflow(record));
    expect(result.current.workflow).toBe(record);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => usePellwickIntegration())).toThrow(
      "usePellwickIntegration must be used inside PellwickIntegrationProvider",
    );
    vi.restoreAllMocks();
  });
});
