// A list that may hold a whole dataset's cases: short lists render plainly, long ones only
// the rows in view, so a 100,000-case dataset stays responsive.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef, type ReactNode } from "react";

const PLAIN_LIMIT = 200;
const ROW_HEIGHT = 30;

export function VirtualRows({ count, label, render }: { count: number; label: string; render: (index: number) => ReactNode }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: count > PLAIN_LIMIT ? count : 0,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 10,
    initialRect: { width: 600, height: 320 },
  });
  if (count <= PLAIN_LIMIT) {
    return (
      <ul className="cohorts__rows" aria-label={label}>
        {Array.from({ length: count }, (_, index) => (
          <li key={index}>{render(index)}</li>
        ))}
      </ul>
    );
  }
  return (
    <div ref={scroller} className="cohorts__scroller">
      <ul className="cohorts__rows" aria-label={label} style={{ height: virtual.getTotalSize(), position: "relative" }}>
        {virtual.getVirtualItems().map((item) => (
          <li key={item.key} style={{ position: "absolute", top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}>
            {render(item.index)}
          </li>
        ))}
      </ul>
    </div>
  );
}
