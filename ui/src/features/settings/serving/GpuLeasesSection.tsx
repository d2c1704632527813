import { useMutation, useQuery } from "@tanstack/react-query";
import { releaseLease, servingQueries, type GpuLane } from "../../../api/serving";
import { Alert } from "../../../components/Alert";
import { formatMiB } from "../../../lib/format";
import { SettingsSection } from "../SettingsSection";
import { holderLine, mib } from "./servingRules";
import { messageOf } from "../../../lib/readers";

const LANES_REFRESH_MS = 3000;

function laneTitle(lane: GpuLane): string {
  const bus = lane.pciBusId ?? "";
  return (lane.name || lane.laneId) + " (" + lane.laneId + (bus !== "" ? ", " + bus : "") + ")";
}

/** Cards held by non-model jobs; absent until the lanes have answered with at least one card. */
export function GpuLeasesSection() {
  // Failed reads are ignored: the last good answer stays.
  const lanes = useQuery({ ...servingQueries.lanes, refetchInterval: LANES_REFRESH_MS });
  const release = useMutation({ mutationFn: releaseLease, onSettled: () => lanes.refetch() });

  if (lanes.data === undefined || lanes.data.lanes.length === 0) return null;

  const { queued } = lanes.data;
  return (
    <SettingsSection
      title="GPU leases"
      description="Non-model jobs (music, voice, lip sync, renders) take a lease on one card for as long as they run."
    >
      {release.isError && <Alert tone="error">{messageOf(release.error, "Could not release the lease.")}</Alert>}
      <ul className="serving__list" aria-label="GPU lanes">
        {lanes.data.lanes.map((lane) => (
          <li key={lane.laneId} className="serving__lane" aria-label={laneTitle(lane)}>
            <p className="serving__lane-title">{laneTitle(lane)}</p>
            <p className="serving__muted">
              {mib(lane.headroomMiB) +
                " MiB headroom · " +
                mib(lane.leasedMiB) +
                " MiB leased · " +
                mib(lane.freeMiB) +
                " MiB free (reserve " +
                formatMiB(lane.reserveMiB) +
                ")"}
            </p>
            {lane.holders.length === 0 ? (
              <p className="serving__muted">No lease held.</p>
            ) : (
              <ul className="serving__list">
                {lane.holders.map((holder) => (
                  <li key={holder.id}>
                    <span>{holderLine(holder)}</span>
                    <button
                      type="button"
                      className="button button--ghost"
                      aria-label={"Release " + (holder.app ?? "") + " " + (holder.kind ?? "")}
                      disabled={release.isPending}
                      onClick={() => release.mutate(holder.id)}
                    >
                      Release
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </li>
        ))}
      </ul>
      {queued.length > 0 && (
        <>
          <h3 className="serving__heading">Waiting for a card</h3>
          <ul className="serving__list" aria-label="Waiting for a card">
            {queued.map((job, index) => (
              <li key={job.id || String(index)}>
                {"#" +
                  ((job.position ?? index) + 1) +
                  " " +
                  (job.app ?? "") +
                  " · " +
                  (job.kind ?? "") +
                  " · " +
                  mib(job.minMiB) +
                  " MiB · " +
                  (job.priority ?? "")}
              </li>
            ))}
          </ul>
        </>
      )}
    </SettingsSection>
  );
}
