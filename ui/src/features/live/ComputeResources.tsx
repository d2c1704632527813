import type { LiveSnapshot } from "../../api/live";
import { workerCards } from "./liveRules";

const gigabytes = (mb: number) => (mb / 1024).toFixed(1);

export function ComputeResources({ snapshot }: { snapshot: LiveSnapshot | undefined }) {
  const gpus = snapshot?.gpuDevices ?? [];
  const lanes = snapshot?.lanes ?? [];
  const laneJobs = snapshot?.laneJobs ?? [];
  const workers = workerCards(snapshot?.workers ?? [], snapshot?.nodes ?? []);
  return (
    <section className="live__section" aria-labelledby="live-compute">
      <h2 id="live-compute">Compute resources</h2>
      <p className="live__note">GPU reservations and worker inventory</p>
      <div className="live__grid">
        {gpus.map((gpu, index) => {
          const used = gpu.usedVramMb ?? null;
          const total = gpu.vramMb ?? null;
          const utilization = gpu.utilizationPercent ?? null;
          return (
            <article key={"gpu" + index} className="live-resource" aria-label={"Detected GPU " + (gpu.inventoryIndex ?? "")}>
              <strong>
                Detected GPU {gpu.inventoryIndex ?? ""} · {gpu.name || "NVIDIA GPU"}
              </strong>
              <div className="mono">{gpu.physicalDeviceId || "physical ID unavailable"}</div>
              <div>
                VRAM: {used !== null ? gigabytes(used) + " GB used" : "usage unavailable"} / {total !== null ? gigabytes(total) : "–"} GB
              </div>
              <div>GPU utilization: {utilization !== null ? utilization + "%" : "unavailable"}</div>
              {utilization !== null && (
                <div
                  className="live__bar-track"
                  role="meter"
                  aria-label="GPU utilization"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={utilization}
                >
                  <div className="live__bar-fill" style={{ width: Math.min(100, Math.max(0, utilization)) + "%" }} />
                </div>
              )}
            </article>
          );
        })}
        {lanes.map((lane, index) => {
          const laneId = lane.laneId ?? "";
          const jobs = laneJobs.filter((job) => (job.laneId ?? "") === laneId);
          const active = jobs.filter((job) => job.status === "running").length;
          const lease = lane.activeJobId ?? "";
          return (
            <article key={"lane" + laneId + index} className="live-resource" aria-label={"Provider lane " + laneId}>
              <strong>Provider lane</strong> <span className="mono">{laneId}</span>
              <div>Last model: {lane.residentModel || "none recorded"}</div>
              <div>
                {lane.queuedJobs ?? "0"} queued · {active} active provider jobs
              </div>
              {jobs.slice(0, 3).map((job, jobIndex) => (
                <div key={jobIndex} className="live__note">
                  {job.status ?? ""} · {job.app || job.provider || ""} · {job.model ?? ""}
                </div>
              ))}
              {lease !== "" && <div className="mono">Lease {lease.slice(-8)}</div>}
            </article>
          );
        })}
        {workers.map((worker, index) => (
          <article key={worker.id + index} className="live-resource" aria-label={"Worker " + worker.label}>
            <strong>{worker.label}</strong>
            <div className={worker.stale ? "live__tone--bad" : "live__note"}>{worker.stale ? "disabled or stale" : worker.source}</div>
            <div className="mono">{worker.host}</div>
            {worker.gpus.length === 0 ? (
              <div className="live__note">No GPU inventory advertised yet</div>
            ) : (
              worker.gpus.map((line, lineIndex) => <div key={lineIndex}>{line}</div>)
            )}
          </article>
        ))}
      </div>
      {workers.length === 0 && (
        <p className="live__empty">
          No LAN workers registered. Add machines under Health → Worker Mesh Nodes; per-GPU capability hints will appear here.
        </p>
      )}
    </section>
  );
}
