// Lists and tables that may hold many thousand rows: short ones render plainly, longer ones
// only the rows in view (plus a margin) inside a scroll box, so drawing and re-rendering them
// stays cheap whatever their length. The rows stay real rows of a list or table: each names
// its place in the whole (aria-posinset / aria-rowindex), the focused row stays mounted when
// it scrolls out of view, and the arrow keys move focus from row to row across the window.
import type { ReactNode, RefObject } from "react";
import { PLAIN_ROWS, useRowWindow } from "./rowWindow";
import { drawSlots, Scroller, useIndexKey, type CommonProps } from "./Scroller";
import "./VirtualRows.css";

export { PLAIN_ROWS } from "./rowWindow";
export { VirtualTable } from "./VirtualTable";

export function VirtualRows<T>({
  items,
  label,
  ordered = false,
  render,
  rowKey,
  rowHeight = 30,
  fixedHeight = false,
  plainUpTo = PLAIN_ROWS,
  gap = 0,
  className = "",
  rowClassName,
  rowLabel,
  rowTitle,
  rowData,
  scrollerClassName,
  scrollerRef,
  initialOffset,
  onScroll,
  reveal,
}: CommonProps<T> & {
  /** The list's accessible name: where the rows are data, the text of every row. */
  label: string;
  /** A numbered list: each row keeps its own number in the whole, however far it is scrolled. */
  ordered?: boolean;
  render: (item: T, index: number) => ReactNode;
  className?: string;
  rowClassName?: string | ((item: T, index: number) => string | undefined);
  /** A row's own accessible name, where the list's rows are found by it. */
  rowLabel?: (item: T, index: number) => string;
  /** A row's tooltip. */
  rowTitle?: (item: T, index: number) => string;
  /** A row's own data attributes, where others find a row by them. */
  rowData?: (item: T, index: number) => Record<`data-${string}`, string>;
}) {
  const count = items.length;
  const indexKey = useIndexKey(items, rowKey);
  const view = useRowWindow({ count, rowHeight, fixedHeight, plainUpTo, gap, rowKey: indexKey, scrollerRef, reveal, initialOffset });
  const List = ordered ? "ol" : "ul";
  // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- the window's list element is this <ul> or <ol>
  const listRef = view.list as RefObject<HTMLUListElement & HTMLOListElement>;
  return (
    <Scroller view={view} always={scrollerRef !== undefined} className={scrollerClassName} onScroll={onScroll}>
      <List
        ref={listRef}
        className={("virtual-rows " + (ordered ? "virtual-rows--ordered " : "") + className).trim()}
        aria-label={label}
        {...view.body}
      >
        {drawSlots(view.slots, items, "li", (item, index, key) => (
          <li
            key={key}
            {...rowData?.(item, index)}
            {...view.rowAttributes(index)}
            aria-setsize={count}
            aria-posinset={index + 1}
            value={ordered ? index + 1 : undefined}
            className={typeof rowClassName === "function" ? rowClassName(item, index) : rowClassName}
            aria-label={rowLabel?.(item, index)}
            title={rowTitle?.(item, index)}
          >
            {render(item, index)}
          </li>
        ))}
      </List>
    </Scroller>
  );
}
