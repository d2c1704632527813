import { useId } from "react";
import { Alert } from "../../../components/Alert";
import { SelectField, TextField } from "../../../components/Field";
import { DEEPSEEK, PROVIDER_PRESETS } from "./connectionRules";
import { KeySection } from "./KeySection";
import { RezRuntimeSection } from "./RezRuntimeSection";
import { TestSection } from "./TestSection";
import { useConnectionDrawer, type ConnectionDrawerProps } from "./useConnectionDrawer";

const PROVIDER_OPTIONS = PROVIDER_PRESETS.map((preset) => ({ value: preset.kind, label: preset.label }));

/**
 * The panel that adds or edits one connection and its provider's key. The typed key lives in
 * this component's state only: it is gone when the panel closes, and cleared once saved.
 */
export function ConnectionDrawer(props: ConnectionDrawerProps) {
  const { connection, error, restartPending, onClose } = props;
  const drawer = useConnectionDrawer(props);
  const { editing, form, changeForm } = drawer;
  const titleId = useId();

  return (
    <div
      className="drawer-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="drawer" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="drawer__head">
          <h2 id={titleId} className="drawer__title">
            {editing ? "Edit Connection" : "New Connection"}
          </h2>
          <button type="button" className="icon-button" title="Close" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="drawer__body">
          {!editing && (
            <SelectField
              label="Provider"
              value={form.providerId}
              options={PROVIDER_OPTIONS}
              onChange={(event) => changeForm({ field: "provider", value: event.target.value })}
            />
          )}
          <TextField
            label="Label"
            placeholder="My Anthropic Account"
            value={form.label}
            onChange={(event) => changeForm({ field: "label", value: event.target.value })}
          />
          <KeySection drawer={drawer} />
          {form.providerId === DEEPSEEK && <RezRuntimeSection drawer={drawer} restartPending={restartPending} />}
          <TextField
            label="Base URL (optional)"
            value={form.baseUrl}
            onChange={(event) => changeForm({ field: "baseUrl", value: event.target.value })}
          />
          <details className="drawer__advanced">
            <summary>Advanced</summary>
            <TextField
              label="API key environment variable"
              placeholder="ANTHROPIC_API_KEY"
              value={form.apiKeyEnv}
              onChange={(event) => changeForm({ field: "apiKeyEnv", value: event.target.value })}
            />
          </details>
          <label className="check">
            <input
              type="checkbox"
              checked={form.enabled}
              onChange={(event) => changeForm({ field: "enabled", value: event.target.checked })}
            />
            Enable for task routing
          </label>
          {editing && <TestSection drawer={drawer} connection={connection} />}
          {error !== null && <Alert tone="error">{error}</Alert>}
        </div>
        <footer className="drawer__foot">
          {editing && (
            <button type="button" className="button button--danger" disabled={drawer.saving} onClick={() => drawer.remove.mutate()}>
              Delete
            </button>
          )}
          <button type="button" className="button button--ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="button button--primary" disabled={drawer.saving} onClick={drawer.submit}>
            {editing ? "Save" : "Add Connection"}
          </button>
        </footer>
      </div>
    </div>
  );
}
