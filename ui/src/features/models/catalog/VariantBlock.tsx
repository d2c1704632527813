import { useMutation } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { createVariant, type CatalogModel } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { LongSelect } from "../../../components/LongSelect";
import { messageOf } from "../../../lib/readers";
import { CONTEXT_WINDOWS, modelName, variantBases, variantRequest } from "./catalogRules";

/** Creates a context variant of a llama-server or Tressolan profile. */
export function VariantBlock({ models, onChanged }: { models: CatalogModel[]; onChanged: () => void }) {
  const bases = useMemo(() => variantBases(models), [models]);
  const [baseId, setBaseId] = useState("");
  const [tokens, setTokens] = useState<number>(CONTEXT_WINDOWS[0].tokens);
  const [acknowledge, setAcknowledge] = useState(false);
  const create = useMutation({ mutationFn: createVariant, onSuccess: onChanged });
  const [firstBase] = bases;
  if (firstBase === undefined) return null;
  const base = bases.find((model) => model.id === baseId) ?? firstBase;
  const tressolan = base.provider === "tressolan";
  return (
    <section className="catalog-block" aria-label="Context variant">
      <label>
        <span>Base profile</span>
        <LongSelect
          value={base.id}
          onChange={(event) => setBaseId(event.target.value)}
          options={bases}
          chosen={base}
          optionValue={(model) => model.id}
          optionLabel={(model) => (model.provider === "tressolan" ? model.id : modelName(model))}
        />
      </label>
      <label>
        <span>Context window</span>
        <select value={tokens} onChange={(event) => setTokens(Number(event.target.value))}>
          {CONTEXT_WINDOWS.map((window) => (
            <option key={window.tokens} value={window.tokens}>
              {window.label}
            </option>
          ))}
        </select>
      </label>
      {tressolan ? (
        <p className="muted small">The fit is not checked for Tressolan: the first load measures it.</p>
      ) : (
        <label className="checkbox">
          <input type="checkbox" checked={acknowledge} onChange={(event) => setAcknowledge(event.target.checked)} />
          <span>Create even if the fit is unverified</span>
        </label>
      )}
      <button
        type="button"
        className="button"
        disabled={create.isPending}
        onClick={() => create.mutate(variantRequest(base, tokens, acknowledge))}
      >
        Create variant
      </button>
      {create.isSuccess && <Alert tone="success">{"Created " + create.data}</Alert>}
      {create.isError && <Alert tone="error">{messageOf(create.error, "Could not create the variant.")}</Alert>}
    </section>
  );
}
