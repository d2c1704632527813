import { useMutation, useQueries, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import type { CatalogModel } from "../../../api/modelCatalog";
import {
  modelSettingsKeys,
  modelSettingsQueries,
  saveAppAssignment,
  type AppEntry,
  type AppTask,
  type RunProfileChoice,
} from "../../../api/modelSettings";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { LongSelectField } from "../../../components/LongSelect";
import { CATALOG_CHANGED_EVENT, eligibleModels, modelName, providerLabel, roleLabel, signalCatalogChanged } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { effectiveText } from "./modelSettingsRules";
import "./modelSettings.css";
import { messageOf } from "../../../lib/readers";

const LOAD_FAILURE = "Could not load app model assignments.";
const RUN_PROFILE = "run-profile:";

const taskKey = (app: AppEntry, task: AppTask) => (app.app ?? "") + "/" + (task.task ?? "");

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
  const role = task.role ?? "";
  const value = task.assigned ?? "";
  const choices = eligibleModels(models, role);
  const profiles = role === "embedding" ? [] : runProfiles.filter((profile) => (profile.id ?? "") !== "");
  const known =
    value === "" || choices.some((model) => model.id === value) || profiles.some((profile) => RUN_PROFILE + profile.id === value);
  const options = [
    ...choices.map((model) => ({ value: String(model.id ?? ""), label: providerLabel(model.provider) + " · " + modelName(model) })),
    ...profiles.map((profile) => ({ value: RUN_PROFILE + profile.id, label: "Run profile · " + (profile.label || profile.id) })),
  ];
  return (
    <div className="app-models__task">
      <LongSelectField
        label={task.label ?? ""}
        aria-label={"Model for " + (app.label ?? "") + " " + (task.label ?? "")}
        value={value}
        disabled={busy}
        onChange={(event) => onChoose(event.target.value)}
        leading={
          <>
            <option value="">{"Follow the " + roleLabel(role) + " default"}</option>
            {!known && <option value={value}>{value}</option>}
          </>
        }
        options={options}
      />
      <p className="model-settings__note">{effectiveText(task, models)}</p>
    </div>
  );
}

/** Which model each app's task uses: one chosen here, or the matching role default. */
export function AppModelsSection() {
  const queryClient = useQueryClient();
  const [catalog, apps, runProfiles] = useQueries({
    queries: [modelSettingsQueries.appCatalog(LOAD_FAILURE), modelSettingsQueries.apps, modelSettingsQueries.runProfiles],
  });
  const saving = useMutation({
    mutationFn: ({ app, task, value }: { app: AppEntry; task: AppTask; value: string }) =>
      saveAppAssignment(app.app ?? "", task.task ?? "", value === "" ? null : value),
    onSuccess: (next) => {
      queryClient.setQueryData(modelSettingsKeys.apps, next);
      signalCatalogChanged();
    },
    onError: () => setRefusals((count) => count + 1),
  });
  const savingKey = saving.isPending ? taskKey(saving.variables.app, saving.variables.task) : null;
  // A refused choice leaves the select showing the stored value; WebKit would then ignore the
  // same pick again, so the rows are drawn anew.
  const [refusals, setRefusals] = useState(0);

  useEffect(() => {
    const reload = () => {
      for (const key of [modelSettingsKeys.appCatalog, modelSettingsKeys.apps, modelSettingsKeys.runProfiles])
        void queryClient.invalidateQueries({ queryKey: key, exact: true });
    };
    window.addEventListener(CATALOG_CHANGED_EVENT, reload);
    return () => window.removeEventListener(CATALOG_CHANGED_EVENT, reload);
  }, [queryClient]);

  const description =
    "Corvane decides which model each app uses. Choose one for a task here, or leave it to follow the matching Model assignments default.";
  const loadError = apps.error ?? catalog.error;
  if (apps.data === undefined || catalog.data === undefined || runProfiles.data === undefined) {
    return (
      <SettingsSection title="App models" description={description}>
        {loadError !== null ? <Alert tone="error">{messageOf(loadError, LOAD_FAILURE)}</Alert> : <Busy label="Loading app models…" />}
      </SettingsSection>
    );
  }
  const models = catalog.data.models;

  const saveError = saving.isError ? messageOf(saving.error, "Could not save the model choice.") : null;

  return (
    <SettingsSection title="App models" description={description}>
      {saveError !== null && <Alert tone="error">{saveError}</Alert>}
      {apps.data.map((app, appIndex) => (
        <div key={(app.app ?? "") + appIndex} className="app-models__app">
          <h3 className="model-settings__card-title">{app.label ?? ""}</h3>
          {app.tasks.map((task, taskIndex) => (
            <TaskRow
              key={(task.task ?? "") + taskIndex + "/" + refusals}
              app={app}
              task={task}
              models={models}
              runProfiles={runProfiles.data}
              busy={savingKey === taskKey(app, task)}
              onChoose={(value) => saving.mutate({ app, task, value })}
            />
          ))}
        </div>
      ))}
    </SettingsSection>
  );
}
