import { useQuery } from "@tanstack/react-query";
import { memo, useState } from "react";
import { supervisorQueries, type ActiveTask, type WaitingTask } from "../../api/supervisor";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { DataTable, type Column } from "../../components/DataTable";
import { VirtualTable } from "../../components/VirtualRows";
import { routingBadge } from "./tabRules";
import { messageOf } from "../../lib/readers";
import { JsonView } from "../../components/JsonView";

const REFRESH_MS = 10_000;

/** A text that is missing or empty shows the dash. */
const orDash = (value: string | undefined) => value || "—";

const ACTIVE_COLUMNS: Column<ActiveTask>[] = [
  { header: "Task", cell: (task) => task.taskId ?? "—" },
  { header: "Run", cell: (task) => task.runId ?? "—" },
  { header: "Worker", cell: (task) => orDash(task.workerName) },
  { header: "Routing", cell: (task) => <span className="badge">{routingBadge(task.claimRoutingStrategy)}</span> },
  { header: "Phase", cell: (task) => orDash(task.phase) },
];

function Tile({ label, value }: { label: string; value: string | number }) {
  return (
    <div className="tile">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

export function SupervisorTab() {
  const snapshotQuery = useQuery({ ...supervisorQueries.snapshot, refetchInterval: REFRESH_MS });
  const utilizationQuery = useQuery({ ...supervisorQueries.utilization, refetchInterval: REFRESH_MS });
  const [waitingOpen, setWaitingOpen] = useState(false);

  function refresh() {
    void snapshotQuery.refetch();
    void utilizationQuery.refetch();
  }

  const snapshot = snapshotQuery.data;
  const utilization = utilizationQuery.data;
  return (
    <div className="page supervisor">
      <header className="page__header runs__header">
        <h1 className="page__title">Supervisor</h1>
        <button type="button" className="button" onClick={refresh}>
          Refresh
        </button>
      </header>
      {snapshotQuery.isError && <Alert tone="error">{messageOf(snapshotQuery.error, "Failed to load supervisor data")}</Alert>}
      {snapshot === undefined ? (
        snapshotQuery.isError ? null : (
          <Busy />
        )
      ) : snapshot === null ? (
        <p>No supervisor data.</p>
      ) : (
        <>
          <dl className="tiles">
            <Tile label="Queue" value={snapshot.queued.length} />
            <Tile label="Active" value={snapshot.active.length} />
            <Tile label="Waiting" value={snapshot.waiting.length} />
            {snapshot.runnerCount !== undefined && <Tile label="Runners" value={snapshot.runnerCount} />}
            {snapshot.status !== undefined && <Tile label="Status" value={snapshot.status} />}
            {snapshot.throughput !== undefined && <Tile label="Throughput" value={snapshot.throughput} />}
          </dl>
          <section className="runs__section" aria-labelledby="supervisor-active">
            <h2 id="supervisor-active">Active Tasks</h2>
            <DataTable
              label="Active Tasks"
              rows={snapshot.active}
              columns={ACTIVE_COLUMNS}
              rowKey={(task, index) => (task.taskId ?? "") + "\u0000" + index}
            />
          </section>
          <section className="runs__section">
            <button
              type="button"
              className="button button--ghost"
              aria-expanded={waitingOpen}
              onClick={() => setWaitingOpen((open) => !open)}
            >
              Waiting Tasks ({snapshot.waiting.length})
            </button>
            {waitingOpen && (
              <VirtualTable
                className="data-table"
                label="Waiting Tasks"
                items={snapshot.waiting}
                rowHeight={30}
                rowKey={(task, index) => (task.taskId ?? "") + "\u0000" + index}
                head={
                  <tr>
                    <th>Task ID</th>
                    <th>Run ID</th>
                    <th>Depends On</th>
                  </tr>
                }
                render={(task) => <WaitingRow task={task} />}
              />
            )}
          </section>
        </>
      )}
      {utilization != null && (
        <section className="runs__section" aria-labelledby="supervisor-utilization">
          <h2 id="supervisor-utilization">Utilization</h2>
          <JsonView className="json-block" value={utilization} />
        </section>
      )}
    </div>
  );
}

// Memoised on its task: a refresh that brings the same waiting task leaves its cells alone.
const WaitingRow = memo(function WaitingRow({ task }: { task: WaitingTask }) {
  const depends = task.dependsOn.join(", ");
  return (
    <>
      <td>{task.taskId ?? "—"}</td>
      <td>{task.runId ?? "—"}</td>
      <td>{depends === "" ? "—" : depends}</td>
    </>
  );
});
