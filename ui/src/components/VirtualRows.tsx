// Lists and tables that may hold many thousand rows: short ones render plainly, longer ones
// only the rows in view (plus a margin) inside a scroll box, so drawing and re-rendering them
// stays cheap whatever their length. The rows stay real rows of a list or table: each names
// its place in the whole (aria-posinset / aria-rowindex), the focused row stays mounted when
// it scrolls out of view, and the arrow keys move focus from row to row across the window.
import { measureElement, observeElementRect, useVirtualizer, type Range, type Virtualizer } from "@tanstack/react-virtual";
import {
  useCallback,
  useLayoutEffect,
  useRef,
  type FocusEvent,
  type HTMLAttributes,
  type Key,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import "./VirtualRows.css";

export const PLAIN_ROWS = 100;

// Without layout (a hidden box, or a test document) the box is taken to be this size, so a
// long list still shows a fixed first window rather than nothing or everything.
const ASSUMED_RECT = { width: 600, height: 320 };

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex]";
const TYPING = "textarea, select, [contenteditable='true'], input:not([type='checkbox']):not([type='button']):not([type='submit'])";

type Spacer = { kind: "spacer"; key: string; height: number };
type Row = { kind: "row"; index: number; key: Key };
type Slot = Spacer | Row;

type RowWindow = {
  plain: boolean;
  scroller: RefObject<HTMLDivElement | null>;
  list: RefObject<HTMLElement | null>;
  slots: Slot[];
  /** Attach to each rendered row so its own height is measured (rows of varying height). */
  measure: ((element: Element | null) => void) | undefined;
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
  onFocus: (event: FocusEvent<HTMLElement>) => void;
  onBlur: (event: FocusEvent<HTMLElement>) => void;
};

type WindowOptions = {
  count: number;
  rowHeight: number;
  fixedHeight: boolean;
  plainUpTo: number;
  gap: number;
  rowKey: ((index: number) => Key) | undefined;
  scrollerRef: RefObject<HTMLDivElement | null> | undefined;
  reveal: number | undefined;
  initialOffset: number | undefined;
};

function rowOf(target: EventTarget, container: HTMLElement): HTMLElement | null {
  const row = target instanceof Element ? target.closest<HTMLElement>("[data-row]") : null;
  return row !== null && container.contains(row) && row.closest("[data-rows]") === container ? row : null;
}

function focusablesOf(row: HTMLElement): HTMLElement[] {
  return [...row.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.hasAttribute("disabled") && element.tabIndex >= 0);
}

function useRowWindow({
  count,
  rowHeight,
  fixedHeight,
  plainUpTo,
  gap,
  rowKey,
  scrollerRef,
  reveal,
  initialOffset,
}: WindowOptions): RowWindow {
  const ownScroller = useRef<HTMLDivElement>(null);
  const scroller = scrollerRef ?? ownScroller;
  const list = useRef<HTMLElement>(null);
  const plain = count <= plainUpTo;
  const focused = useRef<number | null>(null);
  const pendingFocus = useRef<{ index: number; slot: number } | null>(null);
  const keyOf = useCallback((index: number): Key => (rowKey === undefined ? index : rowKey(index)), [rowKey]);

  const virtual: Virtualizer<HTMLDivElement, Element> = useVirtualizer({
    count: plain ? 0 : count,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    getItemKey: keyOf,
    gap,
    overscan: 8,
    initialRect: ASSUMED_RECT,
    ...(initialOffset !== undefined ? { initialOffset } : {}),
    observeElementRect: (instance, report) => observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : ASSUMED_RECT)),
    measureElement: (element, entry, instance) => {
      const size = measureElement(element, entry, instance);
      return size > 0 ? size : rowHeight;
    },
    rangeExtractor: (range: Range) => {
      const indexes = [];
      for (
        let index = Math.max(0, range.startIndex - range.overscan);
        index <= Math.min(range.count - 1, range.endIndex + range.overscan);
        index += 1
      )
        indexes.push(index);
      // The row holding focus stays mounted, so focus is not lost to the page when it scrolls away.
      const kept = focused.current;
      if (kept !== null && kept < range.count && !indexes.includes(kept)) {
        indexes.push(kept);
        indexes.sort((a, b) => a - b);
      }
      return indexes;
    },
  });

  let slots: Slot[];
  if (plain) {
    slots = Array.from({ length: count }, (_, index) => ({ kind: "row", index, key: keyOf(index) }));
  } else {
    // A spacer stands for the rows out of view; the list's own gap is laid around it, so it is left out here.
    slots = [];
    let end: number | null = null;
    for (const item of virtual.getVirtualItems()) {
      const skipped = end === null ? item.start > 0 : item.start > end + gap;
      if (skipped)
        slots.push({
          kind: "spacer",
          key: "gap-" + item.index,
          height: Math.max(0, end === null ? item.start - gap : item.start - end - 2 * gap),
        });
      slots.push({ kind: "row", index: item.index, key: item.key });
      end = item.end;
    }
    const total = virtual.getTotalSize();
    if (end !== null && total > end + gap) slots.push({ kind: "spacer", key: "gap-end", height: total - end - gap });
  }

  const focusPending = useCallback(() => {
    const wanted = pendingFocus.current;
    if (wanted === null || list.current === null) return;
    const row = [...list.current.children].find((child) => child instanceof HTMLElement && child.dataset.row === String(wanted.index)) as
      HTMLElement | undefined;
    if (row === undefined) return;
    pendingFocus.current = null;
    const targets = focusablesOf(row);
    (targets[wanted.slot] ?? targets[0] ?? row).focus();
  }, []);
  useLayoutEffect(() => focusPending());

  // A row the screen points at (one opened from its address) is scrolled into view when the list appears or it changes.
  const revealed = !plain && reveal !== undefined && reveal >= 0 && reveal < count ? reveal : null;
  useLayoutEffect(() => {
    if (revealed !== null) virtual.scrollToIndex(revealed, { align: "auto" });
  }, [revealed, virtual]);

  function onKeyDown(event: KeyboardEvent<HTMLElement>) {
    if (event.defaultPrevented || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
    if (event.target instanceof Element && event.target.closest(TYPING) !== null) return;
    const row = rowOf(event.target, event.currentTarget);
    if (row === null) return;
    const next = Number(row.dataset.row) + (event.key === "ArrowDown" ? 1 : -1);
    if (next < 0 || next >= count) return;
    event.preventDefault();
    pendingFocus.current = { index: next, slot: Math.max(0, focusablesOf(row).indexOf(event.target as HTMLElement)) };
    if (!plain) virtual.scrollToIndex(next, { align: "auto" });
    focusPending();
  }

  function onFocus(event: FocusEvent<HTMLElement>) {
    const row = rowOf(event.target, event.currentTarget);
    focused.current = row === null ? null : Number(row.dataset.row);
  }

  function onBlur(event: FocusEvent<HTMLElement>) {
    if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) focused.current = null;
  }

  return { plain, scroller, list, slots, measure: plain || fixedHeight ? undefined : virtual.measureElement, onKeyDown, onFocus, onBlur };
}

type CommonProps = {
  count: number;
  /** Unique and stable per row (an id, not the position) where rows can be added, removed or reordered. */
  rowKey?: (index: number) => Key;
  /** The row height in pixels: exact with `fixedHeight`, else the first guess before a row is measured. */
  rowHeight?: number;
  fixedHeight?: boolean;
  /** Up to this many rows render plainly, with no scroll box of their own. */
  plainUpTo?: number;
  /** The space between rows that the list's own style puts there, in pixels. */
  gap?: number;
  /** Extra classes of the scroll box (e.g. a taller box for a page's main list). */
  scrollerClassName?: string;
  /** Keep the scroll box even for a short list, and let the caller reach it (to read or set its scroll). */
  scrollerRef?: RefObject<HTMLDivElement | null>;
  /** Where the window starts before the box has scrolled, in pixels: a log that opens at its end draws its last rows first. */
  initialOffset?: number;
  onScroll?: () => void;
  /** A row to bring into view when the list appears, and whenever this changes. */
  reveal?: number;
};

function Scroller({
  view,
  always,
  className,
  onScroll,
  children,
}: {
  view: RowWindow;
  always: boolean;
  className?: string;
  onScroll?: () => void;
  children: ReactNode;
}) {
  if (view.plain && !always) return children;
  return (
    <div ref={view.scroller} className={("virtual-rows__scroller " + (className ?? "")).trim()} onScroll={onScroll}>
      {children}
    </div>
  );
}

export function VirtualRows({
  count,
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
}: CommonProps & {
  /** The list's accessible name: where the rows are data, the text of every row. */
  label: string;
  /** A numbered list: each row keeps its own number in the whole, however far it is scrolled. */
  ordered?: boolean;
  render: (index: number) => ReactNode;
  className?: string;
  rowClassName?: string | ((index: number) => string | undefined);
  /** A row's own accessible name, where the list's rows are found by it. */
  rowLabel?: (index: number) => string;
  /** A row's tooltip. */
  rowTitle?: (index: number) => string;
  /** A row's own data attributes, where others find a row by them. */
  rowData?: (index: number) => Record<`data-${string}`, string>;
}) {
  const view = useRowWindow({ count, rowHeight, fixedHeight, plainUpTo, gap, rowKey, scrollerRef, reveal, initialOffset });
  const List = ordered ? "ol" : "ul";
  return (
    <Scroller view={view} always={scrollerRef !== undefined} className={scrollerClassName} onScroll={onScroll}>
      <List
        ref={view.list as RefObject<HTMLUListElement & HTMLOListElement>}
        className={("virtual-rows " + (ordered ? "virtual-rows--ordered " : "") + className).trim()}
        aria-label={label}
        data-rows=""
        onKeyDown={view.onKeyDown}
        onFocus={view.onFocus}
        onBlur={view.onBlur}
      >
        {view.slots.map((slot) =>
          slot.kind === "spacer" ? (
            <li key={slot.key} aria-hidden="true" className="virtual-rows__spacer" style={{ height: slot.height }} />
          ) : (
            <li
              key={slot.key}
              {...rowData?.(slot.index)}
              ref={view.measure}
              data-index={slot.index}
              data-row={slot.index}
              aria-setsize={count}
              aria-posinset={slot.index + 1}
              value={ordered ? slot.index + 1 : undefined}
              className={typeof rowClassName === "function" ? rowClassName(slot.index) : rowClassName}
              aria-label={rowLabel?.(slot.index)}
              title={rowTitle?.(slot.index)}
              style={fixedHeight && !view.plain ? { height: rowHeight } : undefined}
            >
              {render(slot.index)}
            </li>
          ),
        )}
      </List>
    </Scroller>
  );
}

/** A table body of `count` rows under `head` (one header row, or none); `render` gives one row's cells. */
export function VirtualTable({
  head,
  caption,
  count,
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
}: CommonProps & {
  /** Left out for a table whose rows need no column headings. */
  head?: ReactNode;
  caption?: ReactNode;
  render: (index: number) => ReactNode;
  className?: string;
  label?: string;
  /** A row's own attributes: its class, selection state and handlers. */
  rowProps?: (index: number) => HTMLAttributes<HTMLTableRowElement>;
}) {
  const view = useRowWindow({ count, rowHeight, fixedHeight, plainUpTo, gap, rowKey, scrollerRef, reveal, initialOffset: undefined });
  const headRows = head === undefined ? 0 : 1;
  return (
    <Scroller view={view} always={scrollerRef !== undefined} className={scrollerClassName} onScroll={onScroll}>
      <table className={className} aria-label={label} aria-rowcount={count + headRows}>
        {caption !== undefined && <caption>{caption}</caption>}
        {head !== undefined && <thead className={view.plain ? undefined : "virtual-rows__head"}>{head}</thead>}
        <tbody
          ref={view.list as RefObject<HTMLTableSectionElement | null>}
          data-rows=""
          onKeyDown={view.onKeyDown}
          onFocus={view.onFocus}
          onBlur={view.onBlur}
        >
          {view.slots.map((slot) =>
            slot.kind === "spacer" ? (
              <tr key={slot.key} aria-hidden="true" className="virtual-rows__spacer" style={{ height: slot.height }} />
            ) : (
              <tr
                key={slot.key}
                {...rowProps?.(slot.index)}
                ref={view.measure}
                data-index={slot.index}
                data-row={slot.index}
                aria-rowindex={slot.index + 1 + headRows}
                style={fixedHeight && !view.plain ? { height: rowHeight } : undefined}
              >
                {render(slot.index)}
              </tr>
            ),
          )}
        </tbody>
      </table>
    </Scroller>
  );
}
