// The runtime's advanced actions: another version, rolling back, the user's own server, and
// the installed runtimes or, where the status lists them, their copies on each drive.
import { useState } from "react";
import { chooseExistingServer, removeRuntime, rollBackRuntime, type RuntimeStatus } from "../../../api/localAi";
import { TextField } from "../../../components/Field";
import { RuntimeCopies } from "./RuntimeCopies";
import type { RuntimeActions } from "./useRuntimeActions";

export function RuntimeAdvanced({ status, actions, onChanged }: { status: RuntimeStatus; actions: RuntimeActions; onChanged: () => void }) {
  const [ownPath, setOwnPath] = useState("");
  const { idle } = actions;
  const running = status.job?.state === "running";
  const previousId = status.previousId ?? "";
  return (
    <details className="local-ai__advanced">
      <summary>Advanced</summary>
      {status.active !== undefined && !running && (
        <button type="button" className="button" disabled={!idle} onClick={actions.planInstall}>
          Check for a different version
        </button>
      )}
      {previousId !== "" && !running && (
        <button
          type="button"
          className="button"
          disabled={!idle}
          onClick={() => actions.run(rollBackRuntime, "Rolled back to the previous runtime.")}
        >
          {"Roll back to the previous runtime (" + previousId + ")"}
        </button>
      )}
      <div className="local-ai__own">
        <TextField
          label="Use my own llama-server"
          value={ownPath}
          placeholder="C:\path\to\llama-server.exe"
          onChange={(event) => setOwnPath(event.target.value)}
        />
        <button
          type="button"
          className="button"
          disabled={!idle || ownPath.trim() === ""}
          onClick={() => actions.run(() => chooseExistingServer(ownPath.trim()), "Using your llama-server.")}
        >
          Use it
        </button>
      </div>
      {status.copies.length > 0 ? (
        <RuntimeCopies
          copies={status.copies}
          moveJob={status.moveJob ?? {}}
          moving={status.moveJob?.state === "running"}
          onChanged={onChanged}
        />
      ) : (
        status.installed.length > 0 && <InstalledRuntimes status={status} actions={actions} />
      )}
    </details>
  );
}

/** The installed runtimes; one that is neither active nor the rollback target is removed once its id is typed. */
function InstalledRuntimes({ status, actions }: { status: RuntimeStatus; actions: RuntimeActions }) {
  const [typedId, setTypedId] = useState("");
  const { idle, removing } = actions;
  return (
    <ul className="local-ai__installed" aria-label="Installed runtimes">
      {status.installed.map((runtime) => {
        const id = runtime.id ?? "";
        return (
          <li key={id}>
            <span className="local-ai__id">{id}</span>{" "}
            {status.active !== undefined && (status.active.id ?? "") === id ? (
              <span className="local-ai__state">active</span>
            ) : id === (status.previousId ?? "") ? (
              <span className="local-ai__state">rollback target</span>
            ) : removing === id ? (
              <span className="local-ai__confirm">
                <TextField label={"Type " + id + " to confirm"} value={typedId} onChange={(event) => setTypedId(event.target.value)} />
                <button
                  type="button"
                  className="button button--danger"
                  disabled={!idle || typedId !== id}
                  onClick={() => actions.run(() => removeRuntime(id, typedId), "Removed " + id + ".")}
                >
                  Remove
                </button>
                <button type="button" className="button button--ghost" onClick={() => actions.setRemoving(null)}>
                  Cancel
                </button>
              </span>
            ) : (
              <button
                type="button"
                className="button button--ghost"
                disabled={!idle}
                onClick={() => {
                  actions.setRemoving(id);
                  setTypedId("");
                }}
              >
                Remove…
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
