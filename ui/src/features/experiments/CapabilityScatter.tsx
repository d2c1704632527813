// The capability map's scatter: one task family's models by latency and pass rate, with the
// floor drawn and the cheapest model that clears it crowned.
import { Crown } from "lucide-react";
import { useEffect, useState, type SVGProps } from "react";
import { Tabs } from "../../components/Tabs";
import { formatDuration, formatPercent, shortModelName } from "../../lib/format";
import { FLOOR, SCATTER, scatterPoints, scatterY, type Cell, type Family } from "./experimentRules";
import { present } from "../../lib/present";

/** A line across the plot at a pass rate: a guide, or the floor. */
function RateLine({ rate, ...look }: { rate: number } & SVGProps<SVGLineElement>) {
  return <line x1={SCATTER.left} x2={SCATTER.width - SCATTER.right} y1={scatterY(rate)} y2={scatterY(rate)} {...look} />;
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

export function CapabilityScatter({ cells, families }: { cells: Cell[]; families: Family[] }) {
  const first = present(families[0], "a task family");
  const [chosen, setChosen] = useState(first.key);
  // A refresh that no longer holds the chosen family falls back to the first.
  useEffect(() => {
    if (!families.some((family) => family.key === chosen)) setChosen(first.key);
  }, [first, families, chosen]);
  const family = families.find((candidate) => candidate.key === chosen) ?? first;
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
                <RateLine rate={rate} className="experiments__guide" />
                <text x={SCATTER.left - 6} y={scatterY(rate) + 4} textAnchor="end" className="experiments__axis-label">
                  {rate * 100}%
                </text>
              </g>
            ))}
            <RateLine rate={FLOOR} stroke="#f59e0b" strokeDasharray="6 4" />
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
