import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { Link } from "react-router";
import {
  addSource,
  checkSource,
  fetchPreflight,
  fetchPullCandidates,
  modelSourcesKeys,
  removeOllamaModel,
  removeSource,
  searchHub,
  type HubFile,
  type HubModel,
  type LabSource,
  type Preflight,
  type SourceDrift,
} from "../../../api/modelSources";
import type { LabReply } from "../../../api/modelLaboratory";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { ExternalLink } from "../../../components/ExternalLink";
import { type LabActions } from "./labActions";
import { downloadProgressText, formatBinaryBytes, pullProgressText, quantizationOf, DEFAULT_ENDPOINTS, type PullProgress, type SourceProvider } from "./sourceRules";
import type { OllamaPull } from "./useOllamaPull";
import type { LmStudioDownload } from "./useLmStudioDownload";
import { messageOf } from "../../../lib/readers";

const PROVIDER_NAMES: Record<string, string> = { "lm-studio": "LM Studio", ollama: "Ollama", "llama-server": "llama-server" };

export type LabSources = { sources: LabSource[]; drift: SourceDrift };

const NO_SOURCES: LabSources = { sources: [], drift: { configuredMissingFromPersisted: [], persistedNotConfigured: [] } };

/** The lab's sources and drift lists; none before the lab reply is there. */
export function labSourcesOf(lab: LabReply | undefined): LabSources {
  return lab === undefined ? NO_SOURCES : { sources: lab.scheduler.sources, drift: lab.scheduler.sourceDrift };
}

/** The endpoint the lab has for a provider (its first source), else the provider's default. */
export function configuredEndpoint(sources: LabSources["sources"], provider: SourceProvider): string {
  return sources.find((source) => source.provider === provider && source.endpoint !== "")?.endpoint ?? DEFAULT_ENDPOINTS[provider];
}

/** A field that shows `follow` until the user types in it. */
function useFollowingField(follow: string, initial?: string) {
  const [typed, setTyped] = useState<string | null>(initial ?? null);
  return { value: typed ?? follow, set: setTyped, release: () => setTyped(null) };
}

/** The pull progress line near the top of the laboratory page. */
export function PullProgressPanel({ progress }: { progress: PullProgress | null }) {
  if (progress === null) return null;
  const figures = pullProgressText(progress);
  return (
    <div className="lab-pull-progress" role="status" aria-label="Ollama pull progress">
      <span>Ollama: {progress.status}</span>
      {figures !== null && (
        <>
          <span className="lab-pull-progress__figures">{figures}</span>
          <progress max={100} value={Math.max(0, Math.min(100, progress.percent ?? 0))} aria-label="Pull progress" />
        </>
      )}
    </div>
  );
}

function SourceRows({ lab, actions }: { lab: LabSources; actions: LabActions }) {
  const [provider, setProvider] = useState<SourceProvider>("lm-studio");
  const endpoint = useFollowingField(configuredEndpoint(lab.sources, provider));
  const [checks, setChecks] = useState<Record<string, string>>({});
  const busy = actions.busy !== null;
  const key = (source: { provider: string; endpoint: string }) => source.provider + " " + source.endpoint;
  return (
    <div className="lab-sources__list">
      <div className="lab-row">
        <label className="field">
          <span className="field__label">Source provider</span>
          <select
            className="field__input"
            value={provider}
            onChange={(event) => {
              setProvider(event.target.value as SourceProvider);
              endpoint.release();
            }}
          >
            <option value="lm-studio">LM Studio</option>
            <option value="ollama">Ollama</option>
          </select>
        </label>
        <label className="field">
          <span className="field__label">Source endpoint</span>
          <input className="field__input" value={endpoint.value} onChange={(event) => endpoint.set(event.target.value)} />
        </label>
        <button
          type="button"
          className="button"
          disabled={busy || endpoint.value.trim() === ""}
          onClick={() => void actions.run("add-source", () => addSource(provider, endpoint.value.trim()).then(() => undefined), { reload: true })}
        >
          Add Source
        </button>
      </div>
      <ul className="lab-chips" aria-label="Sources">
        {lab.sources.map((source) => (
          <li key={key(source)} className="lab-chip">
            <span className="lab-chip__provider">{PROVIDER_NAMES[source.provider] ?? source.provider}</span>
            <span className="lab-chip__endpoint">{source.endpoint}</span>
            <button
              type="button"
              className="button button--ghost"
              disabled={busy}
              onClick={() => {
                setChecks((all) => ({ ...all, [key(source)]: "checking..." }));
                checkSource(source.provider, source.endpoint).then(
                  (text) => setChecks((all) => ({ ...all, [key(source)]: text })),
                  (reason) => setChecks((all) => ({ ...all, [key(source)]: messageOf(reason, "check failed") })),
                );
              }}
            >
              Check
            </button>
            <button
              type="button"
              className="button button--ghost"
              disabled={busy}
              onClick={() => void actions.run("remove-source", () => removeSource(source.provider, source.endpoint).then(() => undefined), { reload: true })}
            >
              Remove
            </button>
            {checks[key(source)] !== undefined && <span className="lab-chip__check">{checks[key(source)]}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}

const VERDICTS: Record<string, string> = { fits: "Fits", tight: "Tight", "wont-fit": "Won't fit", unknown: "Unknown" };
const bytesText = (value: number | undefined) => (value !== undefined && value >= 0 ? formatBinaryBytes(value) : "unknown");

function PreflightDetails({ preflight }: { preflight: Preflight }) {
  const compatibility = preflight.compatibility;
  const disk = compatibility.disk ?? null;
  const gguf = preflight.gguf ?? null;
  const estimates = preflight.estimates ?? [];
  const reasons = compatibility.reasons ?? [];
  return (
    <div className="lab-preflight">
      <p>
        Compatibility: {VERDICTS[compatibility.verdict ?? ""] ?? "Unknown"}
        {disk !== null && disk.freeBytes !== undefined && disk.totalBytes !== undefined && " · " + formatBinaryBytes(disk.freeBytes) + " free of " + formatBinaryBytes(disk.totalBytes) + " at " + (disk.path ?? "")}
      </p>
      {reasons.length > 0 && (
        <ul>
          {reasons.map((text, index) => (
            <li key={index}>{text}</li>
          ))}
        </ul>
      )}
      <p>Manifest artifact size (upper bound if no blobs are cached): {bytesText(preflight.totalBytes)}</p>
      <p>Model payload: {bytesText(preflight.modelBytes)}. Existing cached blobs may reduce the actual transfer.</p>
      <p>Registry reference: {preflight.reference ?? ""}</p>
      {gguf !== null ? (
        <>
          <p>
            GGUF header: {gguf.name ?? preflight.model ?? ""} · {gguf.architecture ?? ""} · {gguf.quantLabel || "quantization unknown"} · {gguf.blockCount ?? ""} layers
            {gguf.contextLength !== undefined && " · up to " + gguf.contextLength + " context"}.
          </p>
          {estimates.length > 0 ? (
            <>
              <p>
                {preflight.targetHardwareCompared === true ? "Corvane admission estimate against this machine" : "Estimated requirement; fit against the Ollama host is unknown"} (Ollama backend, one sequence, F16 KV
                cache):
              </p>
              <table className="lab-table">
                <thead>
                  <tr>
                    <th>Context</th>
                    <th>VRAM</th>
                    <th>RAM</th>
                    <th>Admission</th>
                  </tr>
                </thead>
                <tbody>
                  {estimates.map((estimate, index) => (
                    <tr key={index}>
                      <td>{estimate.contextLength ?? ""}</td>
                      <td>{estimate.vramMiB ?? ""} MiB</td>
                      <td>{estimate.ramMiB ?? ""} MiB</td>
                      <td>
                        {estimate.admission ?? ""}
                        {estimate.reason !== undefined && <div className="lab-muted">{estimate.reason}</div>}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          ) : (
            <p>Runtime/VRAM fit: unknown. {preflight.fitUnavailableReason ?? preflight.metadataUnavailableReason ?? "No runtime fit estimate was returned."}</p>
          )}
          {preflight.resourceUnavailableReason !== undefined && <p>Hardware readings unavailable: {preflight.resourceUnavailableReason}</p>}
        </>
      ) : (
        <p>Runtime/VRAM fit: unknown. {preflight.metadataUnavailableReason ?? "No reliable GGUF metadata was returned by this model manifest."}</p>
      )}
      <p>
        Review the exact provider profile and runtime settings in the <Link to="/model-tuning">Runtime workspace</Link> before loading it.
      </p>
    </div>
  );
}

function PullReview({ endpoint, model, onCancel, onStart }: { endpoint: string; model: string; onCancel: () => void; onStart: () => void }) {
  const preflight = useQuery({
    queryKey: modelSourcesKeys.preflight(endpoint, model),
    queryFn: ({ signal }) => fetchPreflight(endpoint, model, signal),
    gcTime: 0,
  });
  return (
    <div className="lab-review" role="dialog" aria-label="Review model download">
      <h4>Review model download</h4>
      <p>Model: {model}</p>
      <p>Ollama endpoint: {endpoint}</p>
      {preflight.isPending && <p role="status">Checking the public Ollama registry manifest…</p>}
      {preflight.data !== undefined && <PreflightDetails preflight={preflight.data} />}
      {preflight.isError && <p role="alert">Registry size metadata is unavailable: {messageOf(preflight.error, "Registry size lookup failed")}. Runtime/VRAM fit is unknown.</p>}
      <p>
        Ollama stores the model on the machine behind this endpoint; confirm that machine has enough free disk space. This installs into Ollama only and does not change Corvane's configured
        inference provider or model.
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

function PullBlock({ lab, actions, pull }: { lab: LabSources; actions: LabActions; pull: OllamaPull }) {
  const endpoint = useFollowingField(configuredEndpoint(lab.sources, "ollama"), pull.restored?.endpoint);
  const [model, setModel] = useState(pull.restored?.model ?? "");
  const [review, setReview] = useState<{ endpoint: string; model: string } | null>(null);
  const [removing, setRemoving] = useState(false);
  const [removal, setRemoval] = useState<string | null>(null);
  const candidates = useQuery({ queryKey: modelSourcesKeys.candidates, queryFn: ({ signal }) => fetchPullCandidates(signal), staleTime: Infinity });
  const busy = actions.busy !== null;
  const blank = endpoint.value.trim() === "" || model.trim() === "";
  const startPull = async (endpointText: string, modelText: string) => {
    setReview(null);
    if (await pull.pull(endpointText, modelText)) setModel("");
  };
  const recovery = pull.recovery;
  return (
    <div className="lab-pull" role="group" aria-label="Pull Ollama model">
      <h4>Pull Ollama model</h4>
      {(candidates.data ?? []).length > 0 && (
        <label className="field">
          <span className="field__label">Measured coding candidates (evidence only; choose before downloading)</span>
          <select className="field__input" value="" onChange={(event) => event.target.value !== "" && setModel(event.target.value)}>
            <option value="">Choose a measured candidate…</option>
            {candidates.data!.map((candidate) => (
              <option key={candidate.id} value={candidate.model}>
                {candidate.model} — {Math.round(candidate.passRate * 100)}% ({candidate.sampleCount} tasks, {candidate.vramTier} VRAM)
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="lab-row">
        <label className="field">
          <span className="field__label">Ollama endpoint</span>
          <input className="field__input" value={endpoint.value} onChange={(event) => endpoint.set(event.target.value)} />
        </label>
        <label className="field">
          <span className="field__label">Ollama model</span>
          <input className="field__input" placeholder="qwen2.5-coder:7b" value={model} onChange={(event) => setModel(event.target.value)} />
        </label>
        <button type="button" className="button button--primary" disabled={busy || review !== null || blank} onClick={() => setReview({ endpoint: endpoint.value.trim(), model: model.trim() })}>
          Pull Model
        </button>
        <button type="button" className="button button--danger" disabled={busy || blank} onClick={() => setRemoving(true)}>
          Remove from Ollama…
        </button>
      </div>
      {pull.notice !== null && <p className="lab-notice">{pull.notice}</p>}
      {removal !== null && <p className="lab-removal">{removal}</p>}
      {removing && (
        <ConfirmDialog
          title="Remove from Ollama"
          message={"This deletes " + model.trim() + " from the Ollama host at " + endpoint.value.trim() + ". Type the model name to confirm."}
          confirmLabel="Remove model"
          retype={model.trim()}
          busy={busy}
          onCancel={() => setRemoving(false)}
          onConfirm={() => {
            const target = model.trim();
            actions.setBusy("ollama-remove");
            removeOllamaModel(endpoint.value.trim(), target)
              .then(
                (outcome) =>
                  setRemoval(
                    outcome.removed
                      ? "Removed " + target + " from Ollama" + (outcome.digest ? " (" + outcome.digest + ")" : "") + "."
                      : target + " was not removed: " + (outcome.reason ?? "unknown reason"),
                  ),
                (reason) => setRemoval(messageOf(reason, "Could not remove the Ollama model.")),
              )
              .finally(() => {
                actions.setBusy(null);
                setRemoving(false);
              });
          }}
        />
      )}
      {recovery !== null && (
        <div className="lab-recovery" role="region" aria-label="Pull recovery">
          <p>
            {recovery.state === "checking"
              ? "Checking whether the previous Ollama pull finished…"
              : recovery.state === "missing"
                ? recovery.model + " is not visible in Ollama yet. It may still be finishing; check again, or explicitly retry the same pull."
                : recovery.text}
          </p>
          <div className="lab-row">
            <button type="button" className="button" onClick={pull.checkRecovery}>
              Check Ollama status
            </button>
            {recovery.state !== "checking" && (
              <button type="button" className="button" disabled={busy} onClick={() => void startPull(endpoint.value, model)}>
                Retry the same pull
              </button>
            )}
            <button type="button" className="button button--ghost" onClick={pull.dismissRecovery}>
              Dismiss recovery
            </button>
          </div>
        </div>
      )}
      {review !== null && <PullReview endpoint={review.endpoint} model={review.model} onCancel={() => setReview(null)} onStart={() => void startPull(review.endpoint, review.model)} />}
    </div>
  );
}

function HubSearch({ onUse }: { onUse: (reference: string, quantization: string) => void }) {
  const [query, setQuery] = useState("");
  const [submitted, setSubmitted] = useState<string | null>(null);
  const search = useQuery({
    queryKey: modelSourcesKeys.hub(submitted ?? ""),
    queryFn: ({ signal }) => searchHub(submitted!, signal),
    enabled: submitted !== null,
  });
  const searching = submitted !== null && search.isFetching;
  return (
    <div className="lab-hub" role="group" aria-label="Hugging Face search">
      <div className="lab-row">
        <input className="field__input" aria-label="Hub search" placeholder="Search public GGUF models" value={query} onChange={(event) => setQuery(event.target.value)} />
        <button type="button" className="button" disabled={query.trim().length < 2 || searching} onClick={() => setSubmitted(query.trim())}>
          {searching ? "Searching…" : "Search Hugging Face"}
        </button>
      </div>
      {search.isError && <p role="alert">{messageOf(search.error, "Hugging Face search failed.")}</p>}
      {search.data !== undefined && (
        <div className="lab-hub__results">
          <p className="lab-muted">
            Public Hub discovery only; popularity is not quality evidence or a compatibility recommendation. Sizes are per-file Hub metadata (sharded models may need multiple files); check
            local storage and runtime fit separately.
          </p>
          {search.data.length === 0 ? (
            <p>No GGUF repositories found.</p>
          ) : (
            <ul aria-label="Hub results">
              {search.data.map((repository: HubModel, index) => {
                const id = repository.id ?? "";
                const page = "https://huggingface.co/" + id.split("/").map(encodeURIComponent).join("/");
                const files = repository.files ?? null;
                return (
                  <li key={id + index} className="lab-hub__repo">
                    <ExternalLink href={page}>{id}</ExternalLink> <span>{repository.downloads ?? "0"} Hub downloads</span>
                    {files === null ? (
                      <p>Could not read GGUF file metadata for this repository.</p>
                    ) : (
                      <ul>
                        {files.map((file: HubFile, fileIndex) => (
                          <li key={fileIndex}>
                            {file.name ?? ""} · {file.sizeBytes !== undefined ? formatBinaryBytes(file.sizeBytes) : "size unavailable"}{" "}
                            <button type="button" className="button button--link" onClick={() => onUse(page, quantizationOf(file.name ?? ""))}>
                              Use in LM Studio review
                            </button>
                          </li>
                        ))}
                      </ul>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

function DownloadBlock({ lab, actions, download }: { lab: LabSources; actions: LabActions; download: LmStudioDownload }) {
  const endpoint = useFollowingField(configuredEndpoint(lab.sources, "lm-studio"), download.record?.endpoint);
  const [reference, setReference] = useState("");
  const [quantization, setQuantization] = useState("");
  const [reviewing, setReviewing] = useState(false);
  const busy = actions.busy !== null;
  const job = download.record?.job ?? null;
  const progress = job !== null ? downloadProgressText(job) : "";
  return (
    <div className="lab-download" role="group" aria-label="LM Studio download">
      <p className="lab-muted">
        LM Studio downloads are managed by LM Studio. Use a catalog ID from its Discover / <code>lms get</code> flow, or an exact Hugging Face model URL; this action never changes the inference
        model assignment.
      </p>
      <HubSearch
        onUse={(page, quant) => {
          setReference(page);
          setQuantization(quant);
        }}
      />
      <div className="lab-row">
        <label className="field">
          <span className="field__label">LM Studio endpoint</span>
          <input className="field__input" value={endpoint.value} onChange={(event) => endpoint.set(event.target.value)} />
        </label>
        <label className="field">
          <span className="field__label">Catalog ID or Hugging Face URL</span>
          <input
            className="field__input"
            placeholder="publisher/model or https://huggingface.co/lmstudio-community/Qwen2.5-Coder-7B-Instruct-GGUF"
            value={reference}
            onChange={(event) => setReference(event.target.value)}
          />
        </label>
        <label className="field">
          <span className="field__label">Quantization (Hugging Face URLs only)</span>
          <input className="field__input" placeholder="Optional, e.g. Q4_K_M" value={quantization} onChange={(event) => setQuantization(event.target.value)} />
        </label>
        <button type="button" className="button" disabled={busy || endpoint.value.trim() === "" || reference.trim() === ""} onClick={() => setReviewing(true)}>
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
            LM Studio controls storage. Its documented download API reports exact size after the download is accepted; no size estimate is available before that request here. Nothing is
            downloaded until you confirm below.
          </p>
          <p>
            This sends only the model reference and optional quantization to LM Studio. If API-token authentication is enabled, this request will fail closed; Corvane does not collect or store
            that token.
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
      {job !== null && (
        <div className="lab-download__status" role="region" aria-label="LM Studio download status">
          <p>LM Studio download: {job.status.replace(/_/g, " ")}</p>
          {job.jobId !== undefined && <p className="lab-muted">{job.jobId}</p>}
          {progress !== "" && <p>{progress}</p>}
          {job.status === "downloading" && job.totalSizeBytes === undefined && <p>LM Studio has not reported the artifact size yet.</p>}
          {job.estimatedCompletion !== undefined && !Number.isNaN(Date.parse(job.estimatedCompletion)) && <p>Estimated completion: {new Date(job.estimatedCompletion).toLocaleString()}</p>}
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
      )}
    </div>
  );
}

export function SourcesSection({ lab, actions, pull, download }: { lab: LabSources; actions: LabActions; pull: OllamaPull; download: LmStudioDownload }) {
  const drifted = lab.drift.configuredMissingFromPersisted.length > 0 || lab.drift.persistedNotConfigured.length > 0;
  return (
    <section className="lab-section lab-sources" aria-label="Model Sources">
      <h2 className="lab-section__title">
        Model Sources <span className="lab-muted">Ollama and LM Studio</span>
      </h2>
      {drifted && (
        <div className="alert alert--warning" role="alert">
          <strong>Source configuration drift detected</strong>
          <p>
            Persisted sources differ from the current configuration. Review the entries below and use Add Source or Remove deliberately; nothing was changed automatically.
          </p>
        </div>
      )}
      <SourceRows lab={lab} actions={actions} />
      <PullBlock lab={lab} actions={actions} pull={pull} />
      <DownloadBlock lab={lab} actions={actions} download={download} />
    </section>
  );
}
