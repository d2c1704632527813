// What the list and the table forms share: their common props and the scroll box that holds a
// long one's window.
import type { Key, ReactNode, RefObject } from "react";
import type { RowWindow } from "./rowWindow";

export type CommonProps = {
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
