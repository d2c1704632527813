// The connection panel's REZ runtimes (DeepSeek only); its state and actions come from useConnectionDrawer.
import { RUNTIMES } from "../../../api/connections";
import { RUNTIME_LABELS, applyEnabled, runtimeState } from "./connectionRules";
import type { ConnectionDrawerState } from "./useConnectionDrawer";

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
