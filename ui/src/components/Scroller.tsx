// What the list and the table forms share: their common props, the drawing of the window's
// slots, and the scroll box that holds a long one's window.
import { useMemo, type Key, type ReactNode, type RefObject } from "react";
import type { RowWindow, Slot } from "./rowWindow";

export type CommonProps<T> = {
  items: readonly T[];
  /** Unique and stable per row (an id, not the position) where rows can be added, removed or reordered. */
  rowKey?: (item: T, index: number) => Key;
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

/** The item in a drawn row: a slot's index always lies inside the list, so this is the one unchecked read. */
function slotItem<T>(items: readonly T[], index: number): T {
  // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- the window's slots never pass the list's end
  return items[index] as T;
}

/** The window's slots as elements: a spacer of the rows out of view, or a row drawn from its item. */
export function drawSlots<T>(
  slots: readonly Slot[],
  items: readonly T[],
  Spacer: "li" | "tr",
  row: (item: T, index: number, key: Key) => ReactNode,
): ReactNode[] {
  return slots.map((slot) =>
    slot.kind === "spacer" ? (
      <Spacer key={slot.key} aria-hidden="true" className="virtual-rows__spacer" style={{ height: slot.height }} />
    ) : (
      row(slotItem(items, slot.index), slot.index, slot.key)
    ),
  );
}

/** The window's key of a row, from the caller's key of its item: changes only with the list or the key function. */
export function useIndexKey<T>(items: readonly T[], rowKey: ((item: T, index: number) => Key) | undefined) {
  return useMemo(() => (rowKey === undefined ? undefined : (index: number) => rowKey(slotItem(items, index), index)), [items, rowKey]);
}

export function Scroller({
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
    <div
      ref={view.scroller}
      className={("virtual-rows__scroller " + (className ?? "")).trim()}
      onScroll={
        view.onBoxScroll === undefined
          ? onScroll
          : () => {
              view.onBoxScroll?.();
              onScroll?.();
            }
      }
    >
      {children}
    </div>
  );
}
