// The connection panel's key section; its state and actions come from useConnectionDrawer.
import { useId, useState } from "react";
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
