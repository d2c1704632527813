import { useQueries, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { fetchCatalog, type CatalogModel } from "../../../api/modelCatalog";
import { fetchAppAssignments, fetchRunProfileChoices, modelSettingsKeys, saveAppAssignment, type AppEntry, type AppTask } from "../../../api/modelSettings";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { toText } from "../../../lib/text";
import { CATALOG_CHANGED_EVENT, eligibleModels, modelName, providerLabel, roleLabel, signalCatalogChanged } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { effectiveText } from "./modelSettingsRules";
import "./modelSettings.css";
import { isRecord, messageOf } from "../../../lib/readers";

const LOAD_FAILURE = "Could not load app model assignments.";
const RUN_PROFILE = "run-profile:";

type RunProfileChoice = { id?: unknown; label?: unknown };

function TaskRow({
  app,
  task,
  models,
  runProfiles,
  busy,
  onChoose,
}: {
  app: AppEntry;
  task: AppTask;
  models: CatalogModel[];
  runProfiles: RunProfileChoice[];
  busy: boolean;
  onChoose: (value: string) => void;
}) {
  const role = toText(task.role);
  const value = toText(task.assigned);
  const choices = eligibleModels(models, role);
  const profiles = role === "embedding" ? [] : runProfiles.filter((profile) => toText(profile.id) !== "");
  const known = value === "" || choices.some((model) => model.id === value) || profiles.some((profile) => RUN_PROFILE + toText(profile.id) === value);
  return (
    <div className="app-models__task">
      <label className="field">
        <span className="field__label">{toText(task.label)}</span>
        <select className="field__input" aria-label={"Model for " + toText(app.label) + " " + toText(task.label)} value={value} disabled={busy} onChange={(event) => onChoose(event.target.value)}>
          <option value="">{"Follow the " + roleLabel(role) + " default"}</option>
          {!known && <option value={value}>{value}</option>}
          {choices.map((model) => (
            <option key={toText(model.id)} value={toText(model.id)}>
              {providerLabel(model.provider) + " · " + modelName(model)}
            </option>
          ))}
          {profiles.map((profile) => (
            <option key={toText(profile.id)} value={RUN_PROFILE + toText(profile.id)}>
              {"Run profile · " + (toText(profile.label) || toText(profile.id))}
            </option>
          ))}
        </select>
      </label>
      <p className="model-settings__note">{effectiveText(task, models)}</p>
    </div>
  );
}

/** Which model each app's task uses: one chosen here, or the matching role default. */
export function AppModelsSection() {
  const queryClient = useQueryClient();
  const [catalog, apps, runProfiles] = useQueries({
    queries: [
      { queryKey: modelSettingsKeys.appCatalog, queryFn: () => fetchCatalog(LOAD_FAILURE) },
      { queryKey: modelSettingsKeys.apps, queryFn: fetchAppAssignments },
      { queryKey: modelSettingsKeys.runProfiles, queryFn: fetchRunProfileChoices },
    ],
  });
  const [saving, setSaving] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  // A refused choice leaves the select showing the stored value; WebKit would then ignore the
  // same pick again, so the rows are drawn anew.
  const [refusals, setRefusals] = useState(0);

  useEffect(() => {
    const reload = () => {
      for (const key of [modelSettingsKeys.appCatalog, modelSettingsKeys.apps, modelSettingsKeys.runProfiles]) void queryClient.invalidateQueries({ queryKey: key, exact: true });
    };
    window.addEventListener(CATALOG_CHANGED_EVENT, reload);
    return () => window.removeEventListener(CATALOG_CHANGED_EVENT, reload);
  }, [queryClient]);

  const description = "Corvane decides which model each app uses. Choose one for a task here, or leave it to follow the matching Model assignments default.";
  const loadError = apps.error ?? catalog.error;
  if (apps.data === undefined || catalog.data === undefined || runProfiles.data === undefined) {
    return (
      <SettingsSection title="App models" description={description}>
        {loadError !== null ? <Alert tone="error">{messageOf(loadError, LOAD_FAILURE)}</Alert> : <Busy label="Loading app models…" />}
      </SettingsSection>
    );
  }
  const models = catalog.data.models;

  async function choose(app: AppEntry, task: AppTask, value: string) {
    const key = toText(app.app) + "/" + toText(task.task);
    setSaving(key);
    setSaveError(null);
    try {
      const next = await saveAppAssignment(toText(app.app), toText(task.task), value === "" ? null : value);
      queryClient.setQueryData(modelSettingsKeys.apps, next);
      signalCatalogChanged();
    } catch (error) {
      setSaveError(messageOf(error, "Could not save the model choice."));
      setRefusals((count) => count + 1);
    } finally {
      setSaving(null);
    }
  }

  return (
    <SettingsSection title="App models" description={description}>
      {saveError !== null && <Alert tone="error">{saveError}</Alert>}
      {apps.data.map((app, appIndex) => (
        <div key={toText(app.app) + appIndex} className="app-models__app">
          <h3 className="model-settings__card-title">{toText(app.label)}</h3>
          {(Array.isArray(app.tasks) ? app.tasks.filter(isRecord) : []).map((task: AppTask, taskIndex) => (
            <TaskRow
              key={toText(task.task) + taskIndex + "/" + refusals}
              app={app}
              task={task}
              models={models}
              runProfiles={runProfiles.data}
              busy={saving === toText(app.app) + "/" + toText(task.task)}
              onChoose={(value) => void choose(app, task, value)}
            />
          ))}
        </div>
      ))}
    </SettingsSection>
  );
}
