import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  GUARDRAIL_SAVE_FAILED,
  saveGuardrail,
  servingKeys,
  servingQueries,
  type Guardrail,
  type GuardrailPatch,
} from "../../../api/serving";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { SelectField, TextField } from "../../../components/Field";
import { formatMiB } from "../../../lib/format";
import { SettingsSection } from "../SettingsSection";
import { ReservePreview } from "./ReservePreview";
import { RESET_PATCH, laneLabel, needsLowReserveAck, reserveForm, reservePatch, type ReserveForm } from "./servingRules";
import { useServingCatalog } from "./useServingCatalog";
import { messageOf } from "../../../lib/readers";

/** A number field of the reserves, with its explanation under it. */
function ReserveField({ label, value, onChange, hint }: { label: string; value: string; onChange: (value: string) => void; hint: string }) {
  return (
    <div className="serving__field">
      <TextField label={label} hint={hint} inputMode="numeric" value={value} onChange={(event) => onChange(event.target.value)} />
    </div>
  );
}

type Store = { patch: GuardrailPatch; acknowledge: boolean; success: string };

function ReservesForm({ guardrail }: { guardrail: Guardrail }) {
  const queryClient = useQueryClient();
  const [form, setForm] = useState<ReserveForm>(() => reserveForm(guardrail));
  const [acknowledged, setAcknowledged] = useState(false);
  const [notice, setNotice] = useState<{ tone: "success" | "error"; text: string } | null>(null);
  const save = useMutation({
    // A reply without the stored policy: read it back.
    mutationFn: async ({ patch, acknowledge }: Store): Promise<Guardrail> =>
      (await saveGuardrail(patch, acknowledge)) ?? (await queryClient.fetchQuery(servingQueries.guardrailReadBack)),
    onMutate: () => setNotice(null),
    onSuccess: (saved, { success }) => {
      queryClient.setQueryData(servingKeys.guardrail, saved);
      setForm(reserveForm(saved));
      setAcknowledged(false);
      setNotice({ tone: "success", text: success });
    },
    onError: (failure) => setNotice({ tone: "error", text: messageOf(failure, GUARDRAIL_SAVE_FAILED) }),
  });

  const { patch, invalid } = reservePatch(form, guardrail);
  const patchKey = JSON.stringify(patch);
  const lowReserve = needsLowReserveAck(form);
  const empty = patchKey === "{}";

  const edit = (change: Partial<ReserveForm>) => setForm((before) => ({ ...before, ...change }));
  const { hardware, recommended } = guardrail;
  const saveDisabled = save.isPending || empty || invalid.length > 0 || (lowReserve && !acknowledged);
  const fillRecommended = () =>
    edit({
      vram: recommended.vramReserveMiB === undefined ? form.vram : String(recommended.vramReserveMiB),
      ram: recommended.ramReserveMiB === undefined ? form.ram : String(recommended.ramReserveMiB),
    });

  return (
    <div className="serving">
      <p className="serving__muted">
        {(hardware.gpu || "GPU") +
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
        <ReserveField
          label="VRAM reserve (MiB)"
          value={form.vram}
          onChange={(vram) => edit({ vram })}
          hint={
            (recommended.vramReason ?? "") +
            " Recommended: " +
            formatMiB(recommended.vramReserveMiB) +
            ". Lower risks the display or other apps losing memory, or a load failing late."
          }
        />
        {guardrail.gpuLanes.map((lane) => (
          <ReserveField
            key={lane.laneId}
            label={laneLabel(lane)}
            value={form.lanes[lane.laneId] ?? ""}
            onChange={(value) => setForm((before) => ({ ...before, lanes: { ...before.lanes, [lane.laneId]: value } }))}
            hint={
              lane.laneId +
              " · " +
              formatMiB(lane.vramTotalMiB) +
              " total" +
              (lane.vramFreeMiB !== undefined ? " · " + formatMiB(lane.vramFreeMiB) + " free now" : "") +
              "."
            }
          />
        ))}
        <ReserveField
          label="RAM reserve (MiB)"
          value={form.ram}
          onChange={(ram) => edit({ ram })}
          hint={(recommended.ramReason ?? "") + " Recommended: " + formatMiB(recommended.ramReserveMiB) + "."}
        />
        <ReserveField
          label="Most layers allowed on the CPU (%)"
          value={form.cpu}
          onChange={(cpu) => edit({ cpu })}
          hint="Partial offload slows generation sharply, so Corvane refuses a load that would push more than this share to the CPU."
        />
        <SelectField
          label="When a load does not fit"
          value={form.mode}
          options={[
            { value: "enforce", label: "Refuse it (recommended)" },
            { value: "warn", label: "Warn and load anyway" },
          ]}
          onChange={(event) => edit({ mode: event.target.value })}
        />
      </div>
      {invalid.length > 0 && <Alert tone="error">{invalid.map((label) => label + " must be a number.").join(" ")}</Alert>}
      {lowReserve && (
        <label className="check">
          <input type="checkbox" checked={acknowledged} onChange={(event) => setAcknowledged(event.target.checked)} />
          <span>I understand a VRAM reserve under 64 MiB can take the display's memory and crash other apps.</span>
        </label>
      )}
      <div className="serving__actions">
        <button
          type="button"
          className="button button--primary"
          disabled={saveDisabled}
          onClick={() => save.mutate({ patch, acknowledge: lowReserve, success: "Memory reserves saved." })}
        >
          Save reserves
        </button>
        <button type="button" className="button" disabled={save.isPending} onClick={fillRecommended}>
          Use recommended
        </button>
        <button
          type="button"
          className="button button--ghost"
          disabled={save.isPending}
          onClick={() => save.mutate({ patch: RESET_PATCH, acknowledge: false, success: "Reserves reset to Corvane defaults." })}
        >
          Reset to defaults
        </button>
      </div>
      {notice !== null && <Alert tone={notice.tone}>{notice.text}</Alert>}
      <ReservePreview patchKey={patchKey} />
    </div>
  );
}

export function MemoryReservesSection() {
  const guardrail = useQuery(servingQueries.guardrail);
  // The catalog loads at once with the guardrail; it fills the preview list.
  useServingCatalog();
  return (
    <SettingsSection
      title="Memory reserves"
      description="Memory Corvane keeps free when it loads a model, so a load never takes what Windows and your other apps need."
    >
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
