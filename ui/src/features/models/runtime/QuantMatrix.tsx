// The quant matrix: each resolved GGUF artifact's estimates by context and K/V cache type.
import { memo } from "react";
import type { QuantArtifact } from "../../../api/modelRuntime";
import { VirtualTable } from "../../../components/VirtualRows";
import { QUANT_CONTEXTS, formatMiB, kvLabel } from "./runtimeRules";

export function QuantMatrix({ artifacts }: { artifacts: QuantArtifact[] }) {
  return (
    <section className="catalog-block" aria-labelledby="quant-matrix-heading">
      <h3 id="quant-matrix-heading">Quant matrix</h3>
      <p className="muted small">
        GGUF-derived VRAM + RAM estimates by context and K/V cache type. Partial means estimated CPU offload; measurements appear only after
        benchmark evidence.
      </p>
      {artifacts.length === 0 ? (
        <p className="muted">No GGUF artifacts resolved from configured profiles or the LM Studio catalog.</p>
      ) : (
        <VirtualTable
          label="Quant matrix"
          items={artifacts}
          rowHeight={70}
          rowKey={(artifact, index) => artifact.path || index}
          head={
            <tr>
              <th>Artifact</th>
              {QUANT_CONTEXTS.map((tokens) => (
                <th key={tokens}>{tokens / 1024 + "k context · K/V"}</th>
              ))}
            </tr>
          }
          render={(artifact) => <QuantRow artifact={artifact} />}
        />
      )}
    </section>
  );
}

const QuantRow = memo(function QuantRow({ artifact }: { artifact: QuantArtifact }) {
  return (
    <>
      <td>
        <div>{(artifact.family ?? "") + " · " + (artifact.parameterSize ?? "")}</div>
        <div className="small">{artifact.model ?? ""}</div>
        <div className="muted small">
          {(artifact.architecture ?? "") +
            " · " +
            (artifact.quantLabel || "quant unknown") +
            " · " +
            formatMiB(artifact.sizeMiB) +
            (artifact.approximate === true ? " · approximate" : "")}
        </div>
      </td>
      {QUANT_CONTEXTS.map((tokens) => (
        <td key={tokens}>
          {artifact.cells
            .filter((cell) => cell.contextLength === tokens)
            .map((cell, cellIndex) => {
              const admission = cell.admission ?? "";
              const tone =
                admission === "fits"
                  ? "chip--success"
                  : admission === "partial"
                    ? "chip--warning"
                    : admission === "refuse"
                      ? "chip--error"
                      : "";
              const tip =
                (cell.vramMiB ?? "") +
                " MiB VRAM · " +
                (cell.ramMiB ?? "") +
                " MiB RAM · " +
                (cell.gpuLayers ?? "") +
                "/" +
                (cell.totalLayers ?? "") +
                " GPU layers" +
                (cell.reason ? " · " + cell.reason : "");
              return (
                <span key={cellIndex} className={"chip " + tone} title={tip}>
                  {kvLabel(cell.kvCacheType) + " · " + admission}
                </span>
              );
            })}
        </td>
      ))}
    </>
  );
});
