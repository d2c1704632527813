import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { modelCatalogQueries, restoreRetired, setLifecycle, type LifecycleAction, type RetiredModel } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { VirtualRows } from "../../../components/VirtualRows";
import { messageOf } from "../../../lib/readers";
import { providerLabel } from "./catalogRules";

/** A retired model's action: a lifecycle change, or the registry's restore of a disabled one. */
type RetiredAction = { model: RetiredModel; action: LifecycleAction | "restore-call" };

function runRetiredAction({ model, action }: RetiredAction): Promise<void> {
  const id = model.id ?? "";
  return action === "restore-call" ? restoreRetired(id) : setLifecycle(id, action);
}

const failureText = (action: RetiredAction["action"]) =>
  action === "restore-call" ? "Could not restore the model." : "Could not " + action + " the model.";

/** The retired models, shown on request, each with the way back it allows. */
export function RetiredList({ onChanged }: { onChanged: () => void }) {
  const retired = useQuery(modelCatalogQueries.retired);
  const [shown, setShown] = useState(false);
  const act = useMutation({ mutationFn: runRetiredAction, onSuccess: onChanged });
  if (retired.isError) return <Alert tone="error">Could not load retired models.</Alert>;
  const models = retired.data ?? [];
  if (models.length === 0) return null;
  const button = (model: RetiredModel, action: RetiredAction["action"], label: string) => (
    <button type="button" className="button button--ghost" disabled={act.isPending} onClick={() => act.mutate({ model, action })}>
      {label}
    </button>
  );
  return (
    <section className="catalog-block" aria-label="Retired models">
      <button type="button" className="button button--ghost" aria-expanded={shown} onClick={() => setShown(!shown)}>
        {(shown ? "Hide retired (" : "Show retired (") + models.length + ")"}
      </button>
      {act.isError && <Alert tone="error">{messageOf(act.error, failureText(act.variables.action))}</Alert>}
      {shown && (
        <VirtualRows
          items={models}
          label="Retired models"
          className="catalog-retired"
          rowHeight={36}
          rowKey={(model, index) => (model.id ?? "") + "\u0000" + index}
          render={(model) => (
            <>
              <span>{model.id ?? ""}</span>{" "}
              <span className="muted small">
                {[providerLabel(model.provider), model.weightQuantization ?? "", model.archived === true ? "archived" : "disabled"]
                  .filter(Boolean)
                  .join(" · ")}
              </span>{" "}
              {model.archived === true ? (
                <>
                  {button(model, "restore", "Restore")}
                  {button(model, "enable", "Enable")}
                </>
              ) : (
                <>
                  {button(model, "archive", "Archive")}
                  {button(model, "restore-call", "Restore")}
                </>
              )}
            </>
          )}
        />
      )}
    </section>
  );
}
