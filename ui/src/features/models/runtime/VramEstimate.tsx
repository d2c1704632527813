// The selected profile's VRAM estimate.
import type { Profile } from "../../../api/modelRuntime";
import { formatMiB } from "./runtimeRules";

export function VramEstimate({ profile }: { profile: Profile }) {
  const estimate = profile.footprintEstimate ?? null;
  const reason = profile.admission?.reason ?? "";
  return (
    <section className="catalog-block" aria-labelledby="vram-heading">
      <h3 id="vram-heading">VRAM estimate</h3>
      <p className="muted small">GGUF-derived upper estimate for the selected profile</p>
      {estimate === null ? (
        <p className="muted">
          GGUF metadata is unavailable for this entry. Estimates appear when the configured artifact path or LM Studio catalog path
          resolves.
        </p>
      ) : (
        <dl className="tiles">
          {(
            [
              ["Weights", formatMiB(estimate.weightsMiB)],
              ["KV cache", formatMiB(estimate.kvMiB)],
              ["Compute", formatMiB(estimate.computeMiB)],
              ["GPU demand", formatMiB(estimate.vramMiB)],
              ["Host RAM", formatMiB(estimate.ramMiB)],
              ["Context", estimate.contextLength ?? "—"],
            ] as const
          ).map(([label, value]) => (
            <div key={label} className="tile">
              <dt className="muted small">{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      {reason !== "" && <p className="amber">{reason}</p>}
    </section>
  );
}
