import { useQuery } from "@tanstack/react-query";
import { Crown, Map as MapIcon } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { experimentsKeys, fetchCapabilityMap } from "../../api/experiments";
import { Busy } from "../../components/Busy";
import { Tabs } from "../../components/Tabs";
import { VirtualTable } from "../../components/VirtualRows";
import { formatDuration, formatPercent, shortModelName } from "../../lib/format";
import { heatCellColors, passRateColor } from "../../lib/passRate";
import { CoverageView } from "./CoverageView";
import {
  capabilityAxes,
  cellSummary,
  clearingFloor,
  FLOOR,
  readCells,
  SCATTER,
  scatterPoints,
  scatterY,
  type Cell,
  type Family,
} from "./experimentRules";
import { LeaderboardView } from "./LeaderboardView";
import { Collapsible, ErrorBox, PageHeader, RefreshButton, Tile } from "./parts";
import { messageOf } from "../../lib/readers";

/** The capability map; "/coverage" and "/leaderboard" open it with that section expanded. */
export function CapabilityMapPage({ pathname }: { pathname: string }) {
  const map = useQuery({ queryKey: experimentsKeys.capabilityMap, queryFn: ({ signal }) => fetchCapabilityMap(signal) });
  const cells = useMemo(() => readCells(map.data?.cells ?? []), [map.data]);
  const { families, models } = useMemo(() => capabilityAxes(cells), [cells]);

  return (
    <div className="page experiments">
      <PageHeader title="Capability Map" icon={MapIcon} subtitle="model × task-family × VRAM tier — the measured data that drives routing">
        <RefreshButton onClick={() => void map.refetch()} />
      </PageHeader>
      <ErrorBox messages={[map.isError ? messageOf(map.error, "Failed to load the capability map") : null]} />
      {map.data === undefined ? (
        map.isError ? null : (
          <Busy />
        )
      ) : cells.length === 0 ? (
        <p className="experiments__empty-line">No measured cells yet. Seed with corvane eval or corvane intake --run.</p>
      ) : (
        <>
          <div className="experiments__tiles">
            <Tile label="Models measured" value={models.length} />
            <Tile label="Task families" value={families.length} note={"local tier " + (map.data.localTier ?? "—")} />
            <Tile label="Measured cells" value={cells.length} note={`${clearingFloor(cells)} clear the floor`} />
            <Tile label="Benchmark runs" value={map.data.runCount ?? "—"} />
          </div>
          <Heatmap cells={cells} families={families} models={models} />
          <ScatterSection cells={cells} families={families} />
        </>
      )}
      <Collapsible
        title="Coverage and sample quality"
        hint="minimum sample SLO · gaps · unmeasured models"
        initiallyOpen={pathname === "/coverage"}
      >
        <CoverageView />
      </Collapsible>
      <Collapsible
        title="Ranked model results"
        hint="cheapest-sufficient · pass rate · latency"
        initiallyOpen={pathname === "/leaderboard"}
      >
        <LeaderboardView />
      </Collapsible>
    </div>
  );
}

const LEGEND_STOPS = [0, 0.25, 0.5, 0.7, 0.9, 1];

function Heatmap({ cells, families, models }: { cells: Cell[]; families: Family[]; models: string[] }) {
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
          count={models.length}
          rowKey={(index) => models[index]!}
          rowHeight={32}
          render={(index) => {
            const model = models[index]!;
            return (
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
            );
          }}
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

/** Labels near the box's edges grow inwards, so a name is never cut off. */
function labelAnchor(x: number): "start" | "middle" | "end" {
  if (x > SCATTER.width - SCATTER.right - 70) return "end";
  if (x < SCATTER.left + 70) return "start";
  return "middle";
}

/** A family's chip, with its VRAM tier only where another family shares its domain and depth. */
function familyChip(family: Family, families: Family[]): string {
  const chip = `${family.domain}·${family.contextDepth}`;
  const shared = families.some((other) => other !== family && other.domain === family.domain && other.contextDepth === family.contextDepth);
  return shared ? `${chip} · ${family.vramTier}` : chip;
}

function ScatterSection({ cells, families }: { cells: Cell[]; families: Family[] }) {
  const [chosen, setChosen] = useState(families[0]!.key);
  // A refresh that no longer holds the chosen family falls back to the first.
  useEffect(() => {
    if (!families.some((family) => family.key === chosen)) setChosen(families[0]!.key);
  }, [families, chosen]);
  const family = families.find((candidate) => candidate.key === chosen) ?? families[0]!;
  const points = scatterPoints(cells.filter((cell) => cell.family.key === family.key));
  return (
    <section className="experiments__panel" aria-labelledby="scatter-title">
      <h2 id="scatter-title" className="experiments__section-title">
        Cheapest-sufficient — latency vs accuracy
      </h2>
      <Tabs
        label="Task family"
        value={family.key}
        onChange={setChosen}
        options={families.map((entry) => ({ value: entry.key, label: familyChip(entry, families) }))}
      />
      {points.length === 0 ? (
        <p className="experiments__empty-line">No latency data for this family.</p>
      ) : (
        <figure className="experiments__figure">
          <svg
            className="experiments__scatter"
            viewBox={`0 0 ${SCATTER.width} ${SCATTER.height}`}
            width={SCATTER.width}
            height={SCATTER.height}
            role="img"
            aria-label={"Latency against pass rate for " + familyChip(family, families)}
          >
            {[0, 0.25, 0.5, 0.75, 1].map((rate) => (
              <g key={rate}>
                <line
                  x1={SCATTER.left}
                  x2={SCATTER.width - SCATTER.right}
                  y1={scatterY(rate)}
                  y2={scatterY(rate)}
                  className="experiments__guide"
                />
                <text x={SCATTER.left - 6} y={scatterY(rate) + 4} textAnchor="end" className="experiments__axis-label">
                  {rate * 100}%
                </text>
              </g>
            ))}
            <line
              x1={SCATTER.left}
              x2={SCATTER.width - SCATTER.right}
              y1={scatterY(FLOOR)}
              y2={scatterY(FLOOR)}
              stroke="#f59e0b"
              strokeDasharray="6 4"
            />
            <text
              x={SCATTER.width - SCATTER.right}
              y={scatterY(FLOOR) + 14}
              textAnchor="end"
              fill="#f59e0b"
              className="experiments__axis-label"
            >
              floor 70%
            </text>
            <text x={SCATTER.width - SCATTER.right} y={SCATTER.height - 12} textAnchor="end" className="experiments__axis-label">
              avg latency (√ scale) →
            </text>
            {points.map((point, index) => (
              <g key={index} data-crowned={point.crowned || undefined}>
                {point.crowned && <circle cx={point.x} cy={point.y} r={point.r + 5} fill="none" stroke={point.color} strokeWidth={2} />}
                <circle cx={point.x} cy={point.y} r={point.r} fill={point.color} fillOpacity={0.85} />
                <text
                  x={point.x}
                  y={point.y - point.r - (point.crowned ? 9 : 4)}
                  textAnchor={labelAnchor(point.x)}
                  className="experiments__point-label"
                >
                  {point.crowned ? "♛ " : ""}
                  {shortModelName(point.cell.model)}
                </text>
              </g>
            ))}
          </svg>
          <figcaption className="experiments__sr-only">
            <ul>
              {points.map((point, index) => (
                <li key={index}>
                  {`${shortModelName(point.cell.model)}: ${formatPercent(point.cell.passRate)}, ${formatDuration(point.cell.avgDurationMs)}, n=${point.cell.n}`}
                  {point.crowned ? " (cheapest sufficient)" : ""}
                </li>
              ))}
            </ul>
          </figcaption>
        </figure>
      )}
      <p className="experiments__note">
        Ideal is top-left — fast and accurate. The dashed line is the 0.7 pass-rate floor; the
        <Crown size={13} aria-label="crown" className="experiments__crown" /> marks the cheapest model that clears it.
      </p>
    </section>
  );
}
