import { useMutation, useQuery } from "@tanstack/react-query";
import { jobsQueries, pruneDelegationWorkspaces, type RezWorkspaceList, type WorkspaceSlot } from "../../api/jobs";
import { Alert } from "../../components/Alert";
import { VirtualTable } from "../../components/VirtualRows";
import { messageOf } from "../../lib/readers";
import { orText } from "./jobText";
import { counted, megabytes, pruneCounts } from "./jobRules";

// The slots table has no headings (each row reads name, path, size).
function SlotsTable({ slots }: { slots: WorkspaceSlot[] }) {
  return (
    <VirtualTable
      className="data-table"
      label="Workspace slots"
      items={slots}
      render={(slot) => (
        <>
          <td>{slot.name ?? ""}</td>
          <td className="mono">{slot.path ?? ""}</td>
          <td>{megabytes(slot.sizeBytes)}</td>
        </>
      )}
    />
  );
}

export function DelegationSection() {
  const query = useQuery(jobsQueries.delegation);
  const prune = useMutation({
    mutationFn: pruneDelegationWorkspaces,
    onSuccess: () => query.refetch(),
  });
  const workspaces = query.data;
  const counts = workspaces !== undefined ? pruneCounts(workspaces) : { finished: 0, stale: 0 };
  return (
    <section className="jobs__section" aria-labelledby="jobs-delegation">
      <h2 id="jobs-delegation">Delegation workspaces</h2>
      {query.isError && <Alert tone="error">{messageOf(query.error, "Could not load delegation workspaces.")}</Alert>}
      {prune.isError && <Alert tone="error">{messageOf(prune.error, "Could not prune finished folders.")}</Alert>}
      {workspaces !== undefined && (
        <>
          <p className="mono">{workspaces.root ?? ""}</p>
          {workspaces.slots.length > 0 && <SlotsTable slots={workspaces.slots} />}
          <p>
            {counted(counts.finished, "finished folder", "finished folders")} · {counted(counts.stale, "stale entry", "stale entries")}
          </p>
          {workspaces.rezWorkspaceLists.map((lane, index) => (
            <LaneEntry key={(lane.lane ?? "") + "\u0000" + index} lane={lane} />
          ))}
        </>
      )}
      <button
        type="button"
        className="button"
        disabled={prune.isPending || (counts.finished === 0 && counts.stale === 0)}
        onClick={() => prune.mutate()}
      >
        Clean up unused workspaces
      </button>
    </section>
  );
}

function LaneEntry({ lane }: { lane: RezWorkspaceList }) {
  const name = lane.lane ?? "";
  const failed = lane.failed.length;
  return (
    <div className="jobs__lane">
      <strong>{name}</strong> {counted(lane.total ?? 0, "entry", "entries")}
      {lane.reachable === true ? (
        <>
          <ul>
            {lane.stale.map((entry, i) => (
              <li key={i}>
                {orText(entry.title, entry.id ?? "")} <span className="mono">{entry.path ?? ""}</span>
              </li>
            ))}
          </ul>
          {failed > 0 && <p>{failed === 1 ? "1 entry failed to remove" : failed + " entries failed to remove"}</p>}
        </>
      ) : (
        <p>{name} REZ not reachable</p>
      )}
    </div>
  );
}
