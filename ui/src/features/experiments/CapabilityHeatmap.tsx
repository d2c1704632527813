// The capability map's heatmap: a row a model, a column a task family, each measured cell
// coloured by its pass rate and shaded by its sample count; the hovered or focused cell is read
// out below.
import { useMemo, useState } from "react";
import { VirtualTable } from "../../components/VirtualRows";
import { formatDuration, formatPercent, shortModelName } from "../../lib/format";
import { heatCellColors, passRateColor } from "../../lib/passRate";
import { cellSummary, type Cell, type Family } from "./experimentRules";

const LEGEND_STOPS = [0, 0.25, 0.5, 0.7, 0.9, 1];

export function CapabilityHeatmap({ cells, families, models }: { cells: Cell[]; families: Family[]; models: string[] }) {
  const [hovered, setHovered] = useState<Cell | null>(null);
  const byPlace = useMemo(() => {
    const places = new Map<string, Cell>();
    for (const cell of cells) places.set(cell.model + "\u0000" + cell.family.key, cell);
    return places;
  }, [cells]);
  return (
    <section className="experiments__panel" aria-labelledby="heatmap-title">
      <h2 id="heatmap-title" className="experiments__section-title">
        Pass-rate heatmap
      </h2>
      <div className="experiments__scroll">
        <VirtualTable
          className="experiments__heatmap"
          label="Pass-rate heatmap"
          head={
            <tr>
              <th scope="col" className="experiments__heat-model">
                <span className="experiments__sr-only">Model</span>
              </th>
              {families.map((family) => (
                <th key={family.key} scope="col" className="experiments__heat-head">
                  <span>{family.domain}</span>
                  <span>{family.contextDepth}</span>
                  <span>{family.vramTier}</span>
                </th>
              ))}
            </tr>
          }
          items={models}
          rowKey={(model) => model}
          rowHeight={32}
          render={(model) => (
            <>
              <th scope="row" className="experiments__heat-model" title={model}>
                {shortModelName(model)}
              </th>
              {families.map((family) => {
                const cell = byPlace.get(model + "\u0000" + family.key);
                if (cell === undefined) {
                  const empty = heatCellColors(null, null);
                  return (
                    <td key={family.key} className="experiments__heat-cell" style={{ background: empty.background, color: empty.color }}>
                      —
                    </td>
                  );
                }
                const colors = heatCellColors(cell.passRate, cell.n);
                return (
                  <td
                    key={family.key}
                    className="experiments__heat-cell"
                    style={{ background: colors.background, color: colors.color }}
                    tabIndex={0}
                    onMouseEnter={() => setHovered(cell)}
                    onFocus={() => setHovered(cell)}
                    onMouseLeave={() => setHovered((current) => (current === cell ? null : current))}
                  >
                    <span className="experiments__heat-rate">{formatPercent(cell.passRate)}</span>
                    <span className="experiments__heat-n" style={{ color: colors.secondary }}>
                      n={cell.n}
                    </span>
                  </td>
                );
              })}
            </>
          )}
        />
      </div>
      <p className="experiments__hover" aria-live="polite">
        {hovered === null ? "\u00a0" : cellSummary(hovered, formatDuration(hovered.avgDurationMs))}
      </p>
      <div className="experiments__legend" aria-label="Pass-rate scale">
        <span>0%</span>
        {LEGEND_STOPS.map((stop) => (
          <span key={stop} className="experiments__swatch" style={{ background: passRateColor(stop) }} aria-hidden="true" />
        ))}
        <span>100%</span>
      </div>
    </section>
  );
}
