import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { fetchGpuLanes, releaseLease, servingKeys, type GpuLane } from "../../../api/serving";
import { Alert } from "../../../components/Alert";
import { formatMiB } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { SettingsSection } from "../SettingsSection";
import { holderLine, mib } from "./servingRules";
import { messageOf } from "../../../lib/readers";

const LANES_REFRESH_MS = 3000;

function laneTitle(lane: GpuLane): string {
  const bus = toText(lane.pciBusId);
  return (toText(lane.name) || lane.laneId) + " (" + lane.laneId + (bus !== "" ? ", " + bus : "") + ")";
}

/** Cards held by non-model jobs; absent until the lanes have answered with at least one card. */
export function GpuLeasesSection() {
  // Failed reads are ignored: the last good answer stays.
  const lanes = useQuery({ queryKey: servingKeys.lanes, queryFn: ({ signal }) => fetchGpuLanes(signal), refetchInterval: LANES_REFRESH_MS });
  const release = useMutation({ mutationFn: releaseLease });
  const [error, setError] = useState<string | null>(null);

  if (lanes.data === undefined || lanes.data.lanes.length === 0) return null;

  async function releaseOne(id: string) {
    setError(null);
    try {
      await release.mutateAsync(id);
    } catch (failure) {
      setError(messageOf(failure, "Could not release the lease."));
    }
    await lanes.refetch();
  }

  const { queued } = lanes.data;
  return (
    <SettingsSection title="GPU leases" description="Non-model jobs (music, voice, lip sync, renders) take a lease on one card for as long as they run.">
      {error !== null && <Alert tone="error">{error}</Alert>}
      <ul className="serving__list" aria-label="GPU lanes">
        {lanes.data.lanes.map((lane) => (
          <li key={lane.laneId} className="serving__lane" aria-label={laneTitle(lane)}>
            <p className="serving__lane-title">{laneTitle(lane)}</p>
            <p className="serving__muted">
              {mib(lane.headroomMiB) + " MiB headroom · " + mib(lane.leasedMiB) + " MiB leased · " + mib(lane.freeMiB) + " MiB free (reserve " + formatMiB(lane.reserveMiB) + ")"}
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
                      aria-label={"Release " + toText(holder.app) + " " + toText(holder.kind)}
                      disabled={release.isPending}
                      onClick={() => void releaseOne(holder.id)}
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
              <li key={toText(job.id) || String(index)}>
                {"#" +
                  ((typeof job.position === "number" ? job.position : index) + 1) +
                  " " +
                  toText(job.app) +
                  " · " +
                  toText(job.kind) +
                  " · " +
                  mib(job.minMiB) +
                  " MiB · " +
                  toText(job.priority)}
              </li>
            ))}
          </ul>
        </>
      )}
    </SettingsSection>
  );
}
