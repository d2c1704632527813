// The window arithmetic behind VirtualRows and VirtualTable: which rows are drawn (all of a short
// list; of a long one those in view plus a margin, with spacers for the rest), the focused row
// kept mounted, the arrow keys moving focus from row to row, and a pointed-at row revealed.
import { measureElement, observeElementRect, useVirtualizer, type Range, type Rect, type Virtualizer } from "@tanstack/react-virtual";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type Key,
  type KeyboardEvent,
  type RefObject,
} from "react";

/** Up to this many rows a list is drawn plainly, with no window. */
export const PLAIN_ROWS = 100;

// Without layout (a hidden box, or a test document) the box is taken to be this size, so a
// long list still shows a fixed first window rather than nothing or everything.
const ASSUMED_RECT = { width: 600, height: 320 };

// Sizes are taken from the layout the browser makes anyway: a ResizeObserver reports the box and
// each row after it, before the frame is drawn. Reading them at mount instead would force a layout
// of the whole page and draw the rows again, twice, before anything is shown.
const observing = typeof ResizeObserver === "function";
const OVERSCAN = 8;

// The window's size, read when this module loads and on each resize: reading it during a render
// would force a layout of everything the render has changed so far, on every key typed.
let windowRect: Rect | null = null;
if (observing) {
  const read = () => {
    windowRect = window.innerHeight > 0 ? { width: window.innerWidth, height: window.innerHeight } : null;
  };
  read();
  window.addEventListener("resize", read);
}

// Until the first report the box is taken to be the window (which it never passes) less the margin
// drawn below it: the first pass draws as many rows as the window can show, and no more.
function firstRect(rowHeight: number): Rect {
  if (windowRect === null) return ASSUMED_RECT;
  return { width: windowRect.width, height: Math.max(rowHeight, windowRect.height - OVERSCAN * rowHeight) };
}

function observeBox(instance: Virtualizer<HTMLDivElement, Element>, report: (rect: Rect) => void): (() => void) | undefined {
  const box = instance.scrollElement;
  if (!observing || box === null) return observeElementRect(instance, report);
  const observer = new ResizeObserver(() => report({ width: box.clientWidth, height: box.clientHeight }));
  observer.observe(box, { box: "content-box" });
  return () => observer.disconnect();
}

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex]";
const TYPING = "textarea, select, [contenteditable='true'], input:not([type='checkbox']):not([type='button']):not([type='submit'])";

export type Spacer = { kind: "spacer"; key: string; height: number };
type Row = { kind: "row"; index: number; key: Key };
export type Slot = Spacer | Row;

export type RowWindow = {
  plain: boolean;
  scroller: RefObject<HTMLDivElement | null>;
  list: RefObject<HTMLElement | null>;
  slots: Slot[];
  /** The attributes of the element that holds the rows: it finds its rows and moves focus among them. */
  body: {
    "data-rows": "";
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
    onFocus: (event: FocusEvent<HTMLElement>) => void;
    onBlur: (event: FocusEvent<HTMLElement>) => void;
  };
  /** Called at a scroll of the box before the window has taken it. */
  onBoxScroll: (() => void) | undefined;
  /** The attributes of a drawn row: its place, and the measuring of its own height (rows of varying height). */
  rowAttributes: (index: number) => {
    ref: ((element: Element | null) => void) | undefined;
    "data-index": number;
    "data-row": number;
    style: CSSProperties | undefined;
  };
};

export type WindowOptions = {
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

/** Every row of a list drawn plainly. */
function plainSlots(count: number, keyOf: (index: number) => Key): Slot[] {
  return Array.from({ length: count }, (_, index) => ({ kind: "row", index, key: keyOf(index) }));
}

/** The rows in the window, with a spacer standing for each run of rows out of view. */
function windowSlots(virtual: Virtualizer<HTMLDivElement, Element>, gap: number): Slot[] {
  // The list's own gap is laid around a spacer, so it is left out of the spacer's height.
  const slots: Slot[] = [];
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
  return slots;
}

export function useRowWindow({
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

  // The scroll box is handed to the window only once the first frame is drawn: taking it at
  // once reads its scroll and size inside the commit, which lays out the whole new page there,
  // before the frame that lays it out anyway. Until then the window is drawn from its first
  // guess of the box. A window that opens away from its start takes the box at once, so it
  // scrolls there before the first frame.
  const startsAway = initialOffset !== undefined || reveal !== undefined;
  const [boxTaken, setBoxTaken] = useState(startsAway);

  const virtual: Virtualizer<HTMLDivElement, Element> = useVirtualizer({
    count: plain ? 0 : count,
    getScrollElement: () => (boxTaken ? scroller.current : null),
    estimateSize: () => rowHeight,
    getItemKey: keyOf,
    gap,
    overscan: OVERSCAN,
    initialRect: firstRect(rowHeight),
    ...(initialOffset !== undefined ? { initialOffset } : {}),
    observeElementRect: (instance, report) => observeBox(instance, (rect) => report(rect.height > 0 ? rect : ASSUMED_RECT)),
    measureElement: (element, entry, instance) => {
      // A row just drawn keeps its last size, or the estimate, until its observer reports it.
      if (entry === undefined && observing)
        return instance.itemSizeCache.get(instance.options.getItemKey(instance.indexFromElement(element))) ?? rowHeight;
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

  // Taken at a scroll, the box keeps its offset: the window starts from it rather than sending the box back.
  const takeBox = useCallback(() => {
    const box = scroller.current;
    if (box !== null) virtual.scrollOffset = box.scrollTop;
    setBoxTaken(true);
  }, [scroller, virtual]);
  useEffect(() => {
    if (plain || boxTaken) return;
    const frame = requestAnimationFrame(takeBox);
    return () => cancelAnimationFrame(frame);
  }, [plain, boxTaken, takeBox]);

  const slots = plain ? plainSlots(count, keyOf) : windowSlots(virtual, gap);

  const focusPending = useCallback(() => {
    const wanted = pendingFocus.current;
    if (wanted === null || list.current === null) return;
    const row = [...list.current.children].find(
      (child): child is HTMLElement => child instanceof HTMLElement && child.dataset.row === String(wanted.index),
    );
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
    pendingFocus.current = {
      index: next,
      slot: Math.max(
        0,
        focusablesOf(row).findIndex((target) => target === event.target),
      ),
    };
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

  const measure = plain || fixedHeight ? undefined : virtual.measureElement;
  const style = fixedHeight && !plain ? { height: rowHeight } : undefined;
  return {
    plain,
    scroller,
    list,
    slots,
    body: { "data-rows": "", onKeyDown, onFocus, onBlur },
    onBoxScroll: boxTaken ? undefined : takeBox,
    rowAttributes: (index) => ({ ref: measure, "data-index": index, "data-row": index, style }),
  };
}
