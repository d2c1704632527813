import { useMutation } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { retireMissing, type CatalogModel, type RetirePlan } from "../../../api/modelCatalog";
import { VirtualRows } from "../../../components/VirtualRows";
import { ActionFailure } from "./ActionFailure";
import { plural } from "./catalogRules";

/** Retires the profiles whose file is gone: a plan first, then the retirement it lists. */
export function RetireMissingBlock({ models, onChanged }: { models: CatalogModel[]; onChanged: () => void }) {
  const missing = useMemo(() => models.reduce((count, model) => (model.fileMissing === true ? count + 1 : count), 0), [models]);
  const [plan, setPlan] = useState<RetirePlan | null>(null);
  const ask = useMutation({
    mutationFn: retireMissing,
    onSuccess: (answer, apply) => {
      if (apply) {
        setPlan(null);
        onChanged();
      } else setPlan(answer);
    },
  });
  if (missing === 0 && plan === null) return null;
  const retired = plan?.retired ?? [];
  const blocked = plan?.blocked ?? [];
  return (
    <section className="catalog-block" aria-label="Retire profiles with missing files">
      <button type="button" className="button" disabled={ask.isPending} onClick={() => ask.mutate(false)}>
        {"Retire profiles with missing files (" + missing + ")"}
      </button>
      <ActionFailure error={ask.error} />
      {plan !== null && (
        <div className="catalog-panel">
          {retired.length === 0 ? (
            <p>Nothing can be retired right now.</p>
          ) : (
            <>
              <p>
                {plural(retired.length, "profile", "profiles") +
                  " will be retired (their file is gone). They stay in the database and can be restored."}
              </p>
              <VirtualRows
                items={retired}
                label="Profiles to retire"
                rowHeight={22}
                rowKey={(id, index) => id + "\u0000" + index}
                render={(id) => id}
              />
            </>
          )}
          {blocked.length > 0 && (
            <>
              <p>Kept, because something still uses them:</p>
              <VirtualRows
                items={blocked}
                label="Profiles kept"
                rowHeight={22}
                render={(model) => (model.id ?? "") + ": " + model.blockers.map((blocker) => blocker.detail ?? "").join("; ")}
              />
            </>
          )}
          {retired.length > 0 && (
            <button type="button" className="button button--danger" disabled={ask.isPending} onClick={() => ask.mutate(true)}>
              {"Retire " + plural(retired.length, "profile", "profiles")}
            </button>
          )}
          <button type="button" className="button button--ghost" onClick={() => setPlan(null)}>
            {retired.length === 0 ? "Close" : "Cancel"}
          </button>
        </div>
      )}
    </section>
  );
}
