// A step's diff: loaded when shown, applied to the project on request.
import { useMutation } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { applyDiff, fetchDiff, type RunDiff } from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { PANEL_TEXTS } from "./panelTexts";

export function DiffView({ runId, nodeId, onApplied }: { runId: string; nodeId: string; onApplied: (() => void) | undefined }) {
  const [diff, setDiff] = useState<RunDiff | null>(null);
  const [loadError, setLoadError] = useState("");
  const [result, setResult] = useState<{ tone: "success" | "error"; text: string } | null>(null);
  const applying = useMutation({ mutationFn: (digest: string) => applyDiff(runId, nodeId, digest) });

  useEffect(() => {
    let alive = true;
    fetchDiff(runId, nodeId).then(
      (loaded) => alive && setDiff(loaded),
      (failure) => alive && setLoadError(studioFailureText(failure, PANEL_TEXTS.diffLoadFailed)),
    );
    return () => {
      alive = false;
    };
  }, [runId, nodeId]);

  function apply() {
    if (diff === null) return;
    setResult(null);
    // Callbacks of this call are dropped once the view is gone.
    applying.mutate(diff.sourceStateDigest, {
      onSuccess: (applied) => {
        setDiff(applied);
        setResult({ tone: "success", text: PANEL_TEXTS.diffAccepted });
        onApplied?.();
      },
      onError: (failure) => setResult({ tone: "error", text: studioFailureText(failure, PANEL_TEXTS.diffRefused) }),
    });
  }

  if (loadError !== "") return <Alert tone="error">{loadError}</Alert>;
  if (diff === null) return <Busy label="Loading the diff…" />;
  return (
    <div className="studio-runs__diff" role="group" aria-label={`Diff from ${nodeId}`}>
      <h3 className="studio-runs__subtitle">Diff from {nodeId}</h3>
      <span className="studio-runs__fact">source {diff.sourceStateDigest.slice(0, 12)}</span>
      <button type="button" className="button button--primary" disabled={diff.applied || applying.isPending} onClick={apply}>
        {diff.applied ? "Applied" : "Apply to the project"}
      </button>
      <pre className="studio-runs__diff-text">{diff.diffText}</pre>
      <p className="studio-runs__note">Applying is refused if the project changed since this diff was produced.</p>
      {result !== null && <Alert tone={result.tone}>{result.text}</Alert>}
    </div>
  );
}
