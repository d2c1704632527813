// The LM Studio download: the Hub search, the review of what is sent, and the status of the download.
import { useState } from "react";
import type { DownloadJob, LabSource } from "../../../api/modelSources";
import { TextField } from "../../../components/Field";
import { HubSearch } from "./HubSearch";
import type { LabActions } from "./labActions";
import { configuredEndpoint, useFollowingField } from "./sourceFields";
import { downloadProgressText } from "./sourceRules";
import type { LmStudioDownload } from "./useLmStudioDownload";
import { localDateTime } from "../../../lib/localFormat";

export function DownloadBlock({ sources, actions, download }: { sources: LabSource[]; actions: LabActions; download: LmStudioDownload }) {
  const endpoint = useFollowingField(configuredEndpoint(sources, "lm-studio"), download.record?.endpoint);
  const [reference, setReference] = useState("");
  const [quantization, setQuantization] = useState("");
  const [reviewing, setReviewing] = useState(false);
  const busy = actions.busy !== null;
  const job = download.record?.job ?? null;
  return (
    <div className="lab-download" role="group" aria-label="LM Studio download">
      <p className="lab-muted">
        LM Studio downloads are managed by LM Studio. Use a catalog ID from its Discover / <code>lms get</code> flow, or an exact Hugging
        Face model URL; this action never changes the inference model assignment.
      </p>
      <HubSearch
        onUse={(page, quant) => {
          setReference(page);
          setQuantization(quant);
        }}
      />
      <div className="lab-row">
        <TextField label="LM Studio endpoint" value={endpoint.value} onChange={(event) => endpoint.set(event.target.value)} />
        <TextField
          label="Catalog ID or Hugging Face URL"
          placeholder="publisher/model or https://huggingface.co/lmstudio-community/Qwen2.5-Coder-7B-Instruct-GGUF"
          value={reference}
          onChange={(event) => setReference(event.target.value)}
        />
        <TextField
          label="Quantization (Hugging Face URLs only)"
          placeholder="Optional, e.g. Q4_K_M"
          value={quantization}
          onChange={(event) => setQuantization(event.target.value)}
        />
        <button
          type="button"
          className="button"
          disabled={busy || endpoint.value.trim() === "" || reference.trim() === ""}
          onClick={() => setReviewing(true)}
        >
          Review LM Studio download
        </button>
      </div>
      {reviewing && (
        <div className="lab-review" role="dialog" aria-label="Review LM Studio model download">
          <h4>Review LM Studio model download</h4>
          <p>Model: {reference.trim()}</p>
          {quantization.trim() !== "" && <p>Quantization: {quantization.trim()}</p>}
          <p>LM Studio endpoint: {endpoint.value.trim()}</p>
          <p>
            LM Studio controls storage. Its documented download API reports exact size after the download is accepted; no size estimate is
            available before that request here. Nothing is downloaded until you confirm below.
          </p>
          <p>
            This sends only the model reference and optional quantization to LM Studio. If API-token authentication is enabled, this request
            will fail closed; Corvane does not collect or store that token.
          </p>
          <div className="lab-row">
            <button type="button" className="button button--ghost" onClick={() => setReviewing(false)}>
              Cancel
            </button>
            <button
              type="button"
              className="button button--primary"
              disabled={busy}
              onClick={() => {
                setReviewing(false);
                void download.start(endpoint.value, reference, quantization);
              }}
            >
              Download with LM Studio
            </button>
          </div>
        </div>
      )}
      {job !== null && <DownloadStatus job={job} download={download} />}
    </div>
  );
}

function DownloadStatus({ job, download }: { job: DownloadJob; download: LmStudioDownload }) {
  const progress = downloadProgressText(job);
  return (
    <div className="lab-download__status" role="region" aria-label="LM Studio download status">
      <p>LM Studio download: {job.status.replace(/_/g, " ")}</p>
      {job.jobId !== undefined && <p className="lab-muted">{job.jobId}</p>}
      {progress !== "" && <p>{progress}</p>}
      {job.status === "downloading" && job.totalSizeBytes === undefined && <p>LM Studio has not reported the artifact size yet.</p>}
      {job.estimatedCompletion !== undefined && !Number.isNaN(Date.parse(job.estimatedCompletion)) && (
        <p>Estimated completion: {localDateTime(new Date(job.estimatedCompletion))}</p>
      )}
      <div className="lab-row">
        {job.status === "paused" && (
          <button type="button" className="button" onClick={download.refresh}>
            Refresh status
          </button>
        )}
        <button type="button" className="button button--ghost" onClick={download.dismiss}>
          Dismiss status
        </button>
      </div>
    </div>
  );
}
