// The grouped bars: two bars a group; a long chart draws only the groups in view of its scroll
// box. A short one draws them all without a window: the window reads its box's layout when it
// mounts, and on a page of fifty reports those reads, each after the last one's writes, laid the
// whole page out again fifty times before it was shown.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef } from "react";
import { fitText } from "../../../lib/chartLabels";
import { BLUE, GREEN, labelWidth, REPORT_PLAIN_ROWS } from "./chartStyle";
import { groupedLayout, rowText, type ChartRow } from "./reportRules";
import { present } from "../../../lib/present";

/** A group's label has the 90 between two groups, less a gap. */
const GROUP_LABEL_ROOM = 84;

export function GroupedBars({ rows, caption }: { rows: ChartRow[]; caption: string | null }) {
  const layout = useMemo(() => groupedLayout(rows), [rows]);
  const texts = useMemo(() => rows.map((row) => rowText(row, true)), [rows]);
  const alternative = useMemo(() => texts.join("; "), [texts]);
  const scroller = useRef<HTMLDivElement>(null);
  const windowed = rows.length > REPORT_PLAIN_ROWS;
  const groups = useVirtualizer({
    enabled: windowed,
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
          {(windowed ? groups.getVirtualItems().map(({ index }) => index) : rows.map((_, index) => index)).map((index) => {
            const bar = present(layout.bars[index], "group " + index + "'s bars");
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
