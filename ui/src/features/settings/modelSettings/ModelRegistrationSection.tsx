import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { registerModel } from "../../../api/modelSettings";
import { Alert } from "../../../components/Alert";
import { SelectField, TextField } from "../../../components/Field";
import { signalCatalogChanged } from "../../models";
import { SettingsSection } from "../SettingsSection";
import { EMPTY_REGISTRATION, REGISTRABLE, canRegister, registrationBody, type Registration } from "./modelSettingsRules";
import "./modelSettings.css";
import { messageOf } from "../../../lib/readers";

type Notice = { tone: "success" | "error"; text: string };

/** Registers a provider's model by its exact name; Tressolan models also need their file, quantization and context. */
export function ModelRegistrationSection() {
  const [form, setForm] = useState<Registration>(EMPTY_REGISTRATION);
  const [notice, setNotice] = useState<Notice | null>(null);
  const tressolan = form.provider === "tressolan";
  const set = (patch: Partial<Registration>) => setForm((before) => ({ ...before, ...patch }));
  const registering = useMutation({
    mutationFn: (registration: Registration) => registerModel(registrationBody(registration)),
    onMutate: () => setNotice(null),
    onSuccess: (modelId, registration) => {
      const label = REGISTRABLE.find((provider) => provider.id === registration.provider)?.label ?? registration.provider;
      setNotice({ tone: "success", text: "Registered " + label + " model as " + modelId + "." });
      setForm((before) => ({ ...EMPTY_REGISTRATION, provider: before.provider, endpoint: before.endpoint }));
      signalCatalogChanged();
    },
    onError: (error) => setNotice({ tone: "error", text: messageOf(error, "Could not register the model.") }),
  });
  const running = registering.isPending;

  return (
    <SettingsSection
      title="Register a provider model"
      description="Enter the exact provider model name. Tressolan registration verifies the GGUF SHA-256 and records its external endpoint, quantization, and configured context."
    >
      <div className="model-register">
        <SelectField
          label="Provider"
          aria-label="Provider for the model to register"
          value={form.provider}
          options={REGISTRABLE.map((provider) => ({ value: provider.id, label: provider.label }))}
          onChange={(event) => set({ provider: event.target.value })}
        />
        <TextField
          label="Model name"
          placeholder="e.g. qwen2.5-coder:7b"
          value={form.model}
          onChange={(event) => set({ model: event.target.value })}
        />
        <TextField label="Endpoint (optional)" value={form.endpoint} onChange={(event) => set({ endpoint: event.target.value })} />
        {tressolan ? (
          <>
            <TextField
              label="Tressolan GGUF artifact path"
              placeholder="Absolute GGUF path"
              value={form.artifactPath}
              onChange={(event) => set({ artifactPath: event.target.value })}
            />
            <TextField
              label="Tressolan quantization"
              placeholder="Quantization (e.g. UD-Q4_K_XL)"
              value={form.quantization}
              onChange={(event) => set({ quantization: event.target.value })}
            />
            <TextField
              label="Tressolan context length"
              placeholder="Configured context length"
              value={form.contextLength}
              onChange={(event) => set({ contextLength: event.target.value })}
            />
          </>
        ) : (
          <>
            <TextField
              label="Creator or trainer (optional)"
              placeholder="Creator / trainer (optional)"
              value={form.creator}
              onChange={(event) => set({ creator: event.target.value })}
            />
            <label className="check">
              <input type="checkbox" checked={form.embedding} onChange={(event) => set({ embedding: event.target.checked })} />
              <span>Embedding model</span>
            </label>
          </>
        )}
        <TextField
          label="Source or revision (optional)"
          placeholder="Source / revision (optional)"
          value={form.source}
          onChange={(event) => set({ source: event.target.value })}
        />
      </div>
      {notice !== null && <Alert tone={notice.tone}>{notice.text}</Alert>}
      <button
        type="button"
        className="button button--primary"
        disabled={running || !canRegister(form)}
        onClick={() => registering.mutate(form)}
      >
        {running ? "Registering…" : "Register model"}
      </button>
    </SettingsSection>
  );
}
