import { SelectField, TextAreaField, TextField } from "../../../components/Field";
import { GPU_BACKENDS, NODE_AUTH, NODE_OS, type NodeForm } from "../systemRules";

type Props = {
  form: NodeForm;
  saving: boolean;
  onChange: <K extends keyof NodeForm>(key: K, value: NodeForm[K]) => void;
  onSave: () => void;
};

type StringKey = { [K in keyof NodeForm]: NodeForm[K] extends string ? K : never }[keyof NodeForm];

/** The node profile being edited; secrets start empty and show only whether one is stored. */
export function NodeProfileForm({ form, saving, onChange, onSave }: Props) {
  const text = (key: StringKey, label: string, extra: { required?: boolean; type?: string; placeholder?: string } = {}) => (
    <TextField
      label={label}
      type={extra.type ?? "text"}
      required={extra.required}
      placeholder={extra.placeholder}
      value={form[key]}
      onChange={(event) => onChange(key, event.target.value)}
    />
  );
  const choice = (key: StringKey, label: string, options: readonly string[]) => (
    <SelectField label={label} value={form[key]} options={options} keepCurrent onChange={(event) => onChange(key, event.target.value)} />
  );

  return (
    <form
      className="system__form"
      aria-label="Node Profile"
      onSubmit={(event) => {
        event.preventDefault();
        onSave();
      }}
    >
      <div className="system__head">
        <h3>Node Profile</h3>
        <button type="submit" className="button button--primary" disabled={saving || form.id.trim() === "" || form.host.trim() === ""}>
          Save
        </button>
      </div>
      <div className="system__grid">
        {text("id", "ID", { required: true })}
        {text("label", "Label")}
        {text("host", "Host/IP", { required: true })}
        {text("port", "Port", { type: "number" })}
        {choice("os", "OS", NODE_OS)}
        {text("username", "Username")}
        {choice("authMethod", "Auth", NODE_AUTH)}
        {text("password", "Password", { type: "password", placeholder: form.passwordConfigured ? "configured" : undefined })}
        {text("controllerAuthToken", "Controller token", {
          type: "password",
          placeholder: form.controllerAuthTokenConfigured ? "configured" : undefined,
        })}
        {text("controllerEndpoint", "Controller URL")}
        {text("runnerName", "Runner name")}
        {text("capacity", "Capacity", { type: "number" })}
        <label className="check">
          <input type="checkbox" checked={form.enabled} onChange={(event) => onChange("enabled", event.target.checked)} /> Enabled
        </label>
        {text("controllerPath", "Controller path")}
        {text("workerPath", "Worker path")}
        {text("machineId", "Machine ID")}
        {text("cpuName", "CPU")}
        {text("cpuCoreCount", "CPU cores", { type: "number" })}
        {text("cpuThreadCount", "CPU threads", { type: "number" })}
        {text("systemMemoryMb", "RAM MB", { type: "number" })}
        {text("gpuName", "GPU")}
        {choice("gpuBackend", "Backend", GPU_BACKENDS)}
        {text("gpuMemoryMb", "VRAM MB", { type: "number" })}
        {text("languages", "Languages")}
        {text("tools", "Tools")}
        {text("tags", "Tags")}
        {text("notes", "Notes")}
      </div>
      <TextAreaField
        label={
          <>
            Capability JSON <small>(include gpuDevices for every card)</small>
          </>
        }
        controlClassName="system__json"
        rows={8}
        value={form.capabilityJson}
        onChange={(event) => onChange("capabilityJson", event.target.value)}
      />
    </form>
  );
}
