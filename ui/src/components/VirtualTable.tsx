// A table whose body may hold many thousand rows, drawn through the shared row window: each row
// names its place in the whole table (aria-rowindex) and the headings stay above the window.
import type { HTMLAttributes, ReactNode, RefObject } from "react";
import { PLAIN_ROWS, useRowWindow } from "./rowWindow";
import { drawSlots, Scroller, useIndexKey, type CommonProps } from "./Scroller";
import "./VirtualRows.css";

/** A table body of one row per item under `head` (one header row, or none); `render` gives one row's cells. */
export function VirtualTable<T>({
  head,
  caption,
  items,
  render,
  rowKey,
  rowHeight = 26,
  fixedHeight = false,
  plainUpTo = PLAIN_ROWS,
  gap = 0,
  className,
  label,
  rowProps,
  scrollerClassName,
  scrollerRef,
  onScroll,
  reveal,
}: CommonProps<T> & {
  /** Left out for a table whose rows need no column headings. */
  head?: ReactNode;
  caption?: ReactNode;
  render: (item: T, index: number) => ReactNode;
  className?: string;
  label?: string;
  /** A row's own attributes: its class, selection state and handlers. */
  rowProps?: (item: T, index: number) => HTMLAttributes<HTMLTableRowElement>;
}) {
  const count = items.length;
  const indexKey = useIndexKey(items, rowKey);
  const view = useRowWindow({
    count,
    rowHeight,
    fixedHeight,
    plainUpTo,
    gap,
    rowKey: indexKey,
    scrollerRef,
    reveal,
    initialOffset: undefined,
  });
  const headRows = head === undefined ? 0 : 1;
  // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- the window's list element is this <tbody>
  const bodyRef = view.list as RefObject<HTMLTableSectionElement | null>;
  return (
    <Scroller view={view} always={scrollerRef !== undefined} className={scrollerClassName} onScroll={onScroll}>
      <table className={className} aria-label={label} aria-rowcount={count + headRows}>
        {caption !== undefined && <caption>{caption}</caption>}
        {head !== undefined && <thead className={view.plain ? undefined : "virtual-rows__head"}>{head}</thead>}
        <tbody {...view.body} ref={bodyRef}>
          {drawSlots(view.slots, items, "tr", (item, index, key) => (
            <tr key={key} {...rowProps?.(item, index)} {...view.rowAttributes(index)} aria-rowindex={index + 1 + headRows}>
              {render(item, index)}
            </tr>
          ))}
        </tbody>
      </table>
    </Scroller>
  );
}
