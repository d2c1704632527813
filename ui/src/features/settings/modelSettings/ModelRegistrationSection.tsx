import { useState } from "react";
import { registerModel } from "../../../api/modelSettings";
import { Alert } from "../../../components/Alert";
import { signalCatalogChanged } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { EMPTY_REGISTRATION, REGISTRABLE, canRegister, registrationBody, type Registration } from "./modelSettingsRules";
import "./modelSettings.css";
import { messageOf } from "../../../lib/readers";

type Notice = { tone: "success" | "error"; text: string };

function TextField({ label, placeholder, value, onChange }: { label: string; placeholder?: string; value: string; onChange: (value: string) => void }) {
  return (
    <label className="field">
      <span className="field__label">{label}</span>
      <input className="field__input" placeholder={placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

/** Registers a provider's model by its exact name; Tressolan models also need their file, quantization and context. */
export function ModelRegistrationSection() {
  const [form, setForm] = useState<Registration>(EMPTY_REGISTRATION);
  const [running, setRunning] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const tressolan = form.provider === "tressolan";
  const set = (patch: Partial<Registration>) => setForm((before) => ({ ...before, ...patch }));

  async function register() {
    setRunning(true);
    setNotice(null);
    try {
      const modelId = await registerModel(registrationBody(form));
      const label = REGISTRABLE.find((provider) => provider.id === form.provider)?.label ?? form.provider;
      setNotice({ tone: "success", text: "Registered " + label + " model as " + modelId + "." });
      setForm((before) => ({ ...EMPTY_REGISTRATION, provider: before.provider, endpoint: before.endpoint }));
      signalCatalogChanged();
    } catch (error) {
      setNotice({ tone: "error", text: messageOf(error, "Could not register the model.") });
    } finally {
      setRunning(false);
    }
  }

  return (
    <SettingsSection
      title="Register a provider model"
      description="Enter the exact provider model name. Tressolan registration verifies the GGUF SHA-256 and records its external endpoint, quantization, and configured context."
    >
      <div className="model-register">
        <label className="field">
          <span className="field__label">Provider</span>
          <select className="field__input" aria-label="Provider for the model to register" value={form.provider} onChange={(event) => set({ provider: event.target.value })}>
            {REGISTRABLE.map((provider) => (
              <option key={provider.id} value={provider.id}>
                {provider.label}
              </option>
            ))}
          </select>
        </label>
        <TextField label="Model name" placeholder="e.g. qwen2.5-coder:7b" value={form.model} onChange={(model) => set({ model })} />
        <TextField label="Endpoint (optional)" value={form.endpoint} onChange={(endpoint) => set({ endpoint })} />
        {tressolan ? (
          <>
            <TextField label="Tressolan GGUF artifact path" placeholder="Absolute GGUF path" value={form.artifactPath} onChange={(artifactPath) => set({ artifactPath })} />
            <TextField label="Tressolan quantization" placeholder="Quantization (e.g. UD-Q4_K_XL)" value={form.quantization} onChange={(quantization) => set({ quantization })} />
            <TextField label="Tressolan context length" placeholder="Configured context length" value={form.contextLength} onChange={(contextLength) => set({ contextLength })} />
          </>
        ) : (
          <>
            <TextField label="Creator or trainer (optional)" placeholder="Creator / trainer (optional)" value={form.creator} onChange={(creator) => set({ creator })} />
            <label className="check">
              <input type="checkbox" checked={form.embedding} onChange={(event) => set({ embedding: event.target.checked })} />
              <span>Embedding model</span>
            </label>
          </>
        )}
        <TextField label="Source or revision (optional)" placeholder="Source / revision (optional)" value={form.source} onChange={(source) => set({ source })} />
      </div>
      {notice !== null && <Alert tone={notice.tone}>{notice.text}</Alert>}
      <button type="button" className="button button--primary" disabled={running || !canRegister(form)} onClick={() => void register()}>
        {running ? "Registering…" : "Register model"}
      </button>
    </SettingsSection>
  );
}
