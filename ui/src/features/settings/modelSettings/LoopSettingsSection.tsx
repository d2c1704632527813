import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { modelSettingsKeys, modelSettingsQueries, saveLoopSettings, type LoopPatch } from "../../../api/modelSettings";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { SelectField, TextField } from "../../../components/Field";
import { SettingsSection } from "../SettingsSection";
import { KV_CACHE_TYPES, LOOP_FIELDS, loopPatch, storedLoopFields, type LoopFields } from "./modelSettingsRules";
import "./modelSettings.css";
import { messageOf } from "../../../lib/readers";

type RowState = { saved?: boolean; errors?: string[] };

/**
 * A loop's own context size, KV cache and GPU layers. What the user typed in a row stays until
 * that row is saved or cleared; a reply for another row does not overwrite it.
 */
export function LoopSettingsSection() {
  const queryClient = useQueryClient();
  const settings = useQuery(modelSettingsQueries.loops);
  const [edits, setEdits] = useState<Record<string, Partial<LoopFields>>>({});
  const [rows, setRows] = useState<Record<string, RowState>>({});
  const sending = useMutation({
    mutationFn: ({ role, patch }: { role: string; patch: LoopPatch | null }) => saveLoopSettings(role, patch),
    onMutate: ({ role }) => setRows((before) => ({ ...before, [role]: {} })),
    onSuccess: (next, { role }) => {
      queryClient.setQueryData(modelSettingsKeys.loops, next);
      setEdits(({ [role]: _done, ...others }) => others);
      setRows((before) => ({ ...before, [role]: { saved: true } }));
    },
    onError: (error, { role }) =>
      setRows((before) => ({ ...before, [role]: { errors: [messageOf(error, "Could not save the loop settings.")] } })),
  });
  const saving = sending.isPending;

  const description =
    "Give a loop its own context size, KV cache and GPU layers, whichever model it uses. Leave a field blank to follow the model's own setting. Precedence: a Studio node, then the loop, then the model, then the suggestion for this card.";
  if (settings.data === undefined) {
    return (
      <SettingsSection title="Loop settings" description={description}>
        {settings.isError ? (
          <Alert tone="error">{messageOf(settings.error, "Could not load the loop settings.")}</Alert>
        ) : (
          <Busy label="Loading loop settings…" />
        )}
      </SettingsSection>
    );
  }
  const { roles, loops } = settings.data;

  const fieldsOf = (role: string): LoopFields => ({ ...storedLoopFields(loops[role]), ...edits[role] });
  function edit(role: string, patch: Partial<LoopFields>) {
    setEdits((before) => ({ ...before, [role]: { ...before[role], ...patch } }));
    setRows((before) => ({ ...before, [role]: {} }));
  }

  function save(role: string) {
    const result = loopPatch(fieldsOf(role));
    if ("errors" in result) setRows((before) => ({ ...before, [role]: { errors: result.errors } }));
    else sending.mutate({ role, patch: result.patch });
  }

  return (
    <SettingsSection title="Loop settings" description={description}>
      <div className="loop-settings">
        {roles.map((entry, index) => {
          const role = entry.role ?? "";
          const label = entry.label || role;
          const fields = fieldsOf(role);
          const state = rows[role] ?? {};
          return (
            <div key={role + index} className="loop-settings__row">
              <span className="loop-settings__label">{label}</span>
              <TextField
                label={LOOP_FIELDS[0].label}
                aria-label={LOOP_FIELDS[0].name + label}
                inputMode="numeric"
                value={fields.contextLength}
                onChange={(event) => edit(role, { contextLength: event.target.value })}
              />
              <SelectField
                label="KV cache"
                aria-label={"KV cache for " + label}
                value={fields.kvCacheType}
                placeholder="Model's own"
                keepCurrent
                options={KV_CACHE_TYPES}
                onChange={(event) => edit(role, { kvCacheType: event.target.value })}
              />
              <TextField
                label={LOOP_FIELDS[1].label}
                aria-label={LOOP_FIELDS[1].name + label}
                inputMode="numeric"
                value={fields.gpuLayers}
                onChange={(event) => edit(role, { gpuLayers: event.target.value })}
              />
              <div className="loop-settings__actions">
                <button type="button" className="button button--primary" disabled={saving} onClick={() => save(role)}>
                  {"Save " + label}
                </button>
                <button type="button" className="button" disabled={saving} onClick={() => sending.mutate({ role, patch: null })}>
                  {"Clear " + label}
                </button>
                {state.saved === true && <span role="status">Saved</span>}
              </div>
              {state.errors !== undefined && (
                <Alert tone="error" className="loop-settings__error">
                  {state.errors.join("\n")}
                </Alert>
              )}
            </div>
          );
        })}
      </div>
    </SettingsSection>
  );
}
