// The keyboard on the canvas. Tab walks every node and connection in graph order, bringing the
// next one into view when it is not drawn; the item holding the focus stays drawn wherever
// the view goes, so the focus stays put.
import { useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { isElement } from "../../../lib/domNodes";
import type { NodeLayout, WorkflowNode } from "../model/types";
import { centredOn, intersects, nodeBox, shownBox, type Box } from "./geometry";
import type { DrawnLine } from "./lines";
import { TabOrder, holderOf, canvasItemOf, tabStops, type CanvasItem } from "./tabOrder";
import type { CanvasView } from "./useCanvasView";

/** A drawn item to focus once it is in the document: the item itself, or the last stop inside it. */
export type Reveal = { item: CanvasItem; part: "first" | "last" };

export function useCanvasKeys(
  canvasView: CanvasView,
  lines: readonly DrawnLine[],
  visibleNodes: readonly WorkflowNode[],
  positions: ReadonlyMap<string, NodeLayout>,
) {
  const { size, viewRef, takeView, absorbScroll } = canvasView;
  const world = useRef<HTMLDivElement>(null);
  const [reveal, setReveal] = useState<Reveal | null>(null);
  // The item holding the focus: kept drawn when the view leaves it, so the focus stays put.
  const focused = useRef<CanvasItem | null>(null);

  const tabOrder = useMemo(
    () =>
      new TabOrder(
        lines.map((line) => line.edge.id),
        visibleNodes.map((node) => node.id),
      ),
    [lines, visibleNodes],
  );
  const boxOf = (item: CanvasItem): Box | undefined => {
    if (item.kind === "node") {
      const at = positions.get(item.id);
      return at === undefined ? undefined : nodeBox(at);
    }
    return lines.find((line) => line.edge.id === item.id)?.box;
  };

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const found = canvasItemOf(event.target);
    focused.current = found?.item ?? null;
    if (found === null) return;
    const current = absorbScroll();
    const box = boxOf(found.item);
    if (box !== undefined && !intersects(box, shownBox(current, size.width, size.height))) {
      takeView(centredOn(current, box, size.width, size.height));
    }
  };

  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) focused.current = null;
  };

  // Tab past the last stop of an item (or Shift+Tab before its first) goes to the next item in
  // graph order; when that one is not drawn, the view brings it in and it takes the focus.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const found = canvasItemOf(isElement(event.target) ? event.target : null);
    if (found === null) return;
    const forward = !event.shiftKey;
    const stops = tabStops(found.holder);
    if (event.target !== (forward ? stops[stops.length - 1] : stops[0])) return;
    const next = tabOrder.next(found.item, forward);
    if (next === null || world.current === null) return;
    const holder = holderOf(world.current, next);
    // Backwards, a compact node has no stops of its own yet to land on: it is drawn in full first.
    const compact = holder?.classList.contains("node--compact") === true;
    if (holder !== null && (forward || !compact)) return;
    const box = boxOf(next);
    if (box === undefined) return;
    event.preventDefault();
    if (holder === null && !intersects(box, shownBox(viewRef.current, size.width, size.height))) {
      takeView(centredOn(viewRef.current, box, size.width, size.height));
    }
    setReveal({ item: next, part: forward ? "first" : "last" });
  };

  useLayoutEffect(() => {
    if (reveal === null || world.current === null) return;
    const holder = holderOf(world.current, reveal.item);
    if (holder !== null) {
      const stops = tabStops(holder);
      (reveal.part === "first" ? stops[0] : stops[stops.length - 1])?.focus({ preventScroll: true });
    }
    setReveal(null);
  }, [reveal]);

  return { world, reveal, focused, onFocus, onBlur, onKeyDown };
}
