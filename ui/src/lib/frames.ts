// Long work in steps: a large reply is read, parsed and shared in separate tasks so the page
// draws between them instead of stalling for their sum.

// A hidden window draws no frames; a step never waits longer than this for one.
const LONGEST_WAIT_MS = 50;

/** Resolves in a task of its own once the page has had the chance to draw a frame. */
export function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let started = false;
    const next = () => {
      if (started) return;
      started = true;
      // A frame callback runs before the frame is drawn; the task after it runs once it is.
      setTimeout(resolve, 0);
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(next);
    setTimeout(next, LONGEST_WAIT_MS);
  });
}
