import type { CatalogModel } from "../../../api/modelCatalog";
import { VirtualRows } from "../../../components/VirtualRows";
import { loopAssignmentChips, modelName, providerLabel } from "./catalogRules";

/** Which Corvane loops each model serves, app-wide or as a provider fallback. */
export function LoopAssignments({ models }: { models: CatalogModel[] }) {
  return (
    <section className="catalog-block" aria-labelledby="loop-assignments-heading">
      <h2 id="loop-assignments-heading">Corvane loop assignments</h2>
      <p className="muted">
        Global assignments may use any provider. Provider fallbacks are deliberately limited to models registered for that provider.
      </p>
      <VirtualRows
        items={models}
        label="Corvane loop assignments"
        className="catalog-loop"
        rowKey={(model) => model.id ?? ""}
        render={(model) => {
          const chips = loopAssignmentChips(model);
          return (
            <>
              <span>{providerLabel(model.provider) + " · " + modelName(model)}</span>{" "}
              {chips.length === 0 ? (
                <span className="muted">No loop assignment</span>
              ) : (
                chips.map((chip) => (
                  <span key={chip} className="chip">
                    {chip}
                  </span>
                ))
              )}
            </>
          );
        }}
      />
    </section>
  );
}
