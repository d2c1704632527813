// The review before an Ollama pull: the registry preflight, then start or cancel.
import { useQuery } from "@tanstack/react-query";
import { modelSourcesQueries } from "../../../api/modelSources";
import { messageOf } from "../../../lib/readers";
import { PreflightDetails } from "./PreflightDetails";

export function PullReview({
  endpoint,
  model,
  onCancel,
  onStart,
}: {
  endpoint: string;
  model: string;
  onCancel: () => void;
  onStart: () => void;
}) {
  const preflight = useQuery(modelSourcesQueries.preflight(endpoint, model));
  return (
    <div className="lab-review" role="dialog" aria-label="Review model download">
      <h4>Review model download</h4>
      <p>Model: {model}</p>
      <p>Ollama endpoint: {endpoint}</p>
      {preflight.isPending && <p role="status">Checking the public Ollama registry manifest…</p>}
      {preflight.data !== undefined && <PreflightDetails preflight={preflight.data} />}
      {preflight.isError && (
        <p role="alert">
          Registry size metadata is unavailable: {messageOf(preflight.error, "Registry size lookup failed")}. Runtime/VRAM fit is unknown.
        </p>
      )}
      <p>
        Ollama stores the model on the machine behind this endpoint; confirm that machine has enough free disk space. This installs into
        Ollama only and does not change Corvane's configured inference provider or model.
      </p>
      <div className="lab-row">
        <button type="button" className="button button--ghost" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="button button--primary" disabled={preflight.isPending} onClick={onStart}>
          {preflight.isPending ? "Checking…" : preflight.isError ? "Download without size details" : "Start download"}
        </button>
      </div>
    </div>
  );
}
