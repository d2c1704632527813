import { useId } from "react";
import { DARK_FACE_COLOURS, LIGHT_FACE_COLOURS, faceValues, loopProgress } from "./faceMath";
import { useAnimationClock, useDarkTheme, usePrefersReducedMotion } from "./motion";

export interface PellwickFaceAvatarProps {
  state: string;
  /** Pixels; the 48-unit drawing is scaled to it. */
  size?: number;
  /** A disabled face holds still. */
  disabled?: boolean;
}

const n = (value: number) => Number(value.toFixed(3));

function ThinkingDots({ t, colour }: { t: number; colour: string }) {
  return (
    <g className="pellwick-face__dots">
      {[44, 48, 52].map((x, index) => {
        const progress = loopProgress(t, 1.3, index * 0.2);
        return <circle key={x} cx={x} cy={n(10 - 6 * progress)} r={1.5} fill={colour} opacity={n(1 - progress)} />;
      })}
    </g>
  );
}

function star(cx: number, cy: number, radius: number): string {
  const points: string[] = [];
  for (let i = 0; i < 8; i += 1) {
    const angle = (Math.PI / 4) * i - Math.PI / 2;
    const r = i % 2 === 0 ? radius : radius * 0.38;
    points.push(n(cx + r * Math.cos(angle)) + "," + n(cy + r * Math.sin(angle)));
  }
  return points.join(" ");
}

function Stars({ t }: { t: number }) {
  return (
    <g className="pellwick-face__stars">
      {[
        { x: 42, y: 6, delay: 0 },
        { x: 6, y: 9, delay: 0.7 },
      ].map(({ x, y, delay }) => {
        const twinkle = 0.5 + 0.5 * Math.sin(2 * Math.PI * loopProgress(t, 1.4, delay));
        return <polygon key={x} points={star(x, y, 2 + 1.5 * twinkle)} fill="#ffd166" opacity={n(0.4 + 0.6 * twinkle)} />;
      })}
    </g>
  );
}

/** The drawn Pellwick: blinks, looks about and shows the state's expression. */
export function PellwickFaceAvatar({ state, size = 44, disabled = false }: PellwickFaceAvatarProps) {
  const reducedMotion = usePrefersReducedMotion();
  const t = useAnimationClock(!disabled && !reducedMotion);
  const colours = useDarkTheme() ? DARK_FACE_COLOURS : LIGHT_FACE_COLOURS;
  const shadowId = "pellwick-face-shadow-" + useId().replace(/[^A-Za-z0-9_-]/g, "");
  const face = faceValues(t, state);
  const browY = 13 - face.browLift;
  const listening = state === "listening";

  return (
    <svg
      className="pellwick-face"
      viewBox="0 0 48 48"
      width={size}
      height={size}
      role="img"
      aria-label="Pellwick avatar"
      data-state={state}
      overflow="visible"
    >
      {/* The head's soft shadow is a gradient, not a filter: a filter is worked out again
          in every frame that the head breathes, and that costs the page its frames. */}
      <defs>
        <radialGradient id={shadowId}>
          <stop offset="0.78" stopColor={colours.headShade} stopOpacity="0.45" />
          <stop offset="1" stopColor={colours.headShade} stopOpacity="0" />
        </radialGradient>
      </defs>
      <ellipse cx={24} cy={42} rx={22} ry={10} fill={colours.headShade} />
      <g data-part="head" transform={`translate(24 38) scale(1 ${n(face.breathing)}) translate(-24 -38)`}>
        <ellipse cx={7} cy={20} rx={5} ry={6} fill={colours.headShade} />
        <ellipse cx={41} cy={20} rx={5} ry={6} fill={colours.headShade} />
        <ellipse cx={24} cy={21.2} rx={19.4} ry={20.4} fill={`url(#${shadowId})`} />
        <ellipse data-part="skull" cx={24} cy={20} rx={17} ry={18} fill={colours.head} />
        <ellipse cx={11.5} cy={26} rx={4} ry={2.6} fill={colours.blush} opacity={0.7} />
        <ellipse cx={36.5} cy={26} rx={4} ry={2.6} fill={colours.blush} opacity={0.7} />
        {[18, 30].map((x) => (
          <g key={x} data-part="eye">
            <ellipse cx={x} cy={19} rx={face.eyeWidth} ry={n(face.eyeHeight)} fill={colours.face} stroke={colours.eye} strokeWidth={0.8} />
            {face.pupilRadius !== null && (
              <g data-part="pupil">
                <circle cx={n(x + face.pupilX)} cy={n(19 + face.pupilY)} r={n(face.pupilRadius)} fill={colours.pupil} />
                <circle cx={n(x + face.pupilX + 1)} cy={n(19 + face.pupilY - 1.1)} r={0.9} fill={colours.face} />
                <circle cx={n(x + face.pupilX - 0.9)} cy={n(19 + face.pupilY + 0.9)} r={0.45} fill={colours.face} />
              </g>
            )}
          </g>
        ))}
        {/* Brows tilt up at their inner ends. */}
        <path
          data-part="brow"
          d={`M14 ${n(browY)} Q18 ${n(browY - 1.2)} 22 ${n(browY)}`}
          transform={`rotate(${n(-face.browTilt)} 18 ${n(browY)})`}
          stroke={colours.eye}
          strokeWidth={1.3}
          strokeLinecap="round"
          fill="none"
        />
        <path
          data-part="brow"
          d={`M34 ${n(browY)} Q30 ${n(browY - 1.2)} 26 ${n(browY)}`}
          transform={`rotate(${n(face.browTilt)} 30 ${n(browY)})`}
          stroke={colours.eye}
          strokeWidth={1.3}
          strokeLinecap="round"
          fill="none"
        />
        <ellipse cx={24} cy={25} rx={1.1} ry={0.7} fill={colours.headShade} opacity={0.5} />
        {listening ? (
          <ellipse data-part="mouth" cx={24} cy={31} rx={2.4} ry={2.8} fill={colours.mouth} />
        ) : (
          <path
            data-part="mouth"
            d={`M${n(24 - face.mouthHalfWidth)} 30 Q24 ${n(30 + face.mouthCurve)} ${n(24 + face.mouthHalfWidth)} 30`}
            stroke={colours.mouth}
            strokeWidth={1.4}
            strokeLinecap="round"
            fill="none"
          />
        )}
      </g>
      {(state === "thinking" || state === "executing") && <ThinkingDots t={t} colour={colours.head} />}
      {state === "successful" && <Stars t={t} />}
    </svg>
  );
}
