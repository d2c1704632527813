import { useQuery } from "@tanstack/react-query";
import { TextAreaField } from "../../components/Field";
import { useState } from "react";
import { profilesKeys, profilesQueries, saveSamplingProfile } from "../../api/profiles";
import { toText } from "../../lib/text";
import { IdAndLabelInputs, ProfileItems } from "./ProfileParts";
import { LifecycleButtons, usePanelError, useProfileSave } from "./Lifecycle";
import { EMPTY_SAMPLING_FORM, parseObject, samplingForm, type SamplingForm } from "./profileRules";
import { messageOf } from "../../lib/readers";
import type { JsonObject } from "../../lib/json";

export function SamplingPanel() {
  const query = useQuery(profilesQueries.samplingProfiles);
  const { error, setActionError } = usePanelError(query.error);
  const [form, setForm] = useState<SamplingForm>(EMPTY_SAMPLING_FORM);

  const saveProfile = useProfileSave(
    (profile: SamplingForm & { parsed: JsonObject }) => saveSamplingProfile(profile.id.trim(), profile.label.trim(), profile.parsed),
    profilesKeys.samplingProfiles,
    setActionError,
    () => setForm(EMPTY_SAMPLING_FORM),
  );

  function save() {
    setActionError(null);
    let settings;
    try {
      settings = parseObject(form.settings, "Settings JSON");
    } catch (failure) {
      setActionError(messageOf(failure, "Settings JSON must be an object"));
      return;
    }
    saveProfile.mutate({ ...form, parsed: settings });
  }

  return (
    <section className="page profiles">
      <h1 className="page__title">Sampling profiles</h1>
      <ProfileItems
        error={error}
        pending={query.isPending}
        records={query.data}
        label="Sampling profiles"
        idOf={(record) => record.id ?? ""}
        itemName="Sampling profile"
      >
        {(profile) => {
          const builtin = profile.builtin === true;
          return (
            <>
              <code>{profile.id ?? ""}</code> <span>{profile.label ?? ""}</span>{" "}
              <span className="profiles__badge">{builtin ? "built-in" : "user"}</span>
              {/* The settings stay as they came (they are edited as JSON); shown here compact. */}
              <code className="profiles__settings">{toText(profile.settings, "{}")}</code>
              <span className="profiles__actions">
                <button type="button" className="button button--small" onClick={() => setForm(samplingForm(profile, builtin))}>
                  {builtin ? "Duplicate" : "Edit"}
                </button>
                {!builtin && (
                  <LifecycleButtons
                    kind="model-sampling-profiles"
                    record={profile}
                    listKey={profilesKeys.samplingProfiles}
                    onError={setActionError}
                  />
                )}
              </span>
            </>
          );
        }}
      </ProfileItems>
      <form
        className="profiles__form profiles__form--stacked"
        aria-label="Sampling profile"
        onSubmit={(event) => {
          event.preventDefault();
          save();
        }}
      >
        <IdAndLabelInputs id={form.id} label={form.label} onChange={(change) => setForm({ ...form, ...change })} />
        <TextAreaField
          label="Settings JSON"
          controlClassName="profiles__json"
          rows={6}
          value={form.settings}
          onChange={(event) => setForm({ ...form, settings: event.target.value })}
        />
        <button type="submit" className="button button--primary" disabled={saveProfile.isPending || form.id.trim() === ""}>
          Save sampling profile
        </button>
      </form>
    </section>
  );
}
