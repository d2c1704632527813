import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { createFramePacer } from "./framePacer";

const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

function mediaQuery(query: string): MediaQueryList | null {
  if (typeof window.matchMedia !== "function") return null;
  try {
    return window.matchMedia(query);
  } catch {
    return null;
  }
}

/** Whether the user asked the system for less motion, followed as it changes. */
export function usePrefersReducedMotion(): boolean {
  const [reduced, setReduced] = useState(() => mediaQuery(REDUCED_MOTION_QUERY)?.matches ?? false);
  useEffect(() => {
    const query = mediaQuery(REDUCED_MOTION_QUERY);
    if (query === null) return;
    setReduced(query.matches);
    const follow = (event: MediaQueryListEvent) => setReduced(event.matches);
    query.addEventListener?.("change", follow);
    return () => query.removeEventListener?.("change", follow);
  }, []);
  return reduced;
}

/** Whether the page is in the dark theme (the class the theme controller puts on the root). */
export function useDarkTheme(): boolean {
  const root = document.documentElement;
  const [dark, setDark] = useState(() => root.classList.contains("dark"));
  useEffect(() => {
    setDark(root.classList.contains("dark"));
    if (typeof MutationObserver !== "function") return;
    const observer = new MutationObserver(() => setDark(root.classList.contains("dark")));
    observer.observe(root, { attributes: true, attributeFilter: ["class"] });
    return () => observer.disconnect();
  }, [root]);
  return dark;
}

const FRAME_STEP_MS = 33;

/**
 * Seconds since the caller appeared, advanced on animation frames at most every 33 ms, and
 * less often when drawing the caller makes the page's frames late (see the frame pacer);
 * 0 for good while `running` is false or the page has no animation frames.
 */
export function useAnimationClock(running: boolean): number {
  const [seconds, setSeconds] = useState(0);
  const [started] = useState(() => performance.now());
  useEffect(() => {
    if (!running || typeof window.requestAnimationFrame !== "function") {
      setSeconds(0);
      return;
    }
    const pacer = createFramePacer(FRAME_STEP_MS);
    let frame = 0;
    const tick = (now: number) => {
      // Drawn within this frame, so that its cost is seen in this frame's length.
      if (pacer.draws(now)) flushSync(() => setSeconds(Math.max(0, (now - started) / 1000)));
      frame = window.requestAnimationFrame(tick);
    };
    frame = window.requestAnimationFrame(tick);
    return () => window.cancelAnimationFrame(frame);
  }, [running, started]);
  return running ? seconds : 0;
}
