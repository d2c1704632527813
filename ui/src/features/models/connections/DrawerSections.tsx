// The sections of the connection panel: the key, the REZ runtimes (DeepSeek only) and the test
// of an existing connection. Their state and actions come from useConnectionDrawer.
import { useId, useState } from "react";
import { RUNTIMES, type Connection } from "../../../api/connections";
import { Alert } from "../../../components/Alert";
import { VirtualRows } from "../../../components/VirtualRows";
import { RUNTIME_LABELS, applyEnabled, runtimeState } from "./connectionRules";
import type { ConnectionDrawerState } from "./useConnectionDrawer";

export function KeySection({ drawer }: { drawer: ConnectionDrawerState }) {
  const { form, changeForm, keyStored, refusal, typedKey, saveKey, removeKey } = drawer;
  const [showKey, setShowKey] = useState(false);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const keyFieldId = useId();
  const hint = keyStored
    ? "A key is saved. It cannot be viewed here."
    : refusal === null
      ? "Your key is encrypted with Windows user-scoped DPAPI and is never stored in the project or database."
      : refusal;
  return (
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
          value={form.apiKey}
          onChange={(event) => changeForm({ field: "apiKey", value: event.target.value })}
        />
        <button type="button" className="button button--ghost" aria-pressed={showKey} onClick={() => setShowKey((shown) => !shown)}>
          {showKey ? "Hide API key" : "Show API key"}
        </button>
      </div>
      <p className="models__muted">{hint}</p>
      <div className="drawer__row">
        <button
          type="button"
          className="button"
          disabled={typedKey === "" || saveKey.isPending || refusal !== null}
          onClick={() => {
            if (typedKey !== "" && refusal === null) saveKey.mutate();
          }}
        >
          {saveKey.isPending ? "Saving key…" : "Save API key"}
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
          <button
            type="button"
            className="button button--danger"
            disabled={removeKey.isPending}
            onClick={() => removeKey.mutate(undefined, { onSuccess: () => setConfirmRemove(false) })}
          >
            {removeKey.isPending ? "Removing…" : "Yes, remove"}
          </button>
          <button type="button" className="button button--ghost" disabled={removeKey.isPending} onClick={() => setConfirmRemove(false)}>
            Keep
          </button>
        </div>
      )}
    </div>
  );
}

export function RezRuntimeSection({ drawer, restartPending }: { drawer: ConnectionDrawerState; restartPending: boolean }) {
  const { status, keyStored, restart, restartQuestion } = drawer;
  return (
    <section className="drawer__runtime" aria-label="REZ runtimes">
      <p>Key stored: {keyStored ? "yes" : "no"}</p>
      <ul className="drawer__pills">
        {RUNTIMES.map((name) => {
          const state = runtimeState(status, name);
          return (
            <li
              key={name}
              className={"pill " + (state === "has key" ? "pill--green" : state === "not running" ? "pill--grey" : "pill--amber")}
            >
              {RUNTIME_LABELS[name]}: {state}
            </li>
          );
        })}
      </ul>
      <p className="models__muted">A stored key is not in use until REZ is restarted. A running REZ keeps the key it was launched with.</p>
      {restartQuestion !== null && (
        <div className="drawer__confirm" role="group" aria-label="Restart REZ">
          <span>{restartQuestion}</span>
          <button type="button" className="button button--danger" disabled={restart.isPending} onClick={() => restart.mutate(true)}>
            Restart anyway
          </button>
        </div>
      )}
      <button
        type="button"
        className="button"
        disabled={!applyEnabled({ restarting: restart.isPending, pending: restartPending, status })}
        onClick={() => restart.mutate(false)}
      >
        Apply to REZ
      </button>
    </section>
  );
}

export function TestSection({ drawer, connection }: { drawer: ConnectionDrawerState; connection: Connection | undefined }) {
  const { verify, verification, toggleModel } = drawer;
  const models = connection?.models ?? [];
  return (
    <section className="drawer__test" aria-label="Test Connection">
      <h3 className="drawer__subtitle">Test Connection</h3>
      <button type="button" className="button" disabled={verify.isPending} onClick={() => verify.mutate()}>
        {verify.isPending ? "Testing…" : "Verify"}
      </button>
      {verification !== null && <Alert tone={verification.ok ? "success" : "error"}>{verification.text}</Alert>}
      {models.length > 0 && (
        <fieldset className="drawer__models">
          <legend>Discovered Models</legend>
          <VirtualRows
            items={models}
            label="Discovered Models"
            rowHeight={20}
            gap={6}
            rowKey={(model, index) => (model.id ?? "—") + "\u0000" + index}
            render={(model) => {
              const id = model.id ?? "—";
              const display = model.displayName ?? "";
              return (
                <label className="check">
                  <input
                    type="checkbox"
                    checked={model.enabled === true}
                    onChange={() => {
                      if (model.id !== undefined) toggleModel.mutate({ ...model, id: model.id });
                    }}
                  />
                  {id}
                  {display !== "" && display !== id && " (" + display + ")"}
                </label>
              );
            }}
          />
        </fieldset>
      )}
    </section>
  );
}
