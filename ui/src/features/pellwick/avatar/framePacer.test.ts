import { describe, expect, it } from "vitest";
import { createFramePacer } from "./framePacer";

const FRAME = 1000 / 60;

/**
 * A page at 60 Hz whose frame is `cost(t)` ms longer when the animation drew in it; runs for
 * `ms` from `from` and tells how many frames the page drew and how many of them the animation drew in.
 */
function run(pacer: ReturnType<typeof createFramePacer>, ms: number, cost: (t: number) => number, from = 0) {
  let t = from;
  let frames = 0;
  let drawn = 0;
  while (t < from + ms) {
    const drew = pacer.draws(t);
    frames += 1;
    if (drew) drawn += 1;
    t += FRAME + (drew ? cost(t) : 0);
  }
  return { frames, drawn, end: t };
}

describe("the frame pacer", () => {
  it("draws every 33 ms while drawing is cheap", () => {
    const pacer = createFramePacer(33);
    const { frames, drawn } = run(pacer, 2000, () => 0.5);
    expect(pacer.stepMs).toBe(33);
    expect(drawn).toBeGreaterThanOrEqual(28);
    expect(drawn).toBeLessThanOrEqual(frames / 2 + 1);
  });

  it.each([
    ["every frame", 12, 0],
    ["every 33 ms", 50, 33],
    ["every 33 ms", 150, 33],
  ])("drawing %s at a cost of %s ms a frame lowers its own rate, and the page keeps nine frames in ten", (_how, cost, minStep) => {
    const pacer = createFramePacer(minStep);
    run(pacer, 3000, () => cost); // learning
    const { frames, drawn } = run(pacer, 10_000, () => cost, 3000);
    expect(drawn).toBeGreaterThan(0);
    expect(frames).toBeGreaterThanOrEqual(0.9 * (10_000 / FRAME));
    expect(pacer.stepMs).toBeGreaterThan(minStep);
  });

  it("comes back to its full rate once drawing is cheap again", () => {
    const pacer = createFramePacer(33);
    const dear = run(pacer, 5000, () => 80);
    expect(pacer.stepMs).toBeGreaterThan(1000);
    run(pacer, 10_000, () => 0, dear.end);
    expect(pacer.stepMs).toBe(33);
  });

  it("is not thrown by one long frame, such as the one in which the panel opens", () => {
    const pacer = createFramePacer(33);
    expect(pacer.draws(0)).toBe(true);
    pacer.draws(900);
    const { frames, drawn } = run(pacer, 2000, () => 0.5, 900 + FRAME);
    expect(pacer.stepMs).toBe(33);
    expect(drawn).toBeGreaterThanOrEqual(frames / 2 - 2);
  });

  it("takes a page that is slow by itself for what it is, and keeps drawing at its pace", () => {
    const pacer = createFramePacer(33);
    // Every frame 40 ms long, drawing or not.
    let t = 0;
    let drawn = 0;
    for (let frame = 0; frame < 200; frame += 1, t += 40) if (pacer.draws(t)) drawn += 1;
    expect(drawn).toBeGreaterThanOrEqual(180);
  });
});
