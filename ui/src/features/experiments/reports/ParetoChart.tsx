// The pareto chart: its bars as one path, the labels that fit, the cumulative share line and
// one hover readout; with its table of rows where the report asks for one.
import { useMemo, useState, type PointerEvent } from "react";
import { VirtualTable } from "../../../components/VirtualRows";
import { fittingLabels } from "../../../lib/chartLabels";
import { BLUE, RED, REPORT_PLAIN_ROWS, labelWidth } from "./chartStyle";
import { barsPath, paretoIndexAt, paretoLayout, paretoRowText, shareText, valueText, type ChartRow } from "./reportRules";
import { present } from "../../../lib/present";

export function ParetoChart({ rows, withTable, caption }: { rows: ChartRow[]; withTable: boolean; caption: string | null }) {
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
          items={rows}
          head={
            <tr>
              <th>Failure category</th>
              <th>Count</th>
              <th>Cumulative share</th>
            </tr>
          }
          render={(row) => (
            <>
              <td>{row.label}</td>
              <td>{valueText(row.primary, row.primaryMissing)}</td>
              <td>{shareText(row.secondary, row.secondaryMissing)}</td>
            </>
          )}
        />
      ),
    [rows, withTable],
  );
  const marked = hover === null ? null : present(bars[hover], "bar " + hover);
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
