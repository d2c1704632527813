import { useQuery } from "@tanstack/react-query";
import { METRICS_REFRESH_MS, systemKeys, systemQueries, type Metrics } from "../../api/system";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { formatAverageDuration, formatCount, formatSuccessRate } from "./systemRules";
import { messageOf } from "../../lib/readers";
import { PageHead } from "./PageHead";

const TILES: [label: string, show: (metrics: Metrics) => string][] = [
  ["Total Runs", (m) => formatCount(m.totalRuns)],
  ["Completed", (m) => formatCount(m.completedRuns)],
  ["Failed", (m) => formatCount(m.failedRuns)],
  ["Running", (m) => formatCount(m.runningRuns)],
  ["Queued", (m) => formatCount(m.queuedRuns)],
  ["Success Rate", (m) => formatSuccessRate(m.successRate)],
  ["Avg Duration", (m) => formatAverageDuration(m.avgDurationMs)],
  ["Input Tokens", (m) => formatCount(m.totalInputTokens)],
  ["Output Tokens", (m) => formatCount(m.totalOutputTokens)],
];

export function MetricsPage() {
  const query = useQuery({ ...systemQueries.metrics, refetchInterval: METRICS_REFRESH_MS });
  const metrics = query.data;
  return (
    <section className="page system">
      <PageHead title="Metrics" queryKey={systemKeys.metrics} />
      {query.error && <Alert tone="error">{messageOf(query.error, "Failed to load metrics")}</Alert>}
      {query.isPending && <Busy />}
      {metrics === null && <p className="system__note">No metrics available.</p>}
      {metrics && (
        <dl className="system__metrics">
          {TILES.map(([label, show]) => (
            <div key={label} className="tile">
              <dt className="tile__title">{label}</dt>
              <dd className="tile__value">{show(metrics)}</dd>
            </div>
          ))}
        </dl>
      )}
    </section>
  );
}
