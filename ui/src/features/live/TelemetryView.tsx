// A trace's telemetry, the second of the two views of one reply.
import { useMemo, useState } from "react";
import type { JobTrace } from "../../api/live";
import { VirtualRows, VirtualTable } from "../../components/VirtualRows";
import { sparkline, telemetryKey } from "./liveRules";
import { localTime } from "../../lib/localFormat";

const MAX_CHANGES = 200;

function Spark({ name, points }: { name: string; points: JobTrace["series"][string] | undefined }) {
  const line = sparkline(points ?? []);
  if (line === null) return <span aria-label={name + " has no history"}>·</span>;
  return (
    <svg width={90} height={20} viewBox="0 0 90 20" role="img" aria-label={name + " over time, " + line.min + " to " + line.max}>
      <polyline points={line.points} fill="none" stroke="currentColor" strokeWidth={1.5} />
    </svg>
  );
}

export function TelemetryView({ trace, highlighted }: { trace: JobTrace | undefined; highlighted: ReadonlySet<string> }) {
  const [filter, setFilter] = useState("");
  const changes = useMemo(
    () =>
      [...(trace?.changes ?? [])]
        .sort((a, b) => (typeof b.t === "number" ? b.t : 0) - (typeof a.t === "number" ? a.t : 0))
        .slice(0, MAX_CHANGES),
    [trace],
  );
  if (trace === undefined) return <p className="live__empty">Pick a job to see its telemetry.</p>;
  const needle = filter.trim().toLowerCase();
  const rows = trace.telemetry.filter(
    (row) => needle === "" || (telemetryKey(row) + " " + (row.value ?? "")).toLowerCase().includes(needle),
  );
  return (
    <div className="live-telemetry">
      <input
        className="field__input"
        aria-label="Filter telemetry"
        placeholder="Filter telemetry…"
        value={filter}
        onChange={(event) => setFilter(event.target.value)}
      />
      <VirtualTable
        className="data-table"
        label="Telemetry"
        items={rows}
        head={
          <tr>
            <th>Key</th>
            <th>Value</th>
            <th>Over time</th>
          </tr>
        }
        rowKey={(row, index) => telemetryKey(row) + "\u0000" + index}
        rowProps={(row) => {
          const changed = highlighted.has(telemetryKey(row));
          const attributes = { className: changed ? "live__changed" : undefined, "data-changed": changed || undefined };
          return attributes;
        }}
        render={(row) => {
          const key = telemetryKey(row);
          return (
            <>
              <td className="mono">{(row.group === "job" ? "" : "telemetry.") + (row.key ?? "")}</td>
              <td className="mono">{row.value ?? ""}</td>
              <td>
                <Spark name={key} points={trace.series[key]} />
              </td>
            </>
          );
        }}
      />
      <h3>Changes over time</h3>
      {changes.length === 0 ? (
        <p className="live__empty">No changes recorded yet.</p>
      ) : (
        <VirtualRows
          items={changes}
          label="Changes over time"
          className="live-changes"
          rowHeight={22}
          render={(change) => {
            const from = change.from ?? "";
            return (
              <>
                <span className="mono">{typeof change.t === "number" ? localTime(new Date(change.t)) : ""}</span> {change.key ?? ""}{" "}
                {change.from !== undefined && change.from !== null && (
                  <>
                    <s>{from}</s>
                    {" → "}
                  </>
                )}
                <strong>{change.to ?? ""}</strong>
              </>
            );
          }}
        />
      )}
    </div>
  );
}
