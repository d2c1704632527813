// The bar and paired-bar charts: one line per row, drawn as a list that draws the rows in view.
import { useMemo, type ReactNode } from "react";
import { VirtualRows } from "../../../components/VirtualRows";
import { BLUE, GREEN, REPORT_PLAIN_ROWS } from "./chartStyle";
import { barPercents, rowText, valueText, type ChartRow } from "./reportRules";

type BarLine = { row: ChartRow; text: string };

/** One line per row: its label, its bars and its value, as a list that draws the rows in view. */
function BarRows({
  lines,
  rowHeight,
  bars,
  value,
}: {
  /** Each row with its text, which is also the list's text alternative. */
  lines: readonly BarLine[];
  rowHeight: number;
  bars: (row: ChartRow, i: number) => ReactNode;
  value: (row: ChartRow) => string;
}) {
  return (
    <VirtualRows
      items={lines}
      label={lines.map((line) => line.text).join("; ")}
      className="reports__bars"
      rowClassName="reports__bar-row"
      rowHeight={rowHeight}
      fixedHeight
      plainUpTo={REPORT_PLAIN_ROWS}
      rowTitle={(line) => line.text}
      render={(line, i) => (
        <>
          <span className="reports__bar-label">{line.row.label}</span>
          {bars(line.row, i)}
          <span className="reports__bar-value">{value(line.row)}</span>
        </>
      )}
    />
  );
}

export function BarChart({ rows, minimum }: { rows: ChartRow[]; minimum: number }) {
  const widths = useMemo(
    () =>
      barPercents(
        rows.map((row) => row.primary),
        minimum,
      ),
    [rows, minimum],
  );
  const lines = useMemo(() => rows.map((row) => ({ row, text: rowText(row, false, true) })), [rows]);
  return (
    <BarRows
      lines={lines}
      rowHeight={24}
      bars={(_row, i) => (
        <span className="reports__bar-track">
          <span className="reports__bar" style={{ width: widths[i] + "%", background: BLUE }} />
        </span>
      )}
      value={(row) => valueText(row.primary, row.primaryMissing, row.primaryAbsent)}
    />
  );
}

export function PairedBars({ rows }: { rows: ChartRow[] }) {
  const lines = useMemo(() => rows.map((row) => ({ row, text: rowText(row, true) })), [rows]);
  return (
    <BarRows
      lines={lines}
      rowHeight={30}
      bars={(row) => {
        const [primary, secondary] = barPercents([row.primary, row.secondary]);
        return (
          <span className="reports__bar-pair">
            <span className="reports__bar-track">
              <span className="reports__bar" style={{ width: primary + "%", background: BLUE }} />
            </span>
            <span className="reports__bar-track">
              <span className="reports__bar" style={{ width: secondary + "%", background: GREEN }} />
            </span>
          </span>
        );
      }}
      value={(row) => `${valueText(row.primary, row.primaryMissing)} / ${valueText(row.secondary, row.secondaryMissing)}`}
    />
  );
}
