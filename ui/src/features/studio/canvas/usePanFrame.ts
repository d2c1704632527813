// A pan moves the world's transform directly and renders only when it leaves the drawn region,
// at most once a frame. Each move changed the page and rendered past the region's edge, so moves
// that came faster than that work queued up ahead of the frames, which then stood still for
// hundreds of ms; done in the frame's own callback, before it is painted, the moves between two
// frames only note where the pointer is.
import { useEffect, useRef, type RefObject } from "react";
import { flushSync } from "react-dom";
import { regionHolds, type Box, type View } from "./geometry";
import { panOf } from "./lines";
import type { CanvasView } from "./useCanvasView";

export interface PanFrameParts {
  /** The world's layer, which a pan moves directly. */
  world: RefObject<HTMLDivElement | null>;
  /** The drawn region, and whether a pan is under way (then the region grows with it). */
  region: RefObject<Box | null>;
  panning: RefObject<boolean>;
  sizeRef: CanvasView["sizeRef"];
  setView: CanvasView["setView"];
  /** Whether the pan is still the gesture under way when its frame comes. */
  stillPanning: () => boolean;
}

export function usePanFrame({ world, region, panning, sizeRef, setView, stillPanning }: PanFrameParts) {
  const panned = useRef<View | null>(null);
  const panFrame = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (panFrame.current !== null) cancelAnimationFrame(panFrame.current);
    },
    [],
  );

  return {
    /** Notes where the pan has come to; the next frame draws it. */
    panTo(at: View) {
      panned.current = at;
      if (panFrame.current !== null) return;
      panFrame.current = requestAnimationFrame(() => {
        panFrame.current = null;
        const next = panned.current;
        if (next === null || !stillPanning()) return;
        if (world.current !== null) world.current.style.transform = panOf(next);
        const { width, height } = sizeRef.current;
        if (region.current !== null && !regionHolds(region.current, next, width, height)) flushSync(() => setView(next));
      });
    },
    endPan() {
      if (panFrame.current !== null) cancelAnimationFrame(panFrame.current);
      panFrame.current = null;
      panning.current = false;
      const at = panned.current;
      panned.current = null;
      if (at === null) return;
      // Where the pointer was let go, though no frame has come since its last move.
      if (world.current !== null) world.current.style.transform = panOf(at);
      // A view of its own, so the canvas renders and lets go of what the pan left behind.
      setView({ ...at });
    },
  };
}
