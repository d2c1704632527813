// The connection panel's test of an existing connection; its state and actions come from useConnectionDrawer.
import { type Connection } from "../../../api/connections";
import { Alert } from "../../../components/Alert";
import { VirtualRows } from "../../../components/VirtualRows";
import type { ConnectionDrawerState } from "./useConnectionDrawer";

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
