import { useQuery } from "@tanstack/react-query";
import { ArrowDownRight, ArrowRight, ArrowUpRight, TrendingUp } from "lucide-react";
import { systemKeys, systemQueries, type Trend } from "../../api/system";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { formatPercent, shortModelName } from "../../lib/format";
import { labelColorOn, passRateColor } from "../../lib/passRate";
import { formatLocalDateTime, SPARKLINE, sparklinePoints, sparkY, trendChip } from "./systemRules";
import { messageOf } from "../../lib/readers";
import { PageHead } from "./PageHead";

export function TrendsPage() {
  const query = useQuery(systemQueries.trends);
  const trends = query.data;
  return (
    <section className="page system">
      <PageHead
        title={
          <>
            <TrendingUp size={18} aria-hidden="true" /> Trends
          </>
        }
        queryKey={systemKeys.trends}
      />
      <p className="system__note">per-model pass-rate over time — is each model improving as the map fills in?</p>
      {query.error && <Alert tone="error">{messageOf(query.error, "Failed to load trends")}</Alert>}
      {query.isPending && <Busy />}
      {trends?.length === 0 && (
        <p className="system__note">
          Not enough history yet — a trend needs at least two benchmark runs per model. Seed with corvane eval / intake --run.
        </p>
      )}
      {trends !== undefined && trends.length > 0 && (
        <ul className="system__cards">
          {trends.map((trend, index) => (
            <TrendCard key={(trend.model ?? "") + index} trend={trend} />
          ))}
        </ul>
      )}
    </section>
  );
}

const CHIP_ICONS = { up: ArrowUpRight, down: ArrowDownRight, flat: ArrowRight };

function TrendCard({ trend }: { trend: Trend }) {
  const model = trend.model ?? "";
  const chip = trendChip(trend.delta);
  const Icon = CHIP_ICONS[chip.direction];
  const points = sparklinePoints(trend.history);
  const last = points.at(-1);
  return (
    <li className="card" aria-label={"Trend " + shortModelName(model)}>
      <div className="card__head">
        <strong title={model}>{shortModelName(model)}</strong>
        <span className={"trend-chip trend-chip--" + chip.direction}>
          <Icon size={12} aria-hidden="true" />
          {chip.text}
        </span>
      </div>
      <Sparkline points={points} />
      <p className="system__line">
        {points.length} runs
        {last !== undefined && (
          <>
            {" · "}
            <LatestRate rate={last.rate} />
          </>
        )}
      </p>
    </li>
  );
}

/** The latest rate filled with its scale colour and labelled dark or white on it: the scale's light
 *  colours as text on a light page, or its darkest on a dark one, would not read. */
function LatestRate({ rate }: { rate: number }) {
  const color = passRateColor(rate);
  return (
    <span className="trend-latest" style={{ background: color, color: labelColorOn(color, 1) }}>
      latest {formatPercent(rate)}
    </span>
  );
}

function Sparkline({ points }: { points: ReturnType<typeof sparklinePoints> }) {
  const last = points.at(-1);
  return (
    <svg
      className="sparkline"
      viewBox={`0 0 ${SPARKLINE.width} ${SPARKLINE.height}`}
      width={SPARKLINE.width}
      height={SPARKLINE.height}
      role="img"
      aria-label="Pass rate over time"
    >
      <line
        x1={4}
        x2={316}
        y1={sparkY(SPARKLINE.goal)}
        y2={sparkY(SPARKLINE.goal)}
        stroke="#f59e0b"
        strokeDasharray="4 3"
        strokeWidth={1}
      />
      {last !== undefined && (
        <polyline
          fill="none"
          stroke={passRateColor(last.rate)}
          strokeWidth={1.5}
          points={points.map((point) => `${point.x},${point.y}`).join(" ")}
        />
      )}
      {points.map((point, index) => (
        <circle key={index} cx={point.x} cy={point.y} r={index === points.length - 1 ? 3.5 : 2} fill={passRateColor(point.rate)}>
          <title>{`${formatLocalDateTime(point.runAt)} · ${formatPercent(point.rate)} (n=${point.n ?? ""})`}</title>
        </circle>
      ))}
    </svg>
  );
}
