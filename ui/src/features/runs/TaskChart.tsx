import type { TaskEvidence } from "../../api/runs";
import { textWidth } from "../../lib/chartLabels";
import { chartPoints, formatChartDuration } from "./runRules";

const WIDTH = 760;
const HEIGHT = 220;
const MARGIN = { top: 18, right: 48, bottom: 38, left: 48 };
/** The labels' size, as the style sheet draws them. */
const LABEL_FONT = 11;
const LABEL_GAP = 6;

/** The scale label at the top of the time axis: seconds, one decimal below 10 s. */
export function scaleLabel(maxMs: number): string {
  const seconds = maxMs / 1000;
  return (seconds < 10 ? seconds.toFixed(1) : Math.round(seconds).toString()) + "s";
}

export type LabelPlacement = { x: number; y: number; anchor: "start" | "end" };

/**
 * Where the scale label goes. It sits right-aligned beside the top guide when it fits in the
 * left margin; a longer one (a run of hours) starts at the left edge just above the plot,
 * where nothing else is drawn, rather than running off the chart's edge.
 */
export function scaleLabelPlacement(
  text: string,
  width: (text: string) => number = (label) => textWidth(label, LABEL_FONT),
): LabelPlacement {
  const room = MARGIN.left - LABEL_GAP;
  if (width(text) <= room) return { x: room, y: MARGIN.top + 4, anchor: "end" };
  return { x: 0, y: MARGIN.top - 5, anchor: "start" };
}

function roundedRate(rate: number): string {
  return String(Math.round(rate));
}

/** Each finished task's wall time as a bar, with the cumulative pass rate over them. */
export function TaskChart({ tasks }: { tasks: readonly TaskEvidence[] }) {
  const points = chartPoints(tasks);
  if (points.length === 0) return null;
  const plotWidth = WIDTH - MARGIN.left - MARGIN.right;
  const plotHeight = HEIGHT - MARGIN.top - MARGIN.bottom;
  const bottom = MARGIN.top + plotHeight;
  const maxMs = Math.max(1000, ...points.map((point) => point.durationMs));
  const slot = plotWidth / points.length;
  const barWidth = Math.max(2, Math.min(36, slot * 0.64));
  const barOffset = Math.min(18, slot * 0.32);
  const centre = (index: number) => MARGIN.left + slot * index + slot / 2;
  const rateY = (rate: number) => bottom - (rate / 100) * plotHeight;
  const line = points.map((point, index) => `${centre(index)},${rateY(point.cumulativePassRate)}`).join(" ");
  const scale = scaleLabel(maxMs);
  const scalePlace = scaleLabelPlacement(scale);
  return (
    <figure className="task-chart">
      <h3>Task time and pass rate</h3>
      <svg viewBox={`0 0 ${WIDTH} ${HEIGHT}`} width={WIDTH} height={HEIGHT} role="img" aria-label="Task time and pass rate">
        {[0, 50, 100].map((rate) => (
          <g key={rate}>
            <line x1={MARGIN.left} x2={WIDTH - MARGIN.right} y1={rateY(rate)} y2={rateY(rate)} className="task-chart__guide" />
            <text x={WIDTH - MARGIN.right + LABEL_GAP} y={rateY(rate) + 4} className="task-chart__label">
              {rate}%
            </text>
          </g>
        ))}
        <text x={scalePlace.x} y={scalePlace.y} textAnchor={scalePlace.anchor} className="task-chart__label">
          {scale}
        </text>
        <text x={MARGIN.left - LABEL_GAP} y={bottom + 4} textAnchor="end" className="task-chart__label">
          0s
        </text>
        {points.map((point, index) => {
          const height = (point.durationMs / maxMs) * plotHeight;
          return (
            <rect
              key={"bar" + index}
              x={centre(index) - barOffset}
              y={bottom - height}
              width={barWidth}
              height={height}
              className={"task-chart__bar task-chart__bar--" + point.status}
            >
              <title>{`${point.taskId}: ${point.status}, ${formatChartDuration(point.durationMs)}, cumulative pass rate ${roundedRate(point.cumulativePassRate)}%`}</title>
            </rect>
          );
        })}
        <polyline points={line} className="task-chart__rate" fill="none" />
        {points.map((point, index) => (
          <circle key={"dot" + index} cx={centre(index)} cy={rateY(point.cumulativePassRate)} r={3} className="task-chart__dot">
            <title>{`${point.taskId}: cumulative pass rate ${roundedRate(point.cumulativePassRate)}%`}</title>
          </circle>
        ))}
      </svg>
      <figcaption>
        <div>Tasks in start-time order ({points.length})</div>
        <div className="task-chart__legend">
          <span className="task-chart__key task-chart__key--bar">Task wall time</span>
          <span className="task-chart__key task-chart__key--rate">Cumulative pass rate</span>
        </div>
        <p className="task-chart__note">
          Completed pass/fail tasks only. Wall time uses host timestamps; this is not model decode latency or benchmark accuracy.
        </p>
      </figcaption>
    </figure>
  );
}
