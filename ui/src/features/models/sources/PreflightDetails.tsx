// What the registry preflight of an Ollama pull found: fit, sizes, the GGUF header and the admission estimates.
import { Link } from "react-router";
import type { Preflight } from "../../../api/modelSources";
import { DataTable, type Column } from "../../../components/DataTable";
import { formatBinaryBytes } from "./sourceRules";

type Estimate = NonNullable<Preflight["estimates"]>[number];

const ESTIMATE_COLUMNS: Column<Estimate>[] = [
  { header: "Context", cell: (estimate) => estimate.contextLength ?? "" },
  { header: "VRAM", cell: (estimate) => (estimate.vramMiB ?? "") + " MiB" },
  { header: "RAM", cell: (estimate) => (estimate.ramMiB ?? "") + " MiB" },
  {
    header: "Admission",
    cell: (estimate) => (
      <>
        {estimate.admission ?? ""}
        {estimate.reason !== undefined && <div className="lab-muted">{estimate.reason}</div>}
      </>
    ),
  },
];

const VERDICTS: Record<string, string> = { fits: "Fits", tight: "Tight", "wont-fit": "Won't fit", unknown: "Unknown" };
const bytesText = (value: number | undefined) => (value !== undefined && value >= 0 ? formatBinaryBytes(value) : "unknown");

export function PreflightDetails({ preflight }: { preflight: Preflight }) {
  const compatibility = preflight.compatibility;
  const disk = compatibility.disk ?? null;
  const gguf = preflight.gguf ?? null;
  const estimates = preflight.estimates ?? [];
  const reasons = compatibility.reasons ?? [];
  return (
    <div className="lab-preflight">
      <p>
        Compatibility: {VERDICTS[compatibility.verdict ?? ""] ?? "Unknown"}
        {disk !== null &&
          disk.freeBytes !== undefined &&
          disk.totalBytes !== undefined &&
          " · " + formatBinaryBytes(disk.freeBytes) + " free of " + formatBinaryBytes(disk.totalBytes) + " at " + (disk.path ?? "")}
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
            GGUF header: {gguf.name ?? preflight.model ?? ""} · {gguf.architecture ?? ""} · {gguf.quantLabel || "quantization unknown"} ·{" "}
            {gguf.blockCount ?? ""} layers
            {gguf.contextLength !== undefined && " · up to " + gguf.contextLength + " context"}.
          </p>
          {estimates.length > 0 ? (
            <>
              <p>
                {preflight.targetHardwareCompared === true
                  ? "Corvane admission estimate against this machine"
                  : "Estimated requirement; fit against the Ollama host is unknown"}{" "}
                (Ollama backend, one sequence, F16 KV cache):
              </p>
              <DataTable className="lab-table" rows={estimates} columns={ESTIMATE_COLUMNS} rowKey={(_, index) => index} />
            </>
          ) : (
            <p>
              Runtime/VRAM fit: unknown.{" "}
              {preflight.fitUnavailableReason ?? preflight.metadataUnavailableReason ?? "No runtime fit estimate was returned."}
            </p>
          )}
          {preflight.resourceUnavailableReason !== undefined && <p>Hardware readings unavailable: {preflight.resourceUnavailableReason}</p>}
        </>
      ) : (
        <p>
          Runtime/VRAM fit: unknown.{" "}
          {preflight.metadataUnavailableReason ?? "No reliable GGUF metadata was returned by this model manifest."}
        </p>
      )}
      <p>
        Review the exact provider profile and runtime settings in the <Link to="/model-tuning">Runtime workspace</Link> before loading it.
      </p>
    </div>
  );
}
