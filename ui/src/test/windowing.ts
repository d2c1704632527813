// Long lists in jsdom: nothing is laid out, so a windowed list draws the window its component
// assumes for an unmeasured box, and scrolling is setting the box's offset and telling the list.
import { fireEvent } from "@testing-library/react";
import { expect, vi } from "vitest";

/** The rows a list (ul/ol) or table has in the document now, without the spacers. */
export function rowsOf(list: HTMLElement): HTMLElement[] {
  return [...list.querySelectorAll<HTMLElement>(":scope > li[data-row], :scope > tbody > tr[data-row]")];
}

/** A row's place in the whole list, from 1, as assistive technology reads it. */
export function placeOf(row: HTMLElement): number {
  const table = row.tagName === "TR";
  const headRows = table && row.closest("table")!.querySelector("thead") !== null ? 1 : 0;
  return Number(row.getAttribute(table ? "aria-rowindex" : "aria-posinset")) - headRows;
}

/** Scrolls the list's own box past its end, which draws its last rows. */
export function scrollToEnd(list: HTMLElement) {
  const box = list.closest<HTMLElement>(".virtual-rows__scroller");
  expect(box, "the list has a scroll box of its own").not.toBeNull();
  box!.scrollTop = 1e9;
  fireEvent.scroll(box!);
}

/**
 * A list of `total` rows keeps only a window of them in the document, says how long it is,
 * and once scrolled to its end holds its last row, in its place, with `lastText`.
 */
export function expectWindowed(list: HTMLElement, total: number, lastText: string | RegExp) {
  const drawn = rowsOf(list);
  expect(drawn.length).toBeGreaterThan(0);
  expect(drawn.length).toBeLessThan(60);
  expect(placeOf(drawn[0]!)).toBe(1);
  if (list.tagName === "TABLE")
    expect(Number(list.getAttribute("aria-rowcount")) - (list.querySelector("thead") !== null ? 1 : 0)).toBe(total);
  else expect(drawn[0]).toHaveAttribute("aria-setsize", String(total));
  expect(drawn.some((row) => placeOf(row) === total)).toBe(false);

  scrollToEnd(list);
  const after = rowsOf(list);
  expect(after.length).toBeLessThan(60);
  const last = after.find((row) => placeOf(row) === total);
  expect(last, "the last row is drawn once scrolled to").toBeDefined();
  expect(last).toHaveTextContent(lastText);
}

/**
 * Lets scroll boxes be scrolled by script, as the window lets them: jsdom has no scrollTo, and
 * its boxes hold nothing to scroll through. Returns the undo.
 */
export function letBoxesScroll(): () => void {
  const tall = vi.spyOn(Element.prototype, "scrollHeight", "get").mockReturnValue(1e9);
  const had = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTo");
  Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
    if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
    this.dispatchEvent(new Event("scroll"));
  };
  return () => {
    tall.mockRestore();
    if (had === undefined) delete (Element.prototype as Partial<Element>).scrollTo;
    else Object.defineProperty(Element.prototype, "scrollTo", had);
  };
}
