// The pass-rate colour scale of the workbench screens and the colours of the cells and bars
// filled with it. Text on a filled cell is dark or white, whichever reads better over the
// window's dark surface.

const DARK_TEXT = "#0b0f1a";
const WHITE_TEXT = "#ffffff";
const SURFACE = "#0f172a";

/** The scale colour of a rate 0..1; anything that is not a number counts as 0. */
export function passRateColor(rate: number): string {
  const r = Number.isFinite(rate) ? rate : 0;
  if (r >= 0.9) return "#10b981";
  if (r >= 0.7) return "#34d399";
  if (r >= 0.5) return "#fbbf24";
  if (r >= 0.25) return "#f59e0b";
  if (r > 0) return "#f87171";
  return "#7f1d1d";
}

type Rgb = [number, number, number];

function rgbOf(hex: string): Rgb {
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}

function blendOverSurface([r, g, b]: Rgb, opacity: number): Rgb {
  const [underR, underG, underB] = rgbOf(SURFACE);
  const mix = (channel: number, under: number) => opacity * channel + (1 - opacity) * under;
  return [mix(r, underR), mix(g, underG), mix(b, underB)];
}

function luminance([r, g, b]: Rgb): number {
  const linear = (channel: number) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(a: Rgb, b: Rgb): number {
  const [first, second] = [luminance(a), luminance(b)];
  const [light, dark] = first >= second ? [first, second] : [second, first];
  return (light + 0.05) / (dark + 0.05);
}

/** Dark or white text for a scale colour shown at `opacity` over the dark surface; ties go dark. */
export function labelColorOn(hex: string, opacity: number): string {
  const shown = blendOverSurface(rgbOf(hex), opacity);
  return contrast(shown, rgbOf(DARK_TEXT)) >= contrast(shown, rgbOf(WHITE_TEXT)) ? DARK_TEXT : WHITE_TEXT;
}

export interface HeatCellColors {
  background: string;
  color: string;
  /** The small secondary text (the sample count). */
  secondary: string;
}

/** A heat cell: grey without a value or samples, else the scale colour, more opaque with more samples. */
export function heatCellColors(rate: number | null, samples: number | null): HeatCellColors {
  if (rate === null || !Number.isFinite(rate) || samples === null || !Number.isFinite(samples) || samples <= 0) {
    return { background: "rgba(100,116,139,0.10)", color: "#64748b", secondary: "#64748b" };
  }
  const hex = passRateColor(rate);
  const opacity = 0.78 + Math.min(0.22, samples / 80);
  const [r, g, b] = rgbOf(hex);
  const color = labelColorOn(hex, opacity);
  return {
    background: `rgba(${r},${g},${b},${Number(opacity.toFixed(4))})`,
    color,
    secondary: color === DARK_TEXT ? "#334155" : "#cbd5e1",
  };
}
