// Where the floating window sits: kept inside the viewport, moved by dragging its bar, and
// its launcher in the sidebar's slot while there is one.
import { useEffect, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { isElement } from "../../../lib/domNodes";

export const WIDTH = 420;
export const HEIGHT = 680;
const MEASURE_FALLBACK = { width: 420, height: 640 };
const EDGE = 8;
const START = { left: 272, top: 56 };
const SLOT_SELECTOR = "[data-pellwick-launcher-slot]";

/** A position kept 8 px inside the viewport for a window of that size. */
export function clampPosition(
  left: number,
  top: number,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
) {
  const width = size.width > 0 ? size.width : MEASURE_FALLBACK.width;
  const height = size.height > 0 ? size.height : MEASURE_FALLBACK.height;
  return {
    left: Math.max(EDGE, Math.min(left, viewport.width - width - EDGE)),
    top: Math.max(EDGE, Math.min(top, viewport.height - height - EDGE)),
  };
}

export function useLauncherSlot(): Element | null {
  const [slot, setSlot] = useState<Element | null>(() => document.querySelector(SLOT_SELECTOR));
  useEffect(() => {
    const find = () => setSlot(document.querySelector(SLOT_SELECTOR));
    find();
    const observer = new MutationObserver(find);
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, []);
  return slot;
}

export function useViewport() {
  const [viewport, setViewport] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const resize = () => setViewport({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", resize);
    return () => window.removeEventListener("resize", resize);
  }, []);
  return viewport;
}

/** The window's position, and the bar's pointer-down handler that drags it (not from its buttons). */
export function useDragPosition(frame: RefObject<HTMLDivElement | null>) {
  const [position, setPosition] = useState(START);
  const drag = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!isElement(event.target) || event.target.closest("button") !== null || event.button !== 0) return;
    const startX = event.clientX;
    const startY = event.clientY;
    const from = position;
    const move = (moveEvent: PointerEvent) => {
      const rect = frame.current?.getBoundingClientRect();
      setPosition(
        clampPosition(
          from.left + moveEvent.clientX - startX,
          from.top + moveEvent.clientY - startY,
          { width: rect?.width ?? 0, height: rect?.height ?? 0 },
          {
            width: window.innerWidth,
            height: window.innerHeight,
          },
        ),
      );
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
  };

  return { position, drag };
}
