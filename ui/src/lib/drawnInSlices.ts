// A page of many heavy items drawn a slice at a time, each slice in a task of its own and as
// background work: a click between two slices (a tab, a pager) takes effect at once instead of
// after the whole page, and a navigation goes before the slices still to draw.
import { startTransition, useEffect, useState } from "react";
import { nextTask } from "./frames";

/** How many of `total` items to draw: `slice` at first, then `slice` more after each task. */
export function useDrawnInSlices(total: number, slice: number): number {
  const [drawn, setDrawn] = useState(slice);
  useEffect(() => {
    if (drawn >= total) return;
    let live = true;
    void nextTask().then(() => {
      if (live) startTransition(() => setDrawn((count) => count + slice));
    });
    return () => {
      live = false;
    };
  }, [drawn, total, slice]);
  return Math.min(drawn, total);
}
