// The run panel of one open workflow: inputs, start, load, and the open run (OpenRun.tsx).
import { useEffect, useRef, useState } from "react";
import { Alert } from "../../../components/Alert";
import type { WorkflowDraft } from "../model/types";
import { IdLoadRow } from "./IdLoadRow";
import { OpenRun } from "./OpenRun";
import { PANEL_TEXTS } from "./panelTexts";
import { buildInitialInputs } from "./runInputs";
import { stepStatuses } from "./runRules";
import type { RunSession, RunSessionState } from "./runSession";
import { RunStartForm, type RunRequest } from "./RunStartForm";

export interface RunPanelProps {
  session: RunSession | null;
  state: RunSessionState;
  workflow: WorkflowDraft | null;
  onStepStatuses?: (statuses: ReadonlyMap<string, string>) => void;
  onWorkflowChanged?: () => void;
  onStatus?: (text: string) => void;
}

/** Keyed by the open workflow, so its fields start afresh with each one. */
export function RunPanel({ session, state, workflow, onStepStatuses, onWorkflowChanged, onStatus }: RunPanelProps) {
  // The inputs' refusal; the next run or load clears it.
  const [validation, setValidation] = useState("");
  const [runIdText, setRunIdText] = useState("");
  const detail = state.detail;
  const nodes = workflow?.graph.nodes ?? [];

  const statusesCallback = useRef(onStepStatuses);
  statusesCallback.current = onStepStatuses;
  useEffect(() => {
    statusesCallback.current?.(stepStatuses(detail));
  }, [detail]);

  const statusCallback = useRef(onStatus);
  statusCallback.current = onStatus;
  useEffect(() => {
    if (state.status !== "") statusCallback.current?.(state.status);
  }, [state.status]);

  function run({ taskText, additionalJson, stepMode }: RunRequest) {
    if (session === null) return;
    const built = buildInitialInputs(nodes, taskText, additionalJson);
    if ("error" in built) {
      setValidation(built.error);
      return;
    }
    setValidation("");
    void session.start(built.inputs, stepMode);
  }

  function load(runId: string) {
    if (session === null) return;
    setValidation("");
    void session.load(runId);
  }

  const error = validation !== "" ? validation : state.error;

  return (
    <section className="studio-runs__panel" aria-label="Run panel">
      <h2 className="studio-runs__title">Run</h2>
      <RunStartForm nodes={nodes} canRun={session !== null && workflow !== null} starting={state.busy === "start"} onRun={run} />
      <IdLoadRow
        value={runIdText}
        onChange={setRunIdText}
        label="Run ID"
        placeholder="Run ID…"
        button="Load run"
        busy={session === null || state.busy === "load"}
        loadOnEnter
        onLoad={load}
      />
      {error !== "" && <Alert tone="error">{error}</Alert>}
      {state.status !== "" && onStatus === undefined && (
        <p className="studio-runs__status" role="status">
          {state.status}
        </p>
      )}
      {detail === null ? (
        <p className="studio-runs__empty">{PANEL_TEXTS.noRun}</p>
      ) : (
        <OpenRun key={detail.run.id} detail={detail} session={session} busy={state.busy} onWorkflowChanged={onWorkflowChanged} />
      )}
    </section>
  );
}
