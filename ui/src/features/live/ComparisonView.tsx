import type { HTMLAttributes } from "react";
import type { Comparison } from "../../api/live";
import { VirtualTable } from "../../components/VirtualRows";

function sequenceTone(entry: { a?: string; b?: string; same?: boolean }): string {
  if (entry.same === true) return "same";
  const a = entry.a ?? "";
  const b = entry.b ?? "";
  if (a !== "" && b === "") return "only-a";
  if (b !== "" && a === "") return "only-b";
  return "differs";
}

export function ComparisonView({ comparison, onClose }: { comparison: Comparison; onClose: () => void }) {
  const dash = (value: string | undefined) => value || "—";
  return (
    <div className="live-compare" aria-label="Comparison">
      <div className="live-compare__head">
        <strong className="mono">A {comparison.a.id ?? ""}</strong> vs <strong className="mono">B {comparison.b.id ?? ""}</strong>
        <button type="button" className="button button--ghost" onClick={onClose}>
          Close comparison
        </button>
      </div>
      <table className="data-table" aria-label="Measures">
        <thead>
          <tr>
            <th>Measure</th>
            <th>A</th>
            <th>B</th>
            <th>B − A</th>
          </tr>
        </thead>
        <tbody>
          {comparison.metrics.map((metric, index) => (
            <tr key={index}>
              <td>{metric.label ?? ""}</td>
              <td>{metric.a ?? ""}</td>
              <td>{metric.b ?? ""}</td>
              <td>{metric.delta ?? ""}</td>
            </tr>
          ))}
          <tr>
            <td>First edit at call</td>
            <td>{comparison.firstEditCall.a || "–"}</td>
            <td>{comparison.firstEditCall.b || "–"}</td>
            <td />
          </tr>
        </tbody>
      </table>
      <h3>Tool sequence (aligned)</h3>
      <VirtualTable
        className="data-table live-compare__sequence"
        label="Tool sequence"
        count={comparison.sequence.length}
        rowHeight={26}
        rowProps={(index) => {
          const tone = sequenceTone(comparison.sequence[index]!);
          return { className: "live-compare__" + tone, "data-tone": tone } as HTMLAttributes<HTMLTableRowElement>;
        }}
        render={(index) => {
          const entry = comparison.sequence[index]!;
          return (
            <>
              <td className="mono">{dash(entry.a)}</td>
              <td className="mono">{dash(entry.b)}</td>
            </>
          );
        }}
      />
      <h3>Telemetry that differs</h3>
      {comparison.telemetryDiff.length === 0 ? (
        <p className="live__empty">Nothing differs.</p>
      ) : (
        <table className="data-table" aria-label="Telemetry that differs">
          <tbody>
            {comparison.telemetryDiff.map((entry, index) => (
              <tr key={index}>
                <td className="mono">{entry.key ?? ""}</td>
                <td>{dash(entry.a)}</td>
                <td>{dash(entry.b)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
