// A failed run's analysis: the local one at once, and Pellwick's deeper one on request.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { explainFailure, type FailureAnalysis, type RunDetail } from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { Alert } from "../../../components/Alert";
import { PANEL_TEXTS } from "./panelTexts";
import { analyseFailure } from "./runRules";

export function FailureAnalysisView({ detail }: { detail: RunDetail }) {
  const analysis = analyseFailure(detail);
  const [deeper, setDeeper] = useState<FailureAnalysis | null>(null);
  const explain = useMutation({ mutationFn: (asked: RunDetail) => explainFailure(asked.run.id, asked.run, asked.steps) });
  if (analysis === null) return null;

  return (
    <div className="studio-runs__analysis" role="group" aria-label="Failure analysis">
      <strong>Failure analysis: {analysis.category}</strong>
      <p>{analysis.summary}</p>
      <p>Next step: {analysis.nextStep}</p>
      <button
        type="button"
        className="button"
        disabled={explain.isPending}
        onClick={() => explain.mutate(detail, { onSuccess: setDeeper })}
      >
        {explain.isPending ? "Asking Pellwick…" : "Ask Pellwick for a deeper explanation"}
      </button>
      {explain.isError && <Alert tone="error">{studioFailureText(explain.error, PANEL_TEXTS.explainFailed)}</Alert>}
      {deeper !== null && (
        <div className="studio-runs__deeper">
          <strong>Pellwick: {deeper.category}</strong>
          <p>{deeper.summary}</p>
          <p>Next step: {deeper.nextStep}</p>
        </div>
      )}
    </div>
  );
}
