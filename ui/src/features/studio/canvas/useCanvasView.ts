// The canvas's view: the surface's size, the pan and zoom that place the graph on it, the fit,
// and the zoom of the wheel and the toolbar. The view fits the graph until the user moves it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { NodeLayout, WorkflowGraph, WorkflowNode } from "../model/types";
import { START_VIEW, ZOOM_STEP, fitView, nodeBox, placeOf, zoomAbout, type View } from "./geometry";

const FALLBACK_SIZE = { width: 960, height: 600 };

/**
 * The element's size, measured before the first paint (so the first frame is already the
 * fitted view) and again whenever it changes; null until then. `latest` holds a measurement
 * at once, before the render that shows it, so a layout effect of the same commit can use it.
 */
function useElementSize(element: { current: HTMLElement | null }) {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const latest = useRef<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const box = element.current;
    if (box === null) return;
    const measure = () => {
      const { width, height } = box.getBoundingClientRect();
      // jsdom and a hidden element measure 0: keep a usable size rather than fit to nothing.
      const next = width > 0 && height > 0 ? { width, height } : FALLBACK_SIZE;
      latest.current = next;
      setSize((old) => (old !== null && old.width === next.width && old.height === next.height ? old : next));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [element]);
  return { size, latest };
}

export type CanvasView = ReturnType<typeof useCanvasView>;

/** The view of the element given `surfaceRef`; a fit frames the visible nodes at their stored places. */
export function useCanvasView(
  graph: WorkflowGraph,
  collapsed: ReadonlySet<string>,
  visibleNodes: readonly WorkflowNode[],
  stored: ReadonlyMap<string, NodeLayout>,
) {
  const surfaceRef = useRef<HTMLDivElement>(null);
  const { size: measured, latest: measuring } = useElementSize(surfaceRef);
  const size = measured ?? FALLBACK_SIZE;
  const [view, setView] = useState<View>(START_VIEW);
  // Whether the user zoomed, reset or panned since the last fit: then the view is theirs.
  const userView = useRef(false);

  const fitTo = useCallback(
    (width: number, height: number) => {
      const boxes = visibleNodes.map((node) => nodeBox(placeOf(stored, node.id)));
      setView(fitView(boxes, width, height));
    },
    [visibleNodes, stored],
  );
  const fit = useCallback(() => fitTo(size.width, size.height), [fitTo, size]);

  // Fit after the node count, the connection count or the collapsed set changes, and to the
  // surface's first measurement in the commit that takes it: the graph is first drawn at the
  // fitted view, never at the start view on the way there.
  const collapsedKey = [...collapsed].sort().join("\n");
  const fitRef = useRef(fitTo);
  fitRef.current = fitTo;
  const lastFit = useRef<unknown[]>([]);
  useLayoutEffect(() => {
    const now = measuring.current;
    const inputs = [now, graph.nodes.length, graph.edges.length, collapsedKey];
    // The render that only takes in a measurement already fitted to has nothing to fit.
    if (inputs.every((input, i) => input === lastFit.current[i])) return;
    lastFit.current = inputs;
    if (now !== null && !userView.current) fitRef.current(now.width, now.height);
  }, [graph.nodes.length, graph.edges.length, collapsedKey, measured, measuring]);

  const zoomBy = (factor: number) => {
    userView.current = true;
    setView((old) => zoomAbout(old, factor, size.width / 2, size.height / 2));
  };

  useEffect(() => {
    const surface = surfaceRef.current;
    if (surface === null) return;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY === 0) return;
      event.preventDefault();
      const rect = surface.getBoundingClientRect();
      userView.current = true;
      setView((old) => zoomAbout(old, event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, event.clientX - rect.left, event.clientY - rect.top));
    };
    surface.addEventListener("wheel", onWheel, { passive: false });
    return () => surface.removeEventListener("wheel", onWheel);
  }, []);

  const viewRef = useRef(view);
  viewRef.current = view;
  const sizeRef = useRef(size);
  sizeRef.current = size;

  /** Moves the view on the user's behalf: from then on a change of the graph leaves it where it is. */
  const takeView = (next: View) => {
    userView.current = true;
    setView(next);
  };

  // A scroll of the surface (the browser bringing a focused element into view) becomes a pan,
  // so the view stays the one transform that places the graph.
  const absorbScroll = (): View => {
    const box = surfaceRef.current;
    let current = viewRef.current;
    if (box !== null && (box.scrollLeft !== 0 || box.scrollTop !== 0)) {
      current = { ...current, x: current.x - box.scrollLeft, y: current.y - box.scrollTop };
      box.scrollLeft = 0;
      box.scrollTop = 0;
      viewRef.current = current;
      takeView(current);
    }
    return current;
  };

  const refit = () => {
    userView.current = false;
    fit();
  };

  return { surfaceRef, measured, size, view, setView, userView, viewRef, sizeRef, zoomBy, takeView, absorbScroll, refit };
}
