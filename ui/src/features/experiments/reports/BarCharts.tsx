// The bar and paired-bar charts: one line per row, drawn as a list that draws the rows in view.
import { useMemo, type ReactNode } from "react";
import { VirtualRows } from "../../../components/VirtualRows";
import { BLUE, GREEN, REPORT_PLAIN_ROWS } from "./chartStyle";
import { barPercents, rowText, valueText, type ChartRow } from "./reportRules";

/** One line per row: its label, its bars and its value, as a list that draws the rows in view. */
function BarRows({
  rows,
  texts,
  rowHeight,
  bars,
  value,
}: {
  rows: ChartRow[];
  texts: string[];
  rowHeight: number;
  bars: (i: number) => ReactNode;
  value: (row: ChartRow) => string;
}) {
  return (
    <VirtualRows
      count={rows.length}
      label={texts.join("; ")}
      className="reports__bars"
      rowClassName="reports__bar-row"
      rowHeight={rowHeight}
      fixedHeight
      plainUpTo={REPORT_PLAIN_ROWS}
      rowTitle={(i) => texts[i]!}
      render={(i) => (
        <>
          <span className="reports__bar-label">{rows[i]!.label}</span>
          {bars(i)}
          <span className="reports__bar-value">{value(rows[i]!)}</span>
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
  const texts = useMemo(() => rows.map((row) => rowText(row, false, true)), [rows]);
  return (
    <BarRows
      rows={rows}
      texts={texts}
      rowHeight={24}
      bars={(i) => (
        <span className="reports__bar-track">
          <span className="reports__bar" style={{ width: widths[i] + "%", background: BLUE }} />
        </span>
      )}
      value={(row) => valueText(row.primary, row.primaryMissing, row.primaryAbsent)}
    />
  );
}

export function PairedBars({ rows }: { rows: ChartRow[] }) {
  const texts = useMemo(() => rows.map((row) => rowText(row, true)), [rows]);
  return (
    <BarRows
      rows={rows}
      texts={texts}
      rowHeight={30}
      bars={(i) => {
        const [primary, secondary] = barPercents([rows[i]!.primary, rows[i]!.secondary]);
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
