// The four chart kinds of an experiment report, in SVG and CSS bars. Each carries every number
// it shows as its text alternative, and stays cheap to draw with thousands of rows: long lists
// and tables draw only the rows in view, the grouped bars only the groups in view of their
// scroll box, and the pareto chart its bars as one path, the labels that fit and one hover
// readout.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, useState, type PointerEvent, type ReactNode } from "react";
import { VirtualRows, VirtualTable } from "../../../components/VirtualRows";

// A report's rows are a few cells each, so a whole report of up to 200 rows stays plain.
const REPORT_PLAIN_ROWS = 200;
import { fitText, fittingLabels, textWidth } from "../../../lib/chartLabels";
import {
  barPercents,
  barsPath,
  groupedLayout,
  paretoIndexAt,
  paretoLayout,
  paretoRowText,
  rowText,
  shareText,
  valueText,
  type ChartRow,
  type ChartSpec,
} from "./reportRules";

const BLUE = "#3b82f6";
const GREEN = "#10b981";
const RED = "#ef4444";
/** The font size of `.reports__svg-label`, which labels are measured in. */
const LABEL_SIZE = 11;
const labelWidth = (text: string) => textWidth(text, LABEL_SIZE);

export function ReportChart({ chart }: { chart: ChartSpec }) {
  if (chart.kind === null || chart.rows.length === 0) return <p className="reports__muted">No rows for this chart.</p>;
  switch (chart.kind) {
    case "bar":
      return <BarChart rows={chart.rows} minimum={chart.builtIn ? 1 : 0} />;
    case "pareto":
      return (
        <ParetoChart rows={chart.rows} withTable={!chart.builtIn} caption={chart.builtIn ? "Count bars · cumulative share line" : null} />
      );
    case "paired-bars":
      return <PairedBars rows={chart.rows} />;
    case "grouped-bars":
      return <GroupedBars rows={chart.rows} caption={chart.builtIn ? "Blue: compilation · Green: accuracy" : null} />;
  }
}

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

function BarChart({ rows, minimum }: { rows: ChartRow[]; minimum: number }) {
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

function ParetoChart({ rows, withTable, caption }: { rows: ChartRow[]; withTable: boolean; caption: string | null }) {
  const bars = useMemo(() => paretoLayout(rows), [rows]);
  const texts = useMemo(() => rows.map(paretoRowText), [rows]);
  const [hover, setHover] = useState<number | null>(null);
  // Everything but the hover mark and readout is kept from draw to draw: moving the pointer
  // draws only those two.
  const chart = useMemo(() => {
    const point = (event: PointerEvent<SVGSVGElement>) => {
      const box = event.currentTarget.getBoundingClientRect();
      const scale = box.width > 0 ? 640 / box.width : 1;
      setHover(paretoIndexAt((event.clientX - box.left) * scale, bars.length));
    };
    const labels = fittingLabels(
      bars.map((bar) => ({ x: bar.x, text: bar.label })),
      labelWidth,
      640,
    );
    return (
      <svg
        className="reports__svg"
        viewBox="0 0 640 230"
        width={640}
        height={230}
        role="img"
        aria-label={texts.join("; ")}
        onPointerMove={point}
        onPointerLeave={() => setHover(null)}
      >
        {caption !== null && (
          <text x={8} y={14} className="reports__svg-caption">
            {caption}
          </text>
        )}
        <path d={barsPath(bars, 180)} fill={RED} />
        {labels.map((label) => (
          <text key={label.index} x={label.x} y={202} className="reports__svg-label">
            {label.text}
          </text>
        ))}
        <polyline fill="none" stroke={BLUE} strokeWidth={3} points={bars.map((bar) => `${bar.pointX},${bar.pointY}`).join(" ")} />
      </svg>
    );
  }, [bars, texts, caption]);
  const table = useMemo(
    () =>
      withTable && (
        <VirtualTable
          className="reports__table"
          plainUpTo={REPORT_PLAIN_ROWS}
          count={rows.length}
          head={
            <tr>
              <th>Failure category</th>
              <th>Count</th>
              <th>Cumulative share</th>
            </tr>
          }
          render={(i) => {
            const row = rows[i]!;
            return (
              <>
                <td>{row.label}</td>
                <td>{valueText(row.primary, row.primaryMissing)}</td>
                <td>{shareText(row.secondary, row.secondaryMissing)}</td>
              </>
            );
          }}
        />
      ),
    [rows, withTable],
  );
  const marked = hover === null ? null : bars[hover]!;
  return (
    <div>
      <div className="reports__pareto">
        {chart}
        {/* The hovered bar's mark over the chart, on a layer of its own where the engine composites. */}
        <svg className="reports__pareto-mark" viewBox="0 0 640 230" aria-hidden="true">
          {marked !== null && (
            <>
              <rect
                x={marked.x}
                y={180 - marked.height}
                width={marked.width}
                height={marked.height}
                fill="none"
                stroke="currentColor"
                strokeWidth={1.5}
              />
              <circle cx={marked.pointX} cy={marked.pointY} r={4} fill={BLUE} stroke="currentColor" />
            </>
          )}
        </svg>
      </div>
      <p className="reports__readout">{hover === null ? "" : texts[hover]}</p>
      {table}
    </div>
  );
}

function PairedBars({ rows }: { rows: ChartRow[] }) {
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

/** A group's label has the 90 between two groups, less a gap. */
const GROUP_LABEL_ROOM = 84;

function GroupedBars({ rows, caption }: { rows: ChartRow[]; caption: string | null }) {
  const layout = useMemo(() => groupedLayout(rows), [rows]);
  const texts = useMemo(() => rows.map((row) => rowText(row, true)), [rows]);
  const alternative = useMemo(() => texts.join("; "), [texts]);
  const scroller = useRef<HTMLDivElement>(null);
  const groups = useVirtualizer({
    horizontal: true,
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 90,
    paddingStart: 50,
    overscan: 4,
    initialRect: { width: 640, height: 220 },
  });
  return (
    <div>
      {caption !== null && <p className="reports__muted">{caption}</p>}
      <div ref={scroller} className="reports__scroll">
        <svg
          className="reports__svg"
          viewBox={`0 0 ${layout.width} 220`}
          width={layout.width}
          height={220}
          role="img"
          aria-label={alternative}
        >
          {groups.getVirtualItems().map(({ index }) => {
            const bar = layout.bars[index]!;
            return (
              <g key={index}>
                <title>{texts[index]}</title>
                <rect x={bar.x} y={175 - bar.primaryHeight} width={25} height={bar.primaryHeight} fill={BLUE} />
                <rect x={bar.x + 28} y={175 - bar.secondaryHeight} width={25} height={bar.secondaryHeight} fill={GREEN} />
                <text x={bar.x} y={198} className="reports__svg-label">
                  {fitText(bar.label, GROUP_LABEL_ROOM, labelWidth)}
                </text>
              </g>
            );
          })}
        </svg>
      </div>
    </div>
  );
}
