import { describe, expect, it } from "vitest";
import { AVATAR_STATES, blinkAmount, expressionWeights, faceValues, gaze, loopProgress } from "./faceMath";

describe("blink", () => {
  it.each([
    [0, 0],
    [0.03, 0.5],
    [0.1, 1],
    [0.17, 0.5],
    [0.3, 0],
    [3.39, 0],
    // The second interval starts at 3.4 s, the third at 8.3 s, the fourth at 12 s.
    [3.43, 0.5],
    [8.4, 1],
    [12.17, 0.5],
    [12.1, 1],
    // After 17.3 s the cycle starts again.
    [17.33, 0.5],
    [17.3 * 5 + 3.4 + 0.1, 1],
  ])("at %s s the eyes are %s shut", (t, expected) => {
    expect(blinkAmount(t)).toBeCloseTo(expected, 6);
  });
});

describe("gaze", () => {
  const samples = Array.from({ length: 400 }, (_, i) => i * 0.37);

  it("holds the eyes centred in every third 1.6 s step outside listening and thinking", () => {
    for (const t of [0, 1.59, 4.81, 6.3, 9.7]) expect(gaze(t, "idle")).toEqual({ x: 0, y: 0 });
    expect(gaze(1.6, "idle")).not.toEqual({ x: 0, y: 0 });
    expect(gaze(2, "idle")).toEqual(gaze(3.1, "idle"));
  });

  it.each([
    ["idle", 0, 0, 0.16, 0.08],
    ["listening", 0, 0, 0.04, 0.03],
    ["thinking", -0.1, 0.1, 0.06, 0.04],
  ])("keeps %s within its range around its centre", (state, cx, cy, rx, ry) => {
    const xs = samples.map((t) => gaze(t, state).x - cx);
    const ys = samples.map((t) => gaze(t, state).y - cy);
    for (const x of xs) expect(Math.abs(x)).toBeLessThanOrEqual(rx + 1e-12);
    for (const y of ys) expect(Math.abs(y)).toBeLessThanOrEqual(ry + 1e-12);
    // It wanders over most of that range, both ways.
    expect(Math.max(...xs)).toBeGreaterThan(rx / 2);
    expect(Math.min(...xs)).toBeLessThan(-rx / 2);
  });
});

describe("face values", () => {
  it.each([
    // state, t, eye height, pupil radius, brow lift, brow tilt, mouth curve, mouth half-width
    ["idle", 0.3, 4.8, 3.1, 0.264, 0, 2.7, 4.284],
    ["idle", 0.03, 2.64, 2.04, 0.264, 0, 2.7, 4.284],
    ["idle", 0.1, 0.5, null, 0.264, 0, 2.7, 4.284],
    ["listening", 0.3, 5.184, 3.1, 3.156, 0, 2.5, 4.196],
    ["thinking", 0.3, 4.8, 3.1, 0, 0, 0.4, 3.8],
    ["executing", 0.3, 4.08, 3.1, 0, 0, 0.4, 3.8],
    ["executing", 0.21, 4.08 * (1 - 0.9 * 0.1), 3.1, 0, 0, 0.4, 3.8],
    ["blocked", 0.3, 4.8, 3.1, 0, 3, -1.8, 3.8],
    ["successful", 0.3, 4.8, 3.1, 0.96, 0, 5.6, 5.56],
    ["no such state", 0.3, 4.8, 3.1, 0, 0, 1.6, 3.8],
  ] as const)("%s at %s s", (state, t, eyeHeight, pupil, browLift, browTilt, mouthCurve, mouthHalfWidth) => {
    const face = faceValues(t, state);
    expect(face.eyeHeight).toBeCloseTo(eyeHeight, 6);
    if (pupil === null) expect(face.pupilRadius).toBeNull();
    else expect(face.pupilRadius).toBeCloseTo(pupil, 6);
    expect(face.browLift).toBeCloseTo(browLift, 6);
    expect(face.browTilt).toBeCloseTo(browTilt, 6);
    expect(face.mouthCurve).toBeCloseTo(mouthCurve, 6);
    expect(face.mouthHalfWidth).toBeCloseTo(mouthHalfWidth, 6);
  });

  it("moves the pupils with the gaze, the vertical against it, kept within the eye", () => {
    for (const state of AVATAR_STATES) {
      for (let t = 0; t < 60; t += 0.7) {
        const face = faceValues(t, state);
        const look = gaze(t, state);
        expect(face.pupilX).toBeCloseTo(look.x * 11, 9);
        expect(face.pupilY).toBeCloseTo(Math.max(-1.2, Math.min(1.2, -look.y * 11)), 9);
        expect(Math.abs(face.pupilX)).toBeLessThanOrEqual(1.8);
        expect(Math.abs(face.pupilY)).toBeLessThanOrEqual(1.2);
      }
    }
  });

  it("breathes by 1.5 % with a period of 2π / 1.3 s", () => {
    expect(faceValues(0, "idle").breathing).toBe(1);
    expect(faceValues(Math.PI / 2 / 1.3, "idle").breathing).toBeCloseTo(1.015, 9);
    expect(faceValues((3 * Math.PI) / 2 / 1.3, "idle").breathing).toBeCloseTo(0.985, 9);
  });

  it("weighs only the expressions a state names", () => {
    expect(expressionWeights("waiting")).toEqual({ happy: 0.1, relaxed: 0.3, surprised: 0, sad: 0, angry: 0 });
    expect(expressionWeights("toString")).toEqual({ happy: 0, relaxed: 0, surprised: 0, sad: 0, angry: 0 });
  });
});

describe("loop progress", () => {
  it("runs from 0 to 1 over the period, each delayed start behind the one before", () => {
    expect(loopProgress(0, 1.3)).toBe(0);
    expect(loopProgress(0.65, 1.3)).toBeCloseTo(0.5, 9);
    expect(loopProgress(0.65, 1.3, 0.2)).toBeCloseTo(0.45 / 1.3, 9);
    expect(loopProgress(0.1, 1.3, 0.4)).toBeCloseTo(1 - 0.3 / 1.3, 9);
    expect(loopProgress(2.0, 1.3)).toBeCloseTo(0.7 / 1.3, 9);
  });
});
