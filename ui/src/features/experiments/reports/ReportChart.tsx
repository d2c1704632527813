// The four chart kinds of an experiment report, in SVG and CSS bars. Each carries every number
// it shows as its text alternative, and stays cheap to draw with thousands of rows: long lists
// and tables draw only the rows in view, the grouped bars only the groups in view of their
// scroll box, and the pareto chart its bars as one path, the labels that fit and one hover
// readout.
import { BarChart, PairedBars } from "./BarCharts";
import { GroupedBars } from "./GroupedBars";
import { ParetoChart } from "./ParetoChart";
import type { ChartSpec } from "./reportRules";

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
