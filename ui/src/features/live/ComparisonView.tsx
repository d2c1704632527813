import type { HTMLAttributes } from "react";
import type { Comparison } from "../../api/live";
import { DataTable, type Column } from "../../components/DataTable";
import { VirtualTable } from "../../components/VirtualRows";

function sequenceTone(entry: { a?: string; b?: string; same?: boolean }): string {
  if (entry.same === true) return "same";
  const a = entry.a ?? "";
  const b = entry.b ?? "";
  if (a !== "" && b === "") return "only-a";
  if (b !== "" && a === "") return "only-b";
  return "differs";
}

type Measure = { label?: string; a?: string; b?: string; delta?: string };

const MEASURE_COLUMNS: Column<Measure>[] = [
  { header: "Measure", cell: (measure) => measure.label ?? "" },
  { header: "A", cell: (measure) => measure.a ?? "" },
  { header: "B", cell: (measure) => measure.b ?? "" },
  { header: "B − A", cell: (measure) => measure.delta ?? "" },
];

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
      <DataTable
        label="Measures"
        rows={[
          ...comparison.metrics,
          { label: "First edit at call", a: comparison.firstEditCall.a || "–", b: comparison.firstEditCall.b || "–", delta: "" },
        ]}
        columns={MEASURE_COLUMNS}
        rowKey={(_measure, index) => index}
      />
      <h3>Tool sequence (aligned)</h3>
      <VirtualTable
        className="data-table live-compare__sequence"
        label="Tool sequence"
        items={comparison.sequence}
        rowHeight={26}
        rowProps={(entry) => {
          const tone = sequenceTone(entry);
          return { className: "live-compare__" + tone, "data-tone": tone } as HTMLAttributes<HTMLTableRowElement>;
        }}
        render={(entry) => (
          <>
            <td className="mono">{dash(entry.a)}</td>
            <td className="mono">{dash(entry.b)}</td>
          </>
        )}
      />
      <h3>Telemetry that differs</h3>
      {comparison.telemetryDiff.length === 0 ? (
        <p className="live__empty">Nothing differs.</p>
      ) : (
        <VirtualTable
          className="data-table"
          label="Telemetry that differs"
          items={comparison.telemetryDiff}
          render={(entry) => (
            <>
              <td className="mono">{entry.key ?? ""}</td>
              <td>{dash(entry.a)}</td>
              <td>{dash(entry.b)}</td>
            </>
          )}
        />
      )}
    </div>
  );
}
