// The optimizer's candidate for the selected profile, and saving it as a provisional copy.
import { useQuery } from "@tanstack/react-query";
import { applyOptimizer, modelRuntimeQueries } from "../../../api/modelRuntime";
import { Alert } from "../../../components/Alert";
import { messageOf } from "../../../lib/readers";
import type { Act } from "./runtimeData";
import { canSaveCopy, tokensPerSecond } from "./runtimeRules";

type Props = { id: string; newId: string; busy: boolean; act: Act; reloadAndSelect: (id: string) => Promise<void> };

export function OptimizerPanel({ id, newId, busy, act, reloadAndSelect }: Props) {
  const optimizer = useQuery(modelRuntimeQueries.optimizer(id));
  const candidate = optimizer.data;
  const changes = Object.entries(candidate?.changes ?? {});
  const evidence = candidate?.evidenceSnapshot ?? {};
  return (
    <section className="catalog-panel" aria-label="Optimizer candidate">
      <strong> Optimizer candidate</strong>
      {optimizer.isError ? (
        <Alert tone="error">{messageOf(optimizer.error, "Could not read the optimizer.")}</Alert>
      ) : candidate === undefined ? (
        <p className="muted">Checking optimizer results…</p>
      ) : candidate.available === true ? (
        <>
          <p className="small">
            {(evidence.backend ?? "") +
              " · " +
              (evidence.model ?? "") +
              (tokensPerSecond(evidence.decodeTps) ? " · " + tokensPerSecond(evidence.decodeTps) : "") +
              (candidate.hardwareFingerprint ? " · " + candidate.hardwareFingerprint : "")}
          </p>
          {changes.length === 0 ? (
            <p className="muted">No runtime changes in this candidate.</p>
          ) : (
            <ul>
              {changes.map(([key, change]) => (
                <li key={key}>{key + ": " + (change.from ?? "default") + " → " + (change.to ?? "default")}</li>
              ))}
            </ul>
          )}
          <button
            type="button"
            className="button"
            disabled={busy || !canSaveCopy(newId, id)}
            onClick={() =>
              void act(async () => {
                const saved = await applyOptimizer(id, newId.trim());
                await reloadAndSelect(saved);
                return "Saved optimizer candidate “" + saved + "” as provisional.";
              })
            }
          >
            Save optimizer candidate as provisional copy
          </button>
        </>
      ) : (
        <p className="muted">{candidate.error || candidate.reason || "Checking optimizer results…"}</p>
      )}
      <p className="muted small">Applying copies evidence and hardware provenance; it never promotes quality status.</p>
    </section>
  );
}
