// The Ollama pull form: a measured candidate or a typed model, its review, the pull and the removal.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { modelSourcesQueries, type LabSource } from "../../../api/modelSources";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { SelectField, TextField } from "../../../components/Field";
import type { LabActions } from "./labActions";
import { PullRecovery } from "./PullRecovery";
import { PullReview } from "./PullReview";
import { configuredEndpoint, useFollowingField } from "./sourceFields";
import type { OllamaPull } from "./useOllamaPull";
import { useOllamaRemoval } from "./useOllamaRemoval";

export function PullBlock({ sources, actions, pull }: { sources: LabSource[]; actions: LabActions; pull: OllamaPull }) {
  const endpoint = useFollowingField(configuredEndpoint(sources, "ollama"), pull.restored?.endpoint);
  const [model, setModel] = useState(pull.restored?.model ?? "");
  const [review, setReview] = useState<{ endpoint: string; model: string } | null>(null);
  const removal = useOllamaRemoval(actions);
  const candidates = useQuery(modelSourcesQueries.candidates);
  const candidateList = candidates.data ?? [];
  const busy = actions.busy !== null;
  const blank = endpoint.value.trim() === "" || model.trim() === "";
  const startPull = async (endpointText: string, modelText: string) => {
    setReview(null);
    if (await pull.pull(endpointText, modelText)) setModel("");
  };
  return (
    <div className="lab-pull" role="group" aria-label="Pull Ollama model">
      <h4>Pull Ollama model</h4>
      {candidateList.length > 0 && (
        <SelectField
          label="Measured coding candidates (evidence only; choose before downloading)"
          value=""
          placeholder="Choose a measured candidate…"
          onChange={(event) => event.target.value !== "" && setModel(event.target.value)}
        >
          {candidateList.map((candidate) => (
            <option key={candidate.id} value={candidate.model}>
              {candidate.model} — {Math.round(candidate.passRate * 100)}% ({candidate.sampleCount} tasks, {candidate.vramTier} VRAM)
            </option>
          ))}
        </SelectField>
      )}
      <div className="lab-row">
        <TextField label="Ollama endpoint" value={endpoint.value} onChange={(event) => endpoint.set(event.target.value)} />
        <TextField label="Ollama model" placeholder="qwen2.5-coder:7b" value={model} onChange={(event) => setModel(event.target.value)} />
        <button
          type="button"
          className="button button--primary"
          disabled={busy || review !== null || blank}
          onClick={() => setReview({ endpoint: endpoint.value.trim(), model: model.trim() })}
        >
          Pull Model
        </button>
        <button type="button" className="button button--danger" disabled={busy || blank} onClick={removal.ask}>
          Remove from Ollama…
        </button>
      </div>
      {pull.notice !== null && <p className="lab-notice">{pull.notice}</p>}
      {removal.report !== null && <p className="lab-removal">{removal.report}</p>}
      {removal.confirming && (
        <ConfirmDialog
          title="Remove from Ollama"
          message={
            "This deletes " + model.trim() + " from the Ollama host at " + endpoint.value.trim() + ". Type the model name to confirm."
          }
          confirmLabel="Remove model"
          retype={model.trim()}
          busy={busy}
          onCancel={removal.cancel}
          onConfirm={() => removal.remove(endpoint.value.trim(), model.trim())}
        />
      )}
      {pull.recovery !== null && (
        <PullRecovery recovery={pull.recovery} pull={pull} busy={busy} onRetry={() => void startPull(endpoint.value, model)} />
      )}
      {review !== null && (
        <PullReview
          endpoint={review.endpoint}
          model={review.model}
          onCancel={() => setReview(null)}
          onStart={() => void startPull(review.endpoint, review.model)}
        />
      )}
    </div>
  );
}
