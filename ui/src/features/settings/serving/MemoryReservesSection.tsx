import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import {
  GUARDRAIL_SAVE_FAILED,
  PREVIEW_FAILED,
  fetchGuardrail,
  previewGuardrail,
  saveGuardrail,
  servingKeys,
  type Guardrail,
  type GuardrailPatch,
  type GuardrailPreview,
} from "../../../api/serving";
import { LongSelect } from "../../../components/LongSelect";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { formatMiB } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { isEmbeddingModel, modelName, providerLabel } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { RESET_PATCH, laneLabel, needsLowReserveAck, reserveForm, reservePatch, type ReserveForm } from "./servingRules";
import { useServingCatalog } from "./useServingCatalog";
import { finiteOrNull, messageOf } from "../../../lib/readers";

const PREVIEW_DEBOUNCE_MS = 300;

/** A labelled text field with its explanation below, outside the label so it stays out of the field's name. */
function TextField({ label, value, onChange, hint }: { label: string; value: string; onChange: (value: string) => void; hint: string }) {
  return (
    <div className="field serving__field">
      <label className="serving__label">
        <span className="field__label">{label}</span>
        <input className="field__input" inputMode="numeric" value={value} onChange={(event) => onChange(event.target.value)} />
      </label>
      <span className="serving__hint">{hint}</span>
    </div>
  );
}

function PreviewLine({ name, preview, patched }: { name: string; preview: GuardrailPreview; patched: boolean }) {
  const { current, proposed } = preview;
  const headroom = (admission: typeof current) => (admission.admitted === true && finiteOrNull(admission.vramHeadroomMiB) !== null ? " (" + formatMiB(admission.vramHeadroomMiB) + " left)" : "");
  return (
    <div className="serving__preview" role="status">
      <p>
        {name + " needs about " + formatMiB(finiteOrNull(proposed.vramMiB) ?? 0) + ". " + (current.admitted === true ? "Loads today" : "Refused today")}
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
      {patched && proposed.admitted !== true && toText(proposed.reason) !== "" && <p>{toText(proposed.reason)}</p>}
    </div>
  );
}

function ReservesForm({ guardrail }: { guardrail: Guardrail }) {
  const queryClient = useQueryClient();
  const catalog = useServingCatalog();
  const [form, setForm] = useState<ReserveForm>(() => reserveForm(guardrail));
  const [acknowledged, setAcknowledged] = useState(false);
  const [notice, setNotice] = useState<{ tone: "success" | "error"; text: string } | null>(null);
  const [modelId, setModelId] = useState("");
  const save = useMutation({ mutationFn: ({ patch, acknowledge }: { patch: GuardrailPatch; acknowledge: boolean }) => saveGuardrail(patch, acknowledge) });

  const { patch, invalid } = reservePatch(form, guardrail);
  const patchKey = JSON.stringify(patch);
  const lowReserve = needsLowReserveAck(form);
  const empty = patchKey === "{}";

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
  const preview = useQuery({
    queryKey: servingKeys.preview(settled?.modelId ?? "", settled?.patchKey ?? ""),
    queryFn: ({ signal }) => previewGuardrail(settled!.modelId, JSON.parse(settled!.patchKey) as GuardrailPatch, signal),
    enabled: settled !== null,
  });

  const previewModels = (catalog.data?.models ?? []).filter((model) => typeof model.id === "string" && model.id !== "" && !isEmbeddingModel(model));
  const chosen = previewModels.find((model) => model.id === modelId);

  async function store(next: GuardrailPatch, acknowledge: boolean, success: string) {
    setNotice(null);
    try {
      // A reply without the stored policy: read it back.
      const reply = await save.mutateAsync({ patch: next, acknowledge });
      const saved: Guardrail = reply ?? (await queryClient.fetchQuery({ queryKey: servingKeys.guardrail, queryFn: () => fetchGuardrail() }));
      queryClient.setQueryData(servingKeys.guardrail, saved);
      setForm(reserveForm(saved));
      setAcknowledged(false);
      setNotice({ tone: "success", text: success });
    } catch (failure) {
      setNotice({ tone: "error", text: messageOf(failure, GUARDRAIL_SAVE_FAILED) });
    }
  }

  const edit = (change: Partial<ReserveForm>) => setForm((before) => ({ ...before, ...change }));
  const { hardware, recommended } = guardrail;
  const saveDisabled = save.isPending || empty || invalid.length > 0 || (lowReserve && !acknowledged);

  return (
    <div className="serving">
      <p className="serving__muted">
        {(toText(hardware.gpu) || "GPU") +
          " · " +
          formatMiB(hardware.vramTotalMiB) +
          " total · " +
          formatMiB(hardware.vramInUseMiB) +
          " in use now · " +
          formatMiB(hardware.vramFreeMiB) +
          " free · RAM " +
          formatMiB(hardware.ramFreeMiB) +
          " free of " +
          formatMiB(hardware.ramTotalMiB)}
      </p>
      <div className="serving__fields">
        <TextField
          label="VRAM reserve (MiB)"
          value={form.vram}
          onChange={(vram) => edit({ vram })}
          hint={toText(recommended.vramReason) + " Recommended: " + formatMiB(recommended.vramReserveMiB) + ". Lower risks the display or other apps losing memory, or a load failing late."}
        />
        {guardrail.gpuLanes.map((lane) => (
          <TextField
            key={lane.laneId}
            label={laneLabel(lane)}
            value={form.lanes[lane.laneId] ?? ""}
            onChange={(value) => setForm((before) => ({ ...before, lanes: { ...before.lanes, [lane.laneId]: value } }))}
            hint={lane.laneId + " · " + formatMiB(lane.vramTotalMiB) + " total" + (finiteOrNull(lane.vramFreeMiB) !== null ? " · " + formatMiB(lane.vramFreeMiB) + " free now" : "") + "."}
          />
        ))}
        <TextField
          label="RAM reserve (MiB)"
          value={form.ram}
          onChange={(ram) => edit({ ram })}
          hint={toText(recommended.ramReason) + " Recommended: " + formatMiB(recommended.ramReserveMiB) + "."}
        />
        <TextField
          label="Most layers allowed on the CPU (%)"
          value={form.cpu}
          onChange={(cpu) => edit({ cpu })}
          hint="Partial offload slows generation sharply, so Corvane refuses a load that would push more than this share to the CPU."
        />
        <label className="field">
          <span className="field__label">When a load does not fit</span>
          <select className="field__input" value={form.mode} onChange={(event) => edit({ mode: event.target.value })}>
            <option value="enforce">Refuse it (recommended)</option>
            <option value="warn">Warn and load anyway</option>
          </select>
        </label>
      </div>
      {invalid.length > 0 && <Alert tone="error">{invalid.map((label) => label + " must be a number.").join(" ")}</Alert>}
      {lowReserve && (
        <label className="check">
          <input type="checkbox" checked={acknowledged} onChange={(event) => setAcknowledged(event.target.checked)} />
          <span>I understand a VRAM reserve under 64 MiB can take the display's memory and crash other apps.</span>
        </label>
      )}
      <div className="serving__actions">
        <button type="button" className="button button--primary" disabled={saveDisabled} onClick={() => void store(patch, lowReserve, "Memory reserves saved.")}>
          Save reserves
        </button>
        <button
          type="button"
          className="button"
          disabled={save.isPending}
          onClick={() => edit({ vram: finiteOrNull(recommended.vramReserveMiB) === null ? form.vram : String(recommended.vramReserveMiB), ram: finiteOrNull(recommended.ramReserveMiB) === null ? form.ram : String(recommended.ramReserveMiB) })}
        >
          Use recommended
        </button>
        <button type="button" className="button button--ghost" disabled={save.isPending} onClick={() => void store(RESET_PATCH, false, "Reserves reset to Corvane defaults.")}>
          Reset to defaults
        </button>
      </div>
      {notice !== null && <Alert tone={notice.tone}>{notice.text}</Alert>}
      <label className="field">
        <span className="field__label">Preview with model</span>
        <LongSelect
          className="field__input"
          value={modelId}
          onChange={(event) => setModelId(event.target.value)}
          leading={<option value="">Choose a model to see what these reserves do</option>}
          options={previewModels.map((model) => ({ value: String(model.id), label: providerLabel(model.provider) + " · " + modelName(model) }))}
        />
      </label>
      {settled !== null && chosen !== undefined && settled.modelId === modelId && preview.isError && <Alert tone="error">{messageOf(preview.error, PREVIEW_FAILED)}</Alert>}
      {settled !== null && chosen !== undefined && settled.modelId === modelId && preview.data !== undefined && (
        <PreviewLine name={modelName(chosen)} preview={preview.data} patched={settled.patchKey !== "{}"} />
      )}
    </div>
  );
}

export function MemoryReservesSection() {
  const guardrail = useQuery({ queryKey: servingKeys.guardrail, queryFn: ({ signal }) => fetchGuardrail(signal) });
  // The catalog loads at once with the guardrail; it fills the preview list.
  useServingCatalog();
  return (
    <SettingsSection title="Memory reserves" description="Memory Corvane keeps free when it loads a model, so a load never takes what Windows and your other apps need.">
      {guardrail.data !== undefined ? (
        <ReservesForm guardrail={guardrail.data} />
      ) : guardrail.isError ? (
        <Alert tone="error">{messageOf(guardrail.error, "Could not load the memory reserves.")}</Alert>
      ) : (
        <Busy label="Loading memory reserves…" />
      )}
    </SettingsSection>
  );
}
