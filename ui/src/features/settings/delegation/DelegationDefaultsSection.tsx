import { useQuery } from "@tanstack/react-query";
import { EFFORTS, delegationQueries, type DelegationView } from "../../../api/delegation";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { SelectField } from "../../../components/Field";
import { LongSelectField } from "../../../components/LongSelect";
import { SettingsSection } from "../SettingsSection";
import {
  adoptedCoderText,
  cloudSave,
  currentEffort,
  defaultsSave,
  incapableReasons,
  labelOf,
  profileOption,
  providerModels,
  type DefaultsChange,
} from "./delegationRules";
import { useDelegationSave } from "./useDelegationSave";
import "./delegation.css";
import { messageOf } from "../../../lib/readers";

const TITLE = "Delegated coding";
const DEFAULTS_FAILURE = "Could not save delegation defaults.";
const CLOUD_FAILURE = "Could not save the cloud default.";

/**
 * Whether agents may hand coding off, and to which lane and model. A change shows at once and
 * goes back to the stored state when the save is refused.
 */
export function DelegationDefaultsSection() {
  const { saving, rollbacks } = useDelegationSave();
  const view = useQuery(delegationQueries.view);
  const providerId = view.data?.cloudProvider.provider ?? "";
  const keyStored = useQuery({ ...delegationQueries.credential(providerId), enabled: providerId !== "" });

  if (view.data === undefined) {
    return (
      <SettingsSection title={TITLE}>
        {view.isError ? (
          <Alert tone="error">{messageOf(view.error, "Could not load delegation settings.")}</Alert>
        ) : (
          <Busy label="Loading delegation settings…" />
        )}
      </SettingsSection>
    );
  }

  const data = view.data;
  const busy = saving.isPending;
  const defaults = data.delegationDefaults;
  const enabled = defaults.enabled === true;
  const adopted = adoptedCoderText(data);
  const profiles = data.localProfiles;
  const localId = defaults.localModelConfigurationId ?? "";
  const localProfile = profiles.find((profile) => profile.id === localId);
  const lane = defaults.defaultLane === "cloud" ? "cloud" : "local";

  const change = (next: DefaultsChange) => saving.mutate({ save: defaultsSave(data, next), fallback: DEFAULTS_FAILURE });
  const chooseCloud = (id: string, chosenModel: string) =>
    saving.mutate({ save: cloudSave(data, id, chosenModel), fallback: CLOUD_FAILURE });

  return (
    <SettingsSection title={TITLE} className="delegation">
      {adopted !== null ? (
        <p className="delegation__coder">{adopted}</p>
      ) : (
        <Alert tone="warning">No local coder adopted. Choose a measured REZ mode before using the local lane.</Alert>
      )}
      <div key={rollbacks}>
        <label className="check">
          <input
            type="checkbox"
            aria-label="Delegated coding enabled"
            checked={enabled}
            disabled={busy}
            onChange={(event) => change({ enabled: event.target.checked })}
          />
          <span>Enabled</span>
        </label>

        <div className="delegation__lanes">
          <fieldset className="delegation__lane">
            <legend>Local lane</legend>
            <LongSelectField
              label="Default model"
              aria-label="Local default model"
              value={localId}
              disabled={busy || profiles.length === 0}
              onChange={(event) => change({ localModelConfigurationId: event.target.value })}
              leading={localProfile === undefined && <option value={localId}>{localId}</option>}
              options={profiles.map((profile) => ({ value: profile.id ?? "", label: profileOption(profile) }))}
            />
            {localProfile !== undefined && (
              <p className="delegation__note">
                {(localProfile.model ?? "") + " · profile " + localId + ". The adopted REZ mode is retained."}
              </p>
            )}
          </fieldset>

          <CloudLane
            data={data}
            providerId={providerId}
            busy={busy}
            keyMissing={keyStored.data === false}
            change={change}
            chooseCloud={chooseCloud}
          />
        </div>

        <SelectField
          label="Default lane for jobs without an override"
          className="delegation__default-lane"
          value={lane}
          disabled={busy || (enabled && adopted === null)}
          options={[
            { value: "local", label: "Local", disabled: adopted === null },
            { value: "cloud", label: "Cloud" },
          ]}
          onChange={(event) => change({ defaultLane: event.target.value === "cloud" ? "cloud" : "local" })}
        />
      </div>
      {busy && <p role="status">Saving…</p>}
      {saving.isError && <Alert tone="error">{messageOf(saving.error, saving.variables?.fallback ?? DEFAULTS_FAILURE)}</Alert>}
    </SettingsSection>
  );
}

/** The cloud lane's provider, model and effort, and what keeps a provider from being chosen. */
function CloudLane({
  data,
  providerId,
  busy,
  keyMissing,
  change,
  chooseCloud,
}: {
  data: DelegationView;
  providerId: string;
  busy: boolean;
  keyMissing: boolean;
  change: (next: DefaultsChange) => void;
  chooseCloud: (id: string, chosenModel: string) => void;
}) {
  const providers = data.providers;
  const provider = providers.find((entry) => entry.id === providerId);
  const model = data.cloudProvider.model ?? "";
  const models = provider === undefined ? (model === "" ? [] : [model]) : providerModels(provider);
  const effort = currentEffort(data) ?? "";
  const reasons = incapableReasons(providers);
  function chooseProvider(id: string) {
    const chosen = providers.find((entry) => entry.id === id);
    if (chosen?.capable !== true) return;
    chooseCloud(id, providerModels(chosen)[0] ?? "");
  }
  return (
    <fieldset className="delegation__lane">
      <legend>Cloud lane</legend>
      <SelectField
        label="Provider"
        value={providerId}
        disabled={busy}
        keepCurrent
        options={providers.map((entry) => ({
          value: entry.id ?? "",
          label: labelOf(entry, entry.id ?? ""),
          disabled: entry.capable !== true,
        }))}
        onChange={(event) => chooseProvider(event.target.value)}
      />
      <SelectField
        label="Model"
        value={model}
        disabled={busy}
        keepCurrent
        options={models}
        onChange={(event) => chooseCloud(providerId, event.target.value)}
      />
      <SelectField
        label="Effort"
        value={effort}
        disabled={busy}
        placeholder="Provider default"
        keepCurrent
        options={EFFORTS}
        onChange={(event) => change({ effort: event.target.value === "" ? null : event.target.value })}
      />
      <p className="delegation__note">The paid allowance applies only to cloud API calls. Local lane calls do not use it.</p>
      {keyMissing && (
        <Alert tone="warning">
          {"No API key is stored for " + labelOf(provider, providerId) + "; add one on the Connections page before using this lane."}
        </Alert>
      )}
      {reasons.map((line) => (
        <p key={line} className="delegation__note">
          {line}
        </p>
      ))}
    </fieldset>
  );
}
