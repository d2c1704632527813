// The drawn face's motion: pure functions of the avatar state and of the clock in seconds.

export const AVATAR_STATES = ["idle", "listening", "thinking", "demonstrating", "waiting", "executing", "blocked", "successful"] as const;

export type PellwickAvatarState = (typeof AVATAR_STATES)[number];

export interface ExpressionWeights {
  happy: number;
  relaxed: number;
  surprised: number;
  sad: number;
  angry: number;
}

const BLINK_INTERVALS = [3.4, 4.9, 3.7, 5.3];
const BLINK_CYCLE = BLINK_INTERVALS.reduce((sum, interval) => sum + interval, 0);

/** How closed the eyes are (0 open, 1 shut) at `t` seconds. */
export function blinkAmount(t: number): number {
  let into = ((t % BLINK_CYCLE) + BLINK_CYCLE) % BLINK_CYCLE;
  for (const interval of BLINK_INTERVALS) {
    if (into < interval) break;
    into -= interval;
  }
  if (into < 0.06) return into / 0.06;
  if (into < 0.12) return 1;
  if (into < 0.22) return 1 - (into - 0.12) / 0.1;
  return 0;
}

const EXPRESSIONS: Record<PellwickAvatarState, Partial<ExpressionWeights>> = {
  idle: { happy: 0.22, relaxed: 0.15 },
  listening: { happy: 0.18, surprised: 0.12 },
  thinking: { relaxed: 0.25 },
  demonstrating: { happy: 0.3 },
  waiting: { relaxed: 0.3, happy: 0.1 },
  executing: { relaxed: 0.1 },
  blocked: { sad: 0.3 },
  successful: { happy: 0.8 },
};

// Own keys only: a state named like an Object method is no state.
const isAvatarState = (state: string): state is PellwickAvatarState => Object.hasOwn(EXPRESSIONS, state);

export function expressionWeights(state: string): ExpressionWeights {
  const given = isAvatarState(state) ? EXPRESSIONS[state] : {};
  return { happy: 0, relaxed: 0, surprised: 0, sad: 0, angry: 0, ...given };
}

function fraction(value: number): number {
  return value - Math.floor(value);
}

/** A repeatable pseudo-random number in [0, 1) for step `n` and channel `k`. */
export function gazeHash(n: number, k: number): number {
  return fraction(Math.sin(12.9898 * n + 78.233 * k) * 43758.5453);
}

/** Where the eyes look at `t` seconds: a new point every 1.6 s. */
export function gaze(t: number, state: string): { x: number; y: number } {
  const n = Math.floor(t / 1.6);
  const r = 2 * gazeHash(n, 1) - 1;
  const q = 2 * gazeHash(n, 2) - 1;
  if (state === "listening") return { x: 0.04 * r, y: 0.03 * q };
  if (state === "thinking") return { x: -0.1 + 0.06 * r, y: 0.1 + 0.04 * q };
  if (n % 3 === 0) return { x: 0, y: 0 };
  return { x: 0.16 * r, y: 0.08 * q };
}

const clamp = (value: number, limit: number) => Math.max(-limit, Math.min(limit, value));

export interface FaceValues {
  eyeWidth: number;
  eyeHeight: number;
  /** Null while the eye is too nearly shut to show one. */
  pupilRadius: number | null;
  pupilX: number;
  pupilY: number;
  browLift: number;
  browTilt: number;
  mouthCurve: number;
  mouthHalfWidth: number;
  breathing: number;
}

export function faceValues(t: number, state: string): FaceValues {
  const weights = expressionWeights(state);
  const look = gaze(t, state);
  const openness = state === "listening" ? 1.08 : state === "executing" ? 0.85 : 1;
  const eyeHeight = Math.max(0.5, 4.8 * openness * (1 - 0.9 * blinkAmount(t)));
  const busy = state === "thinking" || state === "executing";
  return {
    eyeWidth: 4.3,
    eyeHeight,
    pupilRadius: eyeHeight > 1.6 ? Math.min(3.1, eyeHeight - 0.6) : null,
    pupilX: clamp(look.x * 11, 1.8),
    pupilY: clamp(-look.y * 11, 1.2),
    browLift: 12 * weights.surprised + 1.2 * weights.happy + (state === "listening" ? 1.5 : 0),
    browTilt: 10 * weights.sad,
    mouthCurve: weights.sad > 0 ? -6 * weights.sad : 1.6 + 5 * weights.happy - (busy ? 1.2 : 0),
    mouthHalfWidth: 3.8 + 2.2 * weights.happy,
    breathing: 1 + 0.015 * Math.sin(1.3 * t),
  };
}

/** Progress (0 to 1) of a looping animation of `period` seconds that starts `delay` late. */
export function loopProgress(t: number, period: number, delay = 0): number {
  const into = (t - delay) % period;
  return (into < 0 ? into + period : into) / period;
}

export interface FaceColours {
  head: string;
  headShade: string;
  blush: string;
  face: string;
  pupil: string;
  eye: string;
  mouth: string;
}

export const LIGHT_FACE_COLOURS: FaceColours = {
  head: "#7c83f0",
  headShade: "#5b62d6",
  blush: "#ff9bb0",
  face: "#fffaf2",
  pupil: "#2d2a4a",
  eye: "#3b3556",
  mouth: "#4a3f6b",
};

export const DARK_FACE_COLOURS: FaceColours = {
  ...LIGHT_FACE_COLOURS,
  head: "#959bf6",
  headShade: "#6a71df",
  eye: "#2f2b4d",
  mouth: "#3a3260",
};
