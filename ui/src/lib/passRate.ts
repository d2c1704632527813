// The pass-rate colour scale of the workbench screens (a rate 0..1).
export function passRateColor(rate: number): string {
  if (rate >= 0.9) return "#10b981";
  if (rate >= 0.7) return "#34d399";
  if (rate >= 0.5) return "#fbbf24";
  if (rate >= 0.25) return "#f59e0b";
  if (rate > 0) return "#f87171";
  return "#7f1d1d";
}
