// Lists and tables that may hold many thousand rows: up to PLAIN_ROWS rows render plainly,
// longer ones only the rows in view inside a scroll box, so drawing them stays cheap. Every
// row keeps its place in the scroll height, and a list's name can carry the whole list as its
// text alternative.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef, type ReactNode, type RefObject } from "react";
import "./VirtualRows.css";

export const PLAIN_ROWS = 200;

type Window = { scroller: RefObject<HTMLDivElement | null>; plain: boolean; rows: { index: number; start: number }[]; total: number };

function useRowWindow(count: number, rowHeight: number): Window {
  const scroller = useRef<HTMLDivElement>(null);
  const plain = count <= PLAIN_ROWS;
  const virtual = useVirtualizer({
    count: plain ? 0 : count,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 10,
    initialRect: { width: 600, height: 320 },
  });
  return {
    scroller,
    plain,
    rows: plain ? [] : virtual.getVirtualItems().map((item) => ({ index: item.index, start: item.start })),
    total: plain ? 0 : virtual.getTotalSize(),
  };
}

export function VirtualRows({
  count,
  label,
  render,
  rowHeight = 30,
  className = "",
  rowClassName,
  rowTitle,
}: {
  count: number;
  /** The list's accessible name: where the rows are data, the text of every row. */
  label: string;
  render: (index: number) => ReactNode;
  rowHeight?: number;
  className?: string;
  rowClassName?: string;
  /** A row's tooltip. */
  rowTitle?: (index: number) => string;
}) {
  const view = useRowWindow(count, rowHeight);
  const listClass = ("virtual-rows " + className).trim();
  if (view.plain) {
    return (
      <ul className={listClass} aria-label={label}>
        {Array.from({ length: count }, (_, index) => (
          <li key={index} className={rowClassName} title={rowTitle?.(index)}>
            {render(index)}
          </li>
        ))}
      </ul>
    );
  }
  return (
    <div ref={view.scroller} className="virtual-rows__scroller">
      <ul className={listClass} aria-label={label} style={{ height: view.total, position: "relative" }}>
        {view.rows.map(({ index, start }) => (
          <li
            key={index}
            className={rowClassName}
            title={rowTitle?.(index)}
            style={{ position: "absolute", top: 0, left: 0, right: 0, height: rowHeight, transform: `translateY(${start}px)` }}
          >
            {render(index)}
          </li>
        ))}
      </ul>
    </div>
  );
}

/** A table body of `count` rows under `head`; `render` gives one row's cells. */
export function VirtualTable({
  head,
  count,
  render,
  rowHeight = 26,
  className,
}: {
  head: ReactNode;
  count: number;
  render: (index: number) => ReactNode;
  rowHeight?: number;
  className?: string;
}) {
  const view = useRowWindow(count, rowHeight);
  if (view.plain) {
    return (
      <table className={className}>
        <thead>{head}</thead>
        <tbody>
          {Array.from({ length: count }, (_, index) => (
            <tr key={index}>{render(index)}</tr>
          ))}
        </tbody>
      </table>
    );
  }
  const first = view.rows[0]?.start ?? 0;
  const last = view.rows.length === 0 ? 0 : view.rows[view.rows.length - 1]!.start + rowHeight;
  return (
    <div ref={view.scroller} className="virtual-rows__scroller">
      <table className={className}>
        <thead className="virtual-rows__head">{head}</thead>
        <tbody>
          {first > 0 && <tr aria-hidden="true" style={{ height: first }} />}
          {view.rows.map(({ index }) => (
            <tr key={index} style={{ height: rowHeight }}>
              {render(index)}
            </tr>
          ))}
          {view.total - last > 0 && <tr aria-hidden="true" style={{ height: view.total - last }} />}
        </tbody>
      </table>
    </div>
  );
}
