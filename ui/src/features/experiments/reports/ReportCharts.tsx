// The four chart kinds of an experiment report, in SVG and CSS bars. Each carries the numbers
// it shows as its text alternative.
import { barPercents, groupedLayout, paretoLayout, shareText, valueText, type ChartRow, type ChartSpec } from "./reportRules";

const BLUE = "#3b82f6";
const GREEN = "#10b981";
const RED = "#ef4444";

function describe(rows: ChartRow[], withSecondary: boolean): string {
  return rows
    .map((row) => row.label + ": " + valueText(row.primary, row.primaryMissing) + (withSecondary ? " / " + valueText(row.secondary, row.secondaryMissing) : ""))
    .join("; ");
}

export function ReportChart({ chart }: { chart: ChartSpec }) {
  if (chart.kind === null || chart.rows.length === 0) return <p className="reports__muted">No rows for this chart.</p>;
  switch (chart.kind) {
    case "bar":
      return <BarChart rows={chart.rows} minimum={chart.builtIn ? 1 : 0} />;
    case "pareto":
      return <ParetoChart rows={chart.rows} withTable={!chart.builtIn} caption={chart.builtIn ? "Count bars · cumulative share line" : null} />;
    case "paired-bars":
      return <PairedBars rows={chart.rows} />;
    case "grouped-bars":
      return <GroupedBars rows={chart.rows} caption={chart.builtIn ? "Blue: compilation · Green: accuracy" : null} />;
  }
}

function BarChart({ rows, minimum }: { rows: ChartRow[]; minimum: number }) {
  const widths = barPercents(rows.map((row) => row.primary), minimum);
  return (
    <ul className="reports__bars" aria-label={describe(rows, false)}>
      {rows.map((row, i) => (
        <li key={i} className="reports__bar-row">
          <span className="reports__bar-label">{row.label}</span>
          <span className="reports__bar-track">
            <span className="reports__bar" style={{ width: widths[i] + "%", background: BLUE }} />
          </span>
          <span className="reports__bar-value">{valueText(row.primary, row.primaryMissing, row.primaryAbsent)}</span>
        </li>
      ))}
    </ul>
  );
}

function ParetoChart({ rows, withTable, caption }: { rows: ChartRow[]; withTable: boolean; caption: string | null }) {
  const bars = paretoLayout(rows);
  return (
    <div>
      <svg className="reports__svg" viewBox="0 0 640 230" width={640} height={230} role="img" aria-label={describe(rows, true)}>
        {caption !== null && (
          <text x={8} y={14} className="reports__svg-caption">
            {caption}
          </text>
        )}
        {bars.map((bar, i) => (
          <g key={i}>
            <rect x={bar.x} y={180 - bar.height} width={bar.width} height={bar.height} fill={RED} />
            <text x={bar.x} y={202} className="reports__svg-label">
              {bar.label}
            </text>
          </g>
        ))}
        <polyline fill="none" stroke={BLUE} strokeWidth={3} points={bars.map((bar) => `${bar.pointX},${bar.pointY}`).join(" ")} />
      </svg>
      {withTable && (
        <table className="reports__table">
          <thead>
            <tr>
              <th>Failure category</th>
              <th>Count</th>
              <th>Cumulative share</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row, i) => (
              <tr key={i}>
                <td>{row.label}</td>
                <td>{valueText(row.primary, row.primaryMissing)}</td>
                <td>{shareText(row.secondary, row.secondaryMissing)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function PairedBars({ rows }: { rows: ChartRow[] }) {
  return (
    <ul className="reports__bars" aria-label={describe(rows, true)}>
      {rows.map((row, i) => {
        const [primary, secondary] = barPercents([row.primary, row.secondary]);
        return (
          <li key={i} className="reports__bar-row">
            <span className="reports__bar-label">{row.label}</span>
            <span className="reports__bar-pair">
              <span className="reports__bar-track">
                <span className="reports__bar" style={{ width: primary + "%", background: BLUE }} />
              </span>
              <span className="reports__bar-track">
                <span className="reports__bar" style={{ width: secondary + "%", background: GREEN }} />
              </span>
            </span>
            <span className="reports__bar-value">
              {valueText(row.primary, row.primaryMissing)} / {valueText(row.secondary, row.secondaryMissing)}
            </span>
          </li>
        );
      })}
    </ul>
  );
}

function GroupedBars({ rows, caption }: { rows: ChartRow[]; caption: string | null }) {
  const { width, bars } = groupedLayout(rows);
  return (
    <div className="reports__scroll">
      {caption !== null && <p className="reports__muted">{caption}</p>}
      <svg className="reports__svg" viewBox={`0 0 ${width} 220`} width={width} height={220} role="img" aria-label={describe(rows, true)}>
        {bars.map((bar, i) => (
          <g key={i}>
            <rect x={bar.x} y={175 - bar.primaryHeight} width={25} height={bar.primaryHeight} fill={BLUE} />
            <rect x={bar.x + 28} y={175 - bar.secondaryHeight} width={25} height={bar.secondaryHeight} fill={GREEN} />
            <text x={bar.x} y={198} className="reports__svg-label">
              {bar.label}
            </text>
          </g>
        ))}
      </svg>
    </div>
  );
}
