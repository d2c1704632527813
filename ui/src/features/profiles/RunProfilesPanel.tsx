import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { profilesKeys, profilesQueries, saveRunProfile, type RunProfile } from "../../api/profiles";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { DataTable, type Column } from "../../components/DataTable";
import { LongSelect } from "../../components/LongSelect";
import { IdAndLabelInputs } from "./ProfileParts";
import { LifecycleButtons, usePanelError, useProfileSave } from "./Lifecycle";
import { EMPTY_RUN_FORM, REZ_MODES, runProfileForm, runProfileFromForm, usedBy, type RunProfileForm } from "./profileRules";

export function RunProfilesPanel() {
  const profiles = useQuery(profilesQueries.runProfiles);
  const sampling = useQuery(profilesQueries.samplingProfiles);
  const tools = useQuery(profilesQueries.toolProfiles);
  const catalog = useQuery(profilesQueries.catalog);
  const assignments = useQuery(profilesQueries.assignments);
  const { error, setActionError } = usePanelError(
    [profiles, sampling, tools, catalog, assignments].map((query) => query.error).find((loadError) => loadError),
  );
  const [form, setForm] = useState<RunProfileForm>(EMPTY_RUN_FORM);
  const set = (key: keyof RunProfileForm, value: string) => setForm((old) => ({ ...old, [key]: value }));

  const save = useProfileSave(saveRunProfile, profilesKeys.runProfiles, setActionError, () => setForm(EMPTY_RUN_FORM));
  const catalogOptions = (catalog.data ?? []).map((model) => ({ value: model.id ?? "", label: model.id ?? "" }));

  const rows = profiles.data;
  const columns: Column<RunProfile>[] = [
    {
      header: "Id",
      cell: (profile) => (
        <>
          <code>{profile.id ?? ""}</code>
          <div className="profiles__sub">{profile.label ?? ""}</div>
        </>
      ),
    },
    { header: "Model", cell: (profile) => profile.modelConfigurationId ?? "" },
    { header: "Mode", cell: (profile) => profile.rezMode ?? "" },
    { header: "Sampling", cell: (profile) => profile.samplingProfileId || "-" },
    { header: "Tools", cell: (profile) => profile.toolProfileId || "-" },
    { header: "Used by", cell: (profile) => usedBy(profile.id, assignments.data ?? []) },
    {
      header: "State",
      cell: (profile) => (
        <LifecycleButtons kind="run-profiles" record={profile} listKey={profilesKeys.runProfiles} onError={setActionError} />
      ),
    },
    {
      header: <span className="profiles__hidden">Actions</span>,
      cell: (profile) => (
        <span className="profiles__actions">
          <button type="button" className="button button--small" onClick={() => setForm(runProfileForm(profile, false))}>
            Edit
          </button>
          <button type="button" className="button button--small" onClick={() => setForm(runProfileForm(profile, true))}>
            Duplicate
          </button>
        </span>
      ),
    },
  ];
  return (
    <section className="page profiles">
      <h1 className="page__title">Run profiles</h1>
      <p className="profiles__note">
        A run profile bundles a model configuration, a REZ mode, an optional sampling profile and an optional tool profile. Jobs and the
        local coder name the profile.
      </p>
      {error !== null && <Alert tone="error">{error}</Alert>}
      {profiles.isPending && <Busy />}
      {rows?.length === 0 && <p className="profiles__note">No run profiles yet.</p>}
      {rows !== undefined && rows.length > 0 && (
        <div className="table-scroll">
          <DataTable
            className="profiles__table"
            rows={rows}
            columns={columns}
            rowKey={(profile, index) => (profile.id ?? "") + index}
            rowProps={(profile) => ({ "aria-label": "Run profile " + (profile.id ?? "") })}
          />
        </div>
      )}
      <form
        className="profiles__form"
        aria-label="Run profile"
        onSubmit={(event) => {
          event.preventDefault();
          save.mutate(runProfileFromForm(form));
        }}
      >
        <IdAndLabelInputs id={form.id} label={form.label} onChange={(change) => setForm((old) => ({ ...old, ...change }))} />
        <LongSelect
          className="field__input"
          aria-label="Model configuration"
          value={form.modelConfigurationId}
          options={catalogOptions}
          onChange={(event) => set("modelConfigurationId", event.target.value)}
          leading={
            <>
              <option value="">model configuration…</option>
              {form.modelConfigurationId !== "" && !catalogOptions.some((model) => model.value === form.modelConfigurationId) && (
                <option value={form.modelConfigurationId}>{form.modelConfigurationId}</option>
              )}
            </>
          }
        />
        <select
          className="field__input"
          aria-label="REZ mode"
          value={form.rezMode}
          onChange={(event) => set("rezMode", event.target.value)}
        >
          {!(REZ_MODES as readonly string[]).includes(form.rezMode) && <option value={form.rezMode}>{form.rezMode}</option>}
          {REZ_MODES.map((mode) => (
            <option key={mode} value={mode}>
              {mode}
            </option>
          ))}
        </select>
        <ProfileChoice
          label="Sampling profile"
          none="no sampling profile"
          value={form.samplingProfileId}
          choices={(sampling.data ?? []).map((profile) => ({ id: profile.id ?? "", name: profile.label || profile.id || "" }))}
          onChange={(id) => set("samplingProfileId", id)}
        />
        <ProfileChoice
          label="Tool profile"
          none="no tool profile"
          value={form.toolProfileId}
          choices={(tools.data ?? []).map((profile) => ({ id: profile.id ?? "", name: profile.id ?? "" }))}
          onChange={(id) => set("toolProfileId", id)}
        />
        <button type="submit" className="button button--primary" disabled={save.isPending || form.id.trim() === ""}>
          Save run profile
        </button>
      </form>
    </section>
  );
}

type ChoiceProps = { label: string; none: string; value: string; choices: { id: string; name: string }[]; onChange: (id: string) => void };

/** A profile to use with the run profile, or none. */
function ProfileChoice({ label, none, value, choices, onChange }: ChoiceProps) {
  return (
    <select className="field__input" aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
      <option value="">{none}</option>
      {choices.map((choice, index) => (
        <option key={choice.id + index} value={choice.id}>
          {choice.name}
        </option>
      ))}
    </select>
  );
}
