// The start of a run: the task text, the additional inputs by node id, step mode and the run button.
import { useId, useRef, useState, type KeyboardEvent } from "react";
import { TextAreaField } from "../../../components/Field";
import type { WorkflowNode } from "../model/types";
import { PANEL_TEXTS } from "./panelTexts";
import { hasTaskInputs } from "./runInputs";

export interface RunRequest {
  taskText: string;
  additionalJson: string;
  stepMode: boolean;
}

/** The additional-inputs editor's disclosure; closing it returns focus to its toggle, so focus is never left nowhere. */
function useEditorDisclosure() {
  const [open, setOpen] = useState(false);
  const toggle = useRef<HTMLButtonElement>(null);
  const close = () => {
    setOpen(false);
    toggle.current?.focus();
  };
  const closeOnEscape = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      close();
    }
  };
  return { open, toggle, flip: () => setOpen((was) => !was), close, closeOnEscape };
}

export function RunStartForm({
  nodes,
  canRun,
  starting,
  onRun,
}: {
  nodes: readonly WorkflowNode[];
  canRun: boolean;
  starting: boolean;
  onRun: (request: RunRequest) => void;
}) {
  const [taskText, setTaskText] = useState("");
  const [additionalJson, setAdditionalJson] = useState("");
  const [stepMode, setStepMode] = useState(false);
  const editor = useEditorDisclosure();
  const editorId = useId();

  return (
    <>
      {hasTaskInputs(nodes) && (
        <TextAreaField
          label="What should this workflow do?"
          rows={3}
          value={taskText}
          onChange={(event) => setTaskText(event.target.value)}
        />
      )}
      <div className="studio-runs__row">
        <button
          ref={editor.toggle}
          type="button"
          className="button"
          aria-expanded={editor.open}
          aria-controls={editorId}
          onClick={editor.flip}
        >
          Additional inputs
        </button>
        <label className="check">
          <input type="checkbox" checked={stepMode} onChange={(event) => setStepMode(event.target.checked)} />
          Step through components
        </label>
      </div>
      {editor.open && (
        <div id={editorId} className="studio-runs__editor" role="group" aria-label="Inputs by node ID" onKeyDown={editor.closeOnEscape}>
          <h3 className="studio-runs__subtitle">Inputs by node ID</h3>
          <p className="studio-runs__note">Supply or override inputs for specific components and containers.</p>
          <textarea
            className="field__input studio-runs__code"
            aria-label="Inputs by node ID"
            rows={6}
            placeholder={PANEL_TEXTS.inputsPlaceholder}
            value={additionalJson}
            onChange={(event) => setAdditionalJson(event.target.value)}
          />
          <button type="button" className="button" onClick={editor.close}>
            Close
          </button>
        </div>
      )}
      <div className="studio-runs__row">
        <button
          type="button"
          className="button button--primary"
          disabled={!canRun || starting}
          onClick={() => onRun({ taskText, additionalJson, stepMode })}
        >
          {starting ? "Running…" : "Run this workflow"}
        </button>
      </div>
      <p className="studio-runs__note">{starting ? PANEL_TEXTS.runningNote : PANEL_TEXTS.frozenNote}</p>
    </>
  );
}
