import { describe, expect, it } from "vitest";
import { dragView, poseFor, wheelView } from "./vrmPose";

describe("poses", () => {
  it.each([
    ["idle", [1.4, 0, 0], [1.4, 0, 0], true],
    ["listening", [1.4, 0, 0], [1.4, 0, 0], true],
    ["waiting", [1.4, 0, 0], [1.4, 0, 0], false],
    ["thinking", [1.4, 0, 0], [1.4, -0.3, 0], false],
    ["demonstrating", [0.8, 0, 0], [0.8, 0, 0], false],
    ["executing", [1.2, 0, 0], [1.2, 0, 0], false],
    ["blocked", [1.4, 0.3, 0], [1.4, -0.3, 0], false],
    ["successful", [-1, 0, -0.3], [-1, 0, 0.3], false],
    ["an unknown state", [1.4, 0, 0], [1.4, 0, 0], false],
    ["constructor", [1.4, 0, 0], [1.4, 0, 0], false],
  ])("%s holds the arms as it should", (state, left, right, legsReset) => {
    const pose = poseFor(state, 0);
    expect(pose.leftUpperArm).toEqual(left);
    expect(pose.rightUpperArm).toEqual(right);
    expect("leftUpperLeg" in pose && "rightUpperLeg" in pose).toBe(legsReset);
    if (legsReset)
      expect([pose.leftUpperLeg, pose.rightUpperLeg]).toEqual([
        [0, 0, 0],
        [0, 0, 0],
      ]);
  });

  it("sways the hips and the head with time in every state", () => {
    const t = 1.2;
    for (const state of ["idle", "successful", "blocked"]) {
      const pose = poseFor(state, t);
      expect(pose.hips).toEqual([0, 0.02 * Math.cos(t), 0]);
      expect(pose.head).toEqual([0.02 * Math.sin(t), 0.03 * Math.cos(t), 0]);
    }
  });
});

describe("view controls", () => {
  const start = { rotation: Math.PI, zoom: 3.5, panX: 0, panY: 0 };

  it("turns by 0.008 rad a pixel sideways, and ignores the vertical movement of a plain drag", () => {
    expect(dragView(start, 100, 40, false)).toEqual({ ...start, rotation: Math.PI + 0.8 });
  });

  it("pans with Shift: right and up on screen move the camera right and up", () => {
    const moved = dragView(start, 40, -20, true);
    expect(moved.rotation).toBe(Math.PI);
    expect(moved.panX).toBeCloseTo(0.2, 12);
    expect(moved.panY).toBeCloseTo(0.1, 12);
  });

  it("keeps the zoom between 1.5 and 8 however far the wheel turns", () => {
    let view = start;
    for (let i = 0; i < 1000; i += 1) view = wheelView(view, 120);
    expect(view.zoom).toBe(8);
    for (let i = 0; i < 1000; i += 1) view = wheelView(view, -120);
    expect(view.zoom).toBe(1.5);
    expect(wheelView(start, 100).zoom).toBeCloseTo(4, 12);
    expect(wheelView(start, Number.NaN)).toEqual(start);
  });
});
