import { useId, useState } from "react";
import {
  RUNTIMES,
  deleteConnection,
  removeProviderKey,
  resetProviderServices,
  saveConnection,
  saveProviderKey,
  setConnectionModel,
  verifyConnection,
  type Connection,
  type ConnectionModel,
  type CredentialStatus,
} from "../../../api/connections";
import { Alert } from "../../../components/Alert";
import { VirtualRows } from "../../../components/VirtualRows";
import { toText } from "../../../lib/text";
import { DEEPSEEK, KEY_SAVED_RESTART, PROVIDER_PRESETS, RUNTIME_LABELS, applyEnabled, keySavedOutcome, presetOf, restartOutcome, runtimeState, servicesToReset } from "./connectionRules";
import { isRecord, listOf, messageOf } from "../../../lib/readers";

const UNAVAILABLE = "Secure OS credential storage is unavailable on this platform.";

function storageRefusal(status: CredentialStatus | undefined): string | null {
  if (status?.supported === true) return null;
  return typeof status?.detail === "string" && status.detail.trim() !== "" ? status.detail : UNAVAILABLE;
}

export interface DrawerTarget {
  kind: string;
  /** The connection being edited; a new one when absent. */
  connectionId?: string;
}

export interface ConnectionDrawerProps {
  target: DrawerTarget;
  /** The latest record of the connection being edited (its discovered models change on verify). */
  connection: Connection | undefined;
  statuses: Record<string, CredentialStatus | undefined>;
  error: string | null;
  restartPending: boolean;
  onRestartPending: (pending: boolean) => void;
  onError: (text: string | null) => void;
  onMessage: (text: string) => void;
  onClose: () => void;
  reload: () => void;
}

/**
 * The panel that adds or edits one connection and its provider's key. The typed key lives in
 * this component's state only: it is gone when the panel closes, and cleared once saved.
 */
export function ConnectionDrawer({ target, connection, statuses, error, restartPending, onRestartPending, onError, onMessage, onClose, reload }: ConnectionDrawerProps) {
  const editing = target.connectionId !== undefined;
  const initialPreset = presetOf(target.kind);
  const [providerId, setProviderId] = useState(target.kind);
  const [label, setLabel] = useState(editing ? toText(connection?.label) : (initialPreset?.label ?? ""));
  const [apiKeyEnv, setApiKeyEnv] = useState(editing ? toText(connection?.apiKeyEnv) : (initialPreset?.keyEnv ?? ""));
  const [baseUrl, setBaseUrl] = useState(editing ? toText(connection?.baseUrl) : (initialPreset?.baseUrl ?? ""));
  const [enabled, setEnabled] = useState(editing ? connection?.enabled === true : true);
  const [apiKey, setApiKey] = useState("");
  const [showKey, setShowKey] = useState(false);
  const [saving, setSaving] = useState(false);
  const [savingKey, setSavingKey] = useState(false);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [verification, setVerification] = useState<{ ok: boolean; text: string } | null>(null);
  const [restarting, setRestarting] = useState(false);
  const [restartQuestion, setRestartQuestion] = useState<string | null>(null);
  const titleId = useId();
  const keyFieldId = useId();

  const status = statuses[providerId];
  const keyStored = status?.configured === true;
  const refusal = storageRefusal(status);
  const typedKey = apiKey.trim();

  function changeProvider(kind: string) {
    const preset = presetOf(kind);
    setProviderId(kind);
    setApiKey("");
    if (preset === undefined) return;
    setApiKeyEnv(preset.keyEnv);
    setBaseUrl(preset.baseUrl);
    if (label.trim() === "") setLabel(preset.label);
  }

  /** Saves the typed key; the outcome's message, or null when it failed (the error is shown). */
  async function storeKey(): Promise<{ message: string; restartPending: boolean } | null> {
    try {
      const outcome = keySavedOutcome(providerId, await saveProviderKey(providerId, typedKey));
      setApiKey("");
      if (outcome.restartPending) onRestartPending(true);
      return outcome;
    } catch (failure) {
      onError(messageOf(failure, "Failed to save API key"));
      return null;
    }
  }

  async function saveKeyOnly() {
    if (typedKey === "" || refusal !== null) return;
    setSavingKey(true);
    onError(null);
    const outcome = await storeKey();
    setSavingKey(false);
    if (outcome === null) return;
    onMessage(outcome.message);
    reload();
  }

  async function removeKey() {
    setRemoving(true);
    onError(null);
    try {
      const change = await removeProviderKey(providerId);
      if (providerId === DEEPSEEK && change.restartRequired) onRestartPending(true);
      onMessage(change.message ?? "API key removed.");
      setConfirmRemove(false);
      reload();
    } catch (failure) {
      onError(messageOf(failure, "Failed to remove the API key"));
    } finally {
      setRemoving(false);
    }
  }

  async function save() {
    onError(null);
    if (presetOf(providerId) === undefined) return onError("Choose a provider.");
    if (label.trim() === "") return onError("Give this connection a name.");
    if (apiKeyEnv.trim() === "") return onError("Environment variable name is required (Advanced).");
    if (typedKey !== "" && refusal !== null) return onError(refusal);
    setSaving(true);
    try {
      let keyNote = "";
      if (typedKey !== "") {
        const outcome = await storeKey();
        if (outcome === null) return;
        if (outcome.restartPending) keyNote = " " + KEY_SAVED_RESTART;
      }
      await saveConnection({
        ...(editing ? { id: target.connectionId } : {}),
        providerId,
        label: label.trim(),
        apiKeyEnv: apiKeyEnv.trim(),
        baseUrl: baseUrl.trim(),
        enabled,
      });
      onMessage((editing ? "Connection updated." : "Connection added.") + keyNote);
      onClose();
      reload();
    } catch (failure) {
      onError(messageOf(failure, "Failed to save connection"));
    } finally {
      setSaving(false);
    }
  }

  async function verify() {
    if (target.connectionId === undefined) return;
    setVerifying(true);
    setVerification(null);
    try {
      const result = await verifyConnection(target.connectionId);
      if (result.ok) {
        setVerification({ ok: true, text: "Connected! Found " + result.modelCount + " models." });
        reload();
      } else {
        setVerification({ ok: false, text: result.message });
      }
    } catch (failure) {
      setVerification({ ok: false, text: messageOf(failure, "Verification failed") });
    } finally {
      setVerifying(false);
    }
  }

  async function toggleModel(model: ConnectionModel) {
    if (target.connectionId === undefined || typeof model.id !== "string") return;
    try {
      await setConnectionModel(target.connectionId, model.id, model.enabled !== true);
    } catch {
      // Silent by design: the reload shows the state the server kept.
    }
    reload();
  }

  async function remove() {
    if (target.connectionId === undefined) return;
    onError(null);
    setSaving(true);
    try {
      await deleteConnection(target.connectionId);
      onMessage("Connection removed.");
      onClose();
      reload();
    } catch (failure) {
      onError(messageOf(failure, "Failed to delete connection"));
    } finally {
      setSaving(false);
    }
  }

  async function applyToRez(force: boolean) {
    setRestarting(true);
    setRestartQuestion(null);
    onError(null);
    try {
      const outcome = restartOutcome(await resetProviderServices(servicesToReset(restartPending, status), force));
      if (outcome.kind === "done") {
        onRestartPending(false);
        onMessage("REZ restarted with the saved key.");
        reload();
      } else if (outcome.kind === "confirm") {
        setRestartQuestion(outcome.question);
      } else {
        onError(outcome.message);
      }
    } catch (failure) {
      onError(messageOf(failure, "Failed to restart REZ"));
    } finally {
      setRestarting(false);
    }
  }

  const models = listOf(connection?.models).filter(isRecord) as ConnectionModel[];
  const hint = keyStored
    ? "A key is saved. It cannot be viewed here."
    : refusal === null
      ? "Your key is encrypted with Windows user-scoped DPAPI and is never stored in the project or database."
      : refusal;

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
            <label className="field">
              <span className="field__label">Provider</span>
              <select className="field__input" value={providerId} onChange={(event) => changeProvider(event.target.value)}>
                {PROVIDER_PRESETS.map((preset) => (
                  <option key={preset.kind} value={preset.kind}>
                    {preset.label}
                  </option>
                ))}
              </select>
            </label>
          )}
          <label className="field">
            <span className="field__label">Label</span>
            <input className="field__input" placeholder="My Anthropic Account" value={label} onChange={(event) => setLabel(event.target.value)} />
          </label>

          <div className="field">
            <label className="field__label" htmlFor={keyFieldId}>
              Provider API Key
            </label>
            <div className="drawer__key">
              <input
                id={keyFieldId}
                className="field__input"
                type={showKey ? "text" : "password"}
                autoComplete="off"
                spellCheck={false}
                placeholder={keyStored ? "Saved key; enter a new key to replace" : "Paste your provider API key"}
                value={apiKey}
                onChange={(event) => setApiKey(event.target.value)}
              />
              <button type="button" className="button button--ghost" aria-pressed={showKey} onClick={() => setShowKey((shown) => !shown)}>
                {showKey ? "Hide API key" : "Show API key"}
              </button>
            </div>
            <p className="models__muted">{hint}</p>
            <div className="drawer__row">
              <button type="button" className="button" disabled={typedKey === "" || savingKey || refusal !== null} onClick={() => void saveKeyOnly()}>
                {savingKey ? "Saving key…" : "Save API key"}
              </button>
              {keyStored && !confirmRemove && (
                <button type="button" className="button button--danger" onClick={() => setConfirmRemove(true)}>
                  Remove saved key
                </button>
              )}
            </div>
            {confirmRemove && (
              <div className="drawer__confirm" role="group" aria-label="Remove the saved key?">
                <span>Remove the saved key?</span>
                <button type="button" className="button button--danger" disabled={removing} onClick={() => void removeKey()}>
                  {removing ? "Removing…" : "Yes, remove"}
                </button>
                <button type="button" className="button button--ghost" disabled={removing} onClick={() => setConfirmRemove(false)}>
                  Keep
                </button>
              </div>
            )}
          </div>

          {providerId === DEEPSEEK && (
            <section className="drawer__runtime" aria-label="REZ runtimes">
              <p>Key stored: {keyStored ? "yes" : "no"}</p>
              <ul className="drawer__pills">
                {RUNTIMES.map((name) => {
                  const state = runtimeState(status, name);
                  return (
                    <li key={name} className={"pill " + (state === "has key" ? "pill--green" : state === "not running" ? "pill--grey" : "pill--amber")}>
                      {RUNTIME_LABELS[name]}: {state}
                    </li>
                  );
                })}
              </ul>
              <p className="models__muted">A stored key is not in use until REZ is restarted. A running REZ keeps the key it was launched with.</p>
              {restartQuestion !== null && (
                <div className="drawer__confirm" role="group" aria-label="Restart REZ">
                  <span>{restartQuestion}</span>
                  <button type="button" className="button button--danger" disabled={restarting} onClick={() => void applyToRez(true)}>
                    Restart anyway
                  </button>
                </div>
              )}
              <button
                type="button"
                className="button"
                disabled={!applyEnabled({ restarting, pending: restartPending, status })}
                onClick={() => void applyToRez(false)}
              >
                Apply to REZ
              </button>
            </section>
          )}

          <label className="field">
            <span className="field__label">Base URL (optional)</span>
            <input className="field__input" value={baseUrl} onChange={(event) => setBaseUrl(event.target.value)} />
          </label>
          <details className="drawer__advanced">
            <summary>Advanced</summary>
            <label className="field">
              <span className="field__label">API key environment variable</span>
              <input className="field__input" placeholder="ANTHROPIC_API_KEY" value={apiKeyEnv} onChange={(event) => setApiKeyEnv(event.target.value)} />
            </label>
          </details>
          <label className="check">
            <input type="checkbox" checked={enabled} onChange={(event) => setEnabled(event.target.checked)} />
            Enable for task routing
          </label>

          {editing && (
            <section className="drawer__test" aria-label="Test Connection">
              <h3 className="drawer__subtitle">Test Connection</h3>
              <button type="button" className="button" disabled={verifying} onClick={() => void verify()}>
                {verifying ? "Testing…" : "Verify"}
              </button>
              {verification !== null && <Alert tone={verification.ok ? "success" : "error"}>{verification.text}</Alert>}
              {models.length > 0 && (
                <fieldset className="drawer__models">
                  <legend>Discovered Models</legend>
                  <VirtualRows
                    count={models.length}
                    label="Discovered Models"
                    rowHeight={20}
                    gap={6}
                    rowKey={(index) => toText(models[index]!.id, "—") + "\u0000" + index}
                    render={(index) => {
                      const model = models[index]!;
                      const id = toText(model.id, "—");
                      const display = toText(model.displayName);
                      return (
                        <label className="check">
                          <input type="checkbox" checked={model.enabled === true} onChange={() => void toggleModel(model)} />
                          {id}
                          {display !== "" && display !== id && " (" + display + ")"}
                        </label>
                      );
                    }}
                  />
                </fieldset>
              )}
            </section>
          )}

          {error !== null && <Alert tone="error">{error}</Alert>}
        </div>
        <footer className="drawer__foot">
          {editing && (
            <button type="button" className="button button--danger" disabled={saving} onClick={() => void remove()}>
              Delete
            </button>
          )}
          <button type="button" className="button button--ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="button button--primary" disabled={saving} onClick={() => void save()}>
            {editing ? "Save" : "Add Connection"}
          </button>
        </footer>
      </div>
    </div>
  );
}
