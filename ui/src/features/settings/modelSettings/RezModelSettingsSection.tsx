import { useQueries } from "@tanstack/react-query";
import { Link } from "react-router";
import { modelSettingsQueries, type ServiceHealth } from "../../../api/modelSettings";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { modelName, providerLabel } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { contextText, runtimeText } from "./modelSettingsRules";
import "./modelSettings.css";
import { listOf, messageOf } from "../../../lib/readers";

const FAILURE = "Could not load REZ model settings.";
const LIFECYCLE_SERVICES = ["llamaserver", "ollama", "lmstudio"];

const healthy = (services: ServiceHealth[], ids: string[]) =>
  services.some((service) => ids.includes(service.id ?? "") && service.healthy === true);

/** The enabled catalog models as REZ sees them, and whether REZ and a provider lifecycle are ready. */
export function RezModelSettingsSection() {
  const [catalog, status] = useQueries({
    queries: [modelSettingsQueries.rezCatalog(FAILURE), modelSettingsQueries.services],
  });
  const error = catalog.error ?? status.error;
  const models = (catalog.data?.models ?? []).filter((model) => model.enabled !== false);
  const services = status.data ?? [];
  const rezReady = healthy(services, ["rez"]);
  const lifecycleReady = healthy(services, LIFECYCLE_SERVICES);

  return (
    <SettingsSection
      title="REZ model settings"
      description="REZ uses the exact SQL model catalog. Corvane manages provider residency where supported; Tressolan remains externally managed. Model choices are not stored in REZ YAML or JSON."
    >
      {error !== null && <Alert tone="error">{messageOf(error, FAILURE)}</Alert>}
      {catalog.isPending && !catalog.isError && <Busy />}
      {catalog.data !== undefined && models.length === 0 && error === null && (
        <p className="model-settings__note">Register a local model above to make it available to REZ.</p>
      )}
      {models.length > 0 && (
        <ul className="rez-models">
          {models.map((model, index) => {
            const roles = listOf(model.roles);
            return (
              <li key={(model.id ?? "") + index} className="rez-models__card">
                <strong>{modelName(model)}</strong>
                <span className="model-settings__note">{(model.id ?? "") + " · " + providerLabel(model.provider)}</span>
                <span>{roles.includes("coding") ? "Coding model" : "Registered model"}</span>
                <span>{"Endpoint: " + (model.endpoint || "not configured")}</span>
                <span>{"Context: " + contextText(model)}</span>
                <span>{"Weight quantization: " + (model.weightQuantization || "not declared")}</span>
                <span>{"Runtime: " + runtimeText(model)}</span>
              </li>
            );
          })}
        </ul>
      )}
      <div className="rez-models__footer">
        <span className={rezReady ? "model-settings__ready" : "model-settings__not-ready"}>{rezReady ? "REZ ready" : "REZ not ready"}</span>
        <span className={lifecycleReady ? "model-settings__ready" : "model-settings__not-ready"}>
          {lifecycleReady ? "Provider lifecycle ready" : "Provider lifecycle not ready"}
        </span>
        <span className="model-settings__note">REZ queue + Corvane lifecycle manager</span>
        <Link to="/model-tuning">Edit runtime settings</Link>
      </div>
    </SettingsSection>
  );
}
