// The 3D avatar's pose for each state, as rotations (radians about x, y, z) of the model's
// normalised humanoid bones, and how dragging and the wheel move the view.
import { clampZoom, type VrmView } from "../storage";

export type BoneRotation = readonly [number, number, number];
export type Pose = Readonly<Record<string, BoneRotation>>;

const ARMS_DOWN: BoneRotation = [1.4, 0, 0];

const ARMS: Readonly<Record<string, readonly [BoneRotation, BoneRotation]>> = {
  thinking: [ARMS_DOWN, [1.4, -0.3, 0]],
  demonstrating: [
    [0.8, 0, 0],
    [0.8, 0, 0],
  ],
  executing: [
    [1.2, 0, 0],
    [1.2, 0, 0],
  ],
  blocked: [
    [1.4, 0.3, 0],
    [1.4, -0.3, 0],
  ],
  successful: [
    [-1, 0, -0.3],
    [-1, 0, 0.3],
  ],
};

/** The pose of `state` at `t` seconds; idle, listening, waiting and unknown states hang the arms. */
export function poseFor(state: string, t: number): Pose {
  const [left, right] = (Object.hasOwn(ARMS, state) ? ARMS[state] : undefined) ?? [ARMS_DOWN, ARMS_DOWN];
  const pose: Record<string, BoneRotation> = {
    leftUpperArm: left,
    rightUpperArm: right,
    hips: [0, 0.02 * Math.cos(t), 0],
    head: [0.02 * Math.sin(t), 0.03 * Math.cos(t), 0],
  };
  if (state === "idle" || state === "listening") {
    pose.leftUpperLeg = [0, 0, 0];
    pose.rightUpperLeg = [0, 0, 0];
  }
  return pose;
}

export const TURN_PER_PIXEL = 0.008;
export const PAN_PER_PIXEL = 0.005;
export const ZOOM_PER_WHEEL_UNIT = 0.005;

/** A drag of (dx, dy) pixels: turns the model, or with Shift held pans the camera. */
export function dragView(view: VrmView, dx: number, dy: number, shift: boolean): VrmView {
  if (shift) return { ...view, panX: view.panX + PAN_PER_PIXEL * dx, panY: view.panY - PAN_PER_PIXEL * dy };
  return { ...view, rotation: view.rotation + TURN_PER_PIXEL * dx };
}

/** A wheel step: the camera distance changes with it and stays between 1.5 and 8. */
export function wheelView(view: VrmView, deltaY: number): VrmView {
  if (!Number.isFinite(deltaY)) return view;
  return { ...view, zoom: clampZoom(view.zoom + ZOOM_PER_WHEEL_UNIT * deltaY) };
}
