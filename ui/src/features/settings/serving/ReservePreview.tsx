// What the reserves being typed would do to one model's load, asked a moment after the last change.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { PREVIEW_FAILED, servingQueries, type Admission, type GuardrailPreview } from "../../../api/serving";
import { LongSelectField } from "../../../components/LongSelect";
import { Alert } from "../../../components/Alert";
import { formatMiB } from "../../../lib/format";
import { isEmbeddingModel, modelName, providerLabel } from "../../models";
import { useServingCatalog } from "./useServingCatalog";
import { messageOf } from "../../../lib/readers";

const PREVIEW_DEBOUNCE_MS = 300;

function PreviewLine({ name, preview, patched }: { name: string; preview: GuardrailPreview; patched: boolean }) {
  const { current, proposed } = preview;
  const headroom = (admission: Admission) =>
    admission.admitted === true && admission.vramHeadroomMiB !== undefined ? " (" + formatMiB(admission.vramHeadroomMiB) + " left)" : "";
  return (
    <div className="serving__preview" role="status">
      <p>
        {name + " needs about " + formatMiB(proposed.vramMiB ?? 0) + ". " + (current.admitted === true ? "Loads today" : "Refused today")}
        {patched ? (
          <>
            {" · "}
            <strong>{proposed.admitted === true ? "Loads with this reserve" : "Refused with this reserve"}</strong>
            {headroom(proposed)}
          </>
        ) : (
          headroom(current)
        )}
      </p>
      {patched && proposed.admitted !== true && (proposed.reason ?? "") !== "" && <p>{proposed.reason}</p>}
    </div>
  );
}

/** The model to preview with, and the preview of the patch (as its JSON text) for it. */
export function ReservePreview({ patchKey }: { patchKey: string }) {
  const catalog = useServingCatalog();
  const [modelId, setModelId] = useState("");
  // The preview asks 300 ms after the last change of the model or the patch. Each reply is
  // kept under its own model and patch, so a late answer never shows under a newer choice.
  const [settled, setSettled] = useState<{ modelId: string; patchKey: string } | null>(null);
  useEffect(() => {
    if (modelId === "") {
      setSettled(null);
      return;
    }
    const timer = setTimeout(() => setSettled({ modelId, patchKey }), PREVIEW_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [modelId, patchKey]);
  const preview = useQuery({ ...servingQueries.preview(settled?.modelId ?? "", settled?.patchKey ?? ""), enabled: settled !== null });

  const previewModels = (catalog.data?.models ?? []).filter((model) => (model.id ?? "") !== "" && !isEmbeddingModel(model));
  const chosen = previewModels.find((model) => model.id === modelId);
  const current = settled !== null && chosen !== undefined && settled.modelId === modelId;

  return (
    <>
      <LongSelectField
        label="Preview with model"
        value={modelId}
        onChange={(event) => setModelId(event.target.value)}
        leading={<option value="">Choose a model to see what these reserves do</option>}
        options={previewModels.map((model) => ({
          value: model.id ?? "",
          label: providerLabel(model.provider) + " · " + modelName(model),
        }))}
      />
      {current && preview.isError && <Alert tone="error">{messageOf(preview.error, PREVIEW_FAILED)}</Alert>}
      {current && preview.data !== undefined && (
        <PreviewLine name={modelName(chosen)} preview={preview.data} patched={settled.patchKey !== "{}"} />
      )}
    </>
  );
}
