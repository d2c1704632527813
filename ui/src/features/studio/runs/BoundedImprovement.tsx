// Bounded improvement: a session that tries candidate revisions on a development batch and
// checks the chosen one once on a held-out batch.
import { useMutation } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import {
  createRevision,
  fetchImprovement,
  improvementAction,
  startImprovement,
  type ImprovementAction,
  type ImprovementGoal,
  type ImprovementRequest,
  type ImprovementState,
} from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { SelectField, TextField } from "../../../components/Field";
import { oneOf } from "../../../lib/choices";
import { IdLoadRow } from "./IdLoadRow";
import { ImprovementSession } from "./ImprovementSession";
import { LineView, type Line } from "./LineView";
import { wholeNumberAtLeastOne } from "./runRules";
import { useLatestRequest } from "./useLatestRequest";

export const IMPROVEMENT_TEXTS = {
  intro: "Attempts use only the development batch; held-out tasks are evaluated once at finalization. Runs may execute model-backed nodes.",
  baselineFailed: "Could not snapshot baseline revision",
  candidateFailed: "Could not snapshot candidate revision",
  started: "Bounded improvement session started. Development attempts will not read the held-out batch.",
  startFailed: "Could not start improvement session",
  loadFailed: "Could not load improvement session",
} as const;

const MINUTE_MS = 60_000;

const GOALS: { value: ImprovementGoal; label: string }[] = [
  { value: "correctness", label: "Correctness first" },
  { value: "faster", label: "Faster (preserve pass rate)" },
];

/** The session's settings as typed; the request is built from them once they are complete. */
function useImprovementForm(workflowId: string | null) {
  const [form, setForm] = useState({
    targetWorkflow: workflowId ?? "",
    baseline: "",
    devBatch: "",
    holdoutBatch: "",
    goal: "correctness" as ImprovementGoal,
    attempts: "3",
    minutes: "30",
  });
  const set =
    <K extends keyof typeof form>(key: K) =>
    (value: (typeof form)[K]) =>
      setForm((old) => ({ ...old, [key]: value }));
  // The open workflow is the default target, again whenever another one opens.
  useEffect(() => setForm((old) => ({ ...old, targetWorkflow: workflowId ?? "" })), [workflowId]);
  const maxAttempts = wholeNumberAtLeastOne(form.attempts);
  const maxMinutes = wholeNumberAtLeastOne(form.minutes);
  const complete = [form.targetWorkflow, form.baseline, form.devBatch, form.holdoutBatch].every((value) => value.trim() !== "");
  const request: ImprovementRequest | null =
    complete && maxAttempts !== null && maxMinutes !== null
      ? {
          workflowId: form.targetWorkflow.trim(),
          baselineRevisionId: form.baseline.trim(),
          devBatchId: form.devBatch.trim(),
          holdoutBatchId: form.holdoutBatch.trim(),
          maxAttempts,
          maxDurationMs: maxMinutes * MINUTE_MS,
          goal: form.goal,
        }
      : null;
  return { form, set, request, attemptsValid: maxAttempts !== null, minutesValid: maxMinutes !== null };
}

export function BoundedImprovement({ workflowId }: { workflowId: string | null }) {
  const { form, set, request, attemptsValid, minutesValid } = useImprovementForm(workflowId);
  const [sessionId, setSessionId] = useState("");
  const [candidate, setCandidate] = useState("");
  const [shown, setShown] = useState<ImprovementState | null>(null);
  const [line, setLine] = useState<Line | null>(null);
  const beginView = useLatestRequest();

  /** Shows the session again; a failure says so, unless a newer view began meanwhile. */
  async function refetch(id: string, current: () => boolean): Promise<void> {
    try {
      const state = await fetchImprovement(id);
      if (current()) setShown(state);
    } catch (error) {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, IMPROVEMENT_TEXTS.loadFailed) });
    }
  }

  const starting = useMutation({
    mutationFn: ({ request }: { request: ImprovementRequest; current: () => boolean }) => startImprovement(request),
    onSuccess: (state, { current }) => {
      if (!current()) return;
      setShown(state);
      setSessionId(state.session.id);
      setLine({ tone: "status", text: IMPROVEMENT_TEXTS.started });
    },
    onError: (error, { current }) => {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, IMPROVEMENT_TEXTS.startFailed) });
    },
  });

  const acting = useMutation({
    mutationFn: async ({ id, action, candidateId }: { id: string; action: ImprovementAction; candidateId: string }) => {
      let failure: string | null = null;
      try {
        await improvementAction(id, action, candidateId);
      } catch (error) {
        failure = studioFailureText(error, `Could not ${action} improvement session`);
      }
      // The session moved on, or may have: it is shown afresh either way.
      const current = beginView();
      await refetch(id, current);
      if (failure !== null && current()) setLine({ tone: "error", text: failure });
    },
  });
  const busy = starting.isPending || acting.isPending;

  async function snapshot(into: "baseline" | "candidate") {
    if (workflowId === null) return;
    setLine(null);
    try {
      const id = await createRevision(workflowId);
      if (into === "baseline") set("baseline")(id);
      else setCandidate(id);
      setLine({ tone: "status", text: `Saved immutable ${into} revision ${id}.` });
    } catch (error) {
      setLine({
        tone: "error",
        text: studioFailureText(error, into === "baseline" ? IMPROVEMENT_TEXTS.baselineFailed : IMPROVEMENT_TEXTS.candidateFailed),
      });
    }
  }

  function start() {
    if (busy || request === null) return;
    const current = beginView();
    setLine(null);
    starting.mutate({ request, current });
  }

  async function load(id: string) {
    setLine(null);
    await refetch(id, beginView());
  }

  function act(action: ImprovementAction) {
    if (shown === null) return;
    setLine(null);
    acting.mutate({ id: shown.session.id, action, candidateId: candidate.trim() });
  }

  return (
    <details className="studio-runs__section">
      <summary>Bounded improvement</summary>
      <p className="studio-runs__note">{IMPROVEMENT_TEXTS.intro}</p>
      <TextField label="Workflow ID" value={form.targetWorkflow} onChange={(event) => set("targetWorkflow")(event.target.value)} />
      <div className="studio-runs__row">
        <TextField label="Baseline revision ID" value={form.baseline} onChange={(event) => set("baseline")(event.target.value)} />
        <button type="button" className="button" disabled={workflowId === null} onClick={() => void snapshot("baseline")}>
          Use draft
        </button>
      </div>
      <TextField label="Development batch ID" value={form.devBatch} onChange={(event) => set("devBatch")(event.target.value)} />
      <TextField label="Held-out batch ID" value={form.holdoutBatch} onChange={(event) => set("holdoutBatch")(event.target.value)} />
      <SelectField
        label="Improvement goal"
        value={form.goal}
        options={GOALS}
        onChange={(event) => {
          const chosen = oneOf(
            GOALS.map((goal) => goal.value),
            event.target.value,
          );
          if (chosen !== undefined) set("goal")(chosen);
        }}
      />
      <div className="studio-runs__row">
        <WholeNumberField label="Attempts" valid={attemptsValid} value={form.attempts} onChange={set("attempts")} />
        <WholeNumberField label="Minutes" valid={minutesValid} value={form.minutes} onChange={set("minutes")} />
      </div>
      <button type="button" className="button button--primary" disabled={busy || request === null} onClick={start}>
        Start bounded session
      </button>
      <IdLoadRow
        value={sessionId}
        onChange={setSessionId}
        label="Session ID"
        placeholder="Session ID"
        button="Load session"
        onLoad={(id) => void load(id)}
      />
      <LineView line={line} />
      {shown !== null && (
        <ImprovementSession
          state={shown}
          candidate={candidate}
          busy={busy}
          canSnapshot={workflowId !== null}
          onCandidate={setCandidate}
          onSnapshot={() => void snapshot("candidate")}
          onAction={act}
        />
      )}
    </details>
  );
}

/** A count of at least one, marked invalid while it is not one. */
function WholeNumberField({
  label,
  valid,
  value,
  onChange,
}: {
  label: string;
  valid: boolean;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <TextField
      label={label}
      type="number"
      min={1}
      step={1}
      inputMode="numeric"
      aria-invalid={!valid}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}
