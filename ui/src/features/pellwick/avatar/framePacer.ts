// An avatar's animation must never cost the page its frames. The pacer decides, frame by
// frame, whether the animation draws: at most every `minStepMs`, and less often when its
// drawing makes the page's next frame late, so that its drawing takes no more than a small
// share of the page's time. It keeps the last few frame lengths after a drawing frame and
// after one without, and spaces its drawings by the difference of their medians: one long
// frame (the panel opening, a busy moment of the page) moves nothing.
import { present } from "../../../lib/present";

export interface FramePacer {
  /** Whether the animation draws in the frame at `now` (the frame's time, ms); always when `wanted` (the user moved it). */
  draws(now: number, wanted?: boolean): boolean;
  /** The present spacing of its drawings, ms. */
  readonly stepMs: number;
}

const FRAME_MS = 1000 / 60;
const SAMPLES = 5;
// A frame after a pause of the page (a hidden window) tells nothing.
const PAUSE_MS = 1000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return present(sorted[Math.floor((sorted.length - 1) / 2)], "a frame sample");
}

export function createFramePacer(minStepMs: number, { maxStepMs = 2000, share = 0.05 } = {}): FramePacer {
  let step = minStepMs;
  let lastDrawn = -Infinity;
  let previous: { at: number; drew: boolean } | null = null;
  // Until measured, frames are taken to be those of a 60 Hz display, drawing or not.
  const afterDrawing = [FRAME_MS, FRAME_MS, FRAME_MS];
  const afterPlain = [FRAME_MS, FRAME_MS, FRAME_MS];
  const keep = (samples: number[], value: number) => {
    samples.push(value);
    if (samples.length > SAMPLES) samples.shift();
  };

  return {
    get stepMs() {
      return step;
    },
    draws(now: number, wanted = false) {
      if (previous !== null) {
        const interval = now - previous.at;
        if (interval > 0 && interval < PAUSE_MS) keep(previous.drew ? afterDrawing : afterPlain, interval);
      }
      const cost = Math.max(0, median(afterDrawing) - median(afterPlain));
      step = Math.min(maxStepMs, Math.max(minStepMs, cost / share));
      const drew = wanted || now - lastDrawn >= step;
      if (drew) lastDrawn = now;
      previous = { at: now, drew };
      return drew;
    },
  };
}
