import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  modelSettingsKeys,
  modelSettingsQueries,
  saveToolProfile,
  type ToolProfileRecord,
  type ToolProfileSave,
} from "../../../api/modelSettings";
import { setLifecycle, type LifecycleAction } from "../../../api/profiles";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { TextAreaField, TextField } from "../../../components/Field";
import { SettingsSection } from "../SettingsSection";
import { profileForm, profileSave, type ToolProfileForm } from "./modelSettingsRules";
import "./modelSettings.css";
import { messageOf } from "../../../lib/readers";

function ProfileView({ profile }: { profile: ToolProfileRecord }) {
  const toolkit = profile.toolkit;
  const allowed = profile.policy.allowedTools;
  return (
    <div className="tool-profiles__view">
      <h4>{"What the model sees: " + (profile.id ?? "")}</h4>
      <p>{"Tools: " + (toolkit.length === 0 ? "none" : toolkit.join(", "))}</p>
      <p>{"Host accepts: " + (allowed.length === 0 ? "any" : allowed.join(", "))}</p>
      <p className="tool-profiles__instructions">{profile.instructions ?? ""}</p>
      <code>{profile.digest ?? ""}</code>
    </div>
  );
}

function ProfileEditor({ initial, onDone }: { initial: ToolProfileForm; onDone: () => void }) {
  const queryClient = useQueryClient();
  const [form, setForm] = useState(initial);
  const [invalid, setInvalid] = useState<string | null>(null);
  const set = (patch: Partial<ToolProfileForm>) => setForm((before) => ({ ...before, ...patch }));
  const saving = useMutation({
    mutationFn: (save: ToolProfileSave) => saveToolProfile(save, form.mode === "edit" ? form.original : null),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: modelSettingsKeys.toolProfiles, exact: true });
      onDone();
    },
  });
  const busy = saving.isPending;
  const error = invalid ?? (saving.isError ? messageOf(saving.error, "The change was not saved.") : null);

  function save() {
    const result = profileSave(form);
    saving.reset();
    setInvalid("error" in result ? result.error : null);
    if ("save" in result) saving.mutate(result.save);
  }

  const text = (label: string, key: "id" | "label" | "toolkit" | "allowed", readOnly = false) => (
    <TextField label={label} value={form[key]} readOnly={readOnly} onChange={(event) => set({ [key]: event.target.value })} />
  );
  return (
    <form
      className="tool-profiles__form"
      aria-label={form.mode === "edit" ? "Edit " + form.original : "New tool profile"}
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      {text("Profile id", "id", form.mode === "edit")}
      {text("Label", "label")}
      {text("Toolkit (comma separated)", "toolkit")}
      {text("Allowed tools (comma separated)", "allowed")}
      <TextAreaField
        label="Instructions the model sees"
        rows={5}
        value={form.instructions}
        onChange={(event) => set({ instructions: event.target.value })}
      />
      <TextAreaField
        label="Other policy (JSON)"
        controlClassName="tool-profiles__json"
        rows={5}
        value={form.policy}
        onChange={(event) => set({ policy: event.target.value })}
      />
      {error !== null && <Alert tone="error">{error}</Alert>}
      <div className="tool-profiles__form-actions">
        <button type="submit" className="button button--primary" disabled={busy}>
          Save profile
        </button>
        <button type="button" className="button" onClick={onDone}>
          Cancel
        </button>
      </div>
    </form>
  );
}

const LIFECYCLE_LABELS: Record<LifecycleAction, string> = { enable: "Enable", disable: "Disable", archive: "Archive", restore: "Restore" };

function lifecycleActions(profile: ToolProfileRecord): LifecycleAction[] {
  if (profile.source !== "user") return [];
  if (profile.archived === true) return ["restore"];
  return [profile.enabled === false ? "enable" : "disable", "archive"];
}

/** The tool profiles coding loops run with: view what the model sees, clone, edit the user's own, and their lifecycle. */
export function ToolProfilesSection() {
  const queryClient = useQueryClient();
  const list = useQuery(modelSettingsQueries.toolProfiles);
  const [viewing, setViewing] = useState<string | null>(null);
  const [form, setForm] = useState<{ key: number; initial: ToolProfileForm } | null>(null);
  const lifecycle = useMutation({
    mutationFn: ({ id, action }: { id: string; action: LifecycleAction }) => setLifecycle("tool-profiles", id, action),
    onSettled: () => queryClient.invalidateQueries({ queryKey: modelSettingsKeys.toolProfiles, exact: true }),
  });
  const acting = lifecycle.isPending;
  const actionError = lifecycle.isError ? messageOf(lifecycle.error, "The change was not saved.") : null;

  const description =
    "The tools, instructions and host policy a coding loop runs with. Built-ins are read-only: clone one to change it. A profile's allowed tools must include its toolkit, so the model is never told to use a tool the host will refuse.";
  if (list.data === undefined) {
    return (
      <SettingsSection title="Tool profiles" description={description}>
        {list.isError ? (
          <Alert tone="error">{messageOf(list.error, "Could not load the tool profiles.")}</Alert>
        ) : (
          <Busy label="Loading tool profiles…" />
        )}
      </SettingsSection>
    );
  }

  const open = (profile: ToolProfileRecord, mode: "create" | "edit") =>
    setForm((before) => ({ key: (before?.key ?? 0) + 1, initial: profileForm(profile, mode) }));
  return (
    <SettingsSection title="Tool profiles" description={description}>
      {actionError !== null && <Alert tone="error">{actionError}</Alert>}
      <ul className="tool-profiles">
        {list.data.map((profile, index) => {
          const id = profile.id ?? "";
          const toolkit = profile.toolkit;
          const state = profile.archived === true ? "archived" : profile.enabled === false ? "disabled" : null;
          return (
            <li key={id + index} className="tool-profiles__row">
              <div className="tool-profiles__summary">
                <strong>{profile.label ?? ""}</strong>
                <code>{id}</code>
                <span className="model-settings__note">{profile.source ?? ""}</span>
                <span className="model-settings__note">{toolkit.length === 0 ? "no toolkit" : toolkit.join(", ")}</span>
                {state !== null && <span className="tool-profiles__state">{state}</span>}
                <span className="tool-profiles__actions">
                  <button
                    type="button"
                    className="button"
                    aria-label={"View " + id}
                    aria-pressed={viewing === id}
                    onClick={() => setViewing(viewing === id ? null : id)}
                  >
                    View
                  </button>
                  <button type="button" className="button" aria-label={"Clone " + id} onClick={() => open(profile, "create")}>
                    Clone
                  </button>
                  {profile.source === "user" && (
                    <button type="button" className="button" aria-label={"Edit " + id} onClick={() => open(profile, "edit")}>
                      Edit
                    </button>
                  )}
                  {lifecycleActions(profile).map((action) => (
                    <button
                      key={action}
                      type="button"
                      className="button"
                      aria-label={LIFECYCLE_LABELS[action] + " " + id}
                      disabled={acting}
                      onClick={() => lifecycle.mutate({ id, action })}
                    >
                      {LIFECYCLE_LABELS[action]}
                    </button>
                  ))}
                </span>
              </div>
              {viewing === id && <ProfileView profile={profile} />}
            </li>
          );
        })}
      </ul>
      {form !== null && <ProfileEditor key={form.key} initial={form.initial} onDone={() => setForm(null)} />}
    </SettingsSection>
  );
}
