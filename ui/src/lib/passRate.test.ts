import { describe, expect, it } from "vitest";
import { heatCellColors, labelColorOn, passRateColor } from "./passRate";

describe("the pass-rate scale", () => {
  it("steps at 0.9, 0.7, 0.5, 0.25 and above 0", () => {
    const cases: [number, string][] = [
      [1, "#10b981"],
      [0.9, "#10b981"],
      [0.8999, "#34d399"],
      [0.7, "#34d399"],
      [0.6999, "#fbbf24"],
      [0.5, "#fbbf24"],
      [0.25, "#f59e0b"],
      [0.2499, "#f87171"],
      [0.0001, "#f87171"],
      [0, "#7f1d1d"],
      [-1, "#7f1d1d"],
      [Number.NaN, "#7f1d1d"],
    ];
    for (const [rate, color] of cases) expect(passRateColor(rate), String(rate)).toBe(color);
  });

  it("fills heat cells more opaquely with more samples and picks the more readable text", () => {
    expect(heatCellColors(null, 10)).toEqual({ background: "rgba(100,116,139,0.10)", color: "#64748b", secondary: "#64748b" });
    expect(heatCellColors(0.9, 0)).toEqual(heatCellColors(null, null));
    expect(heatCellColors(0.95, 8)).toEqual({ background: "rgba(16,185,129,0.88)", color: "#0b0f1a", secondary: "#334155" });
    expect(heatCellColors(0.95, 500).background).toBe("rgba(16,185,129,1)");
    // The darkest step reads better in white.
    expect(heatCellColors(0, 40)).toEqual({ background: "rgba(127,29,29,1)", color: "#ffffff", secondary: "#cbd5e1" });
    expect(labelColorOn("#fbbf24", 0.8)).toBe("#0b0f1a");
    // Faint over the dark surface, any colour reads better in white.
    expect(labelColorOn("#fbbf24", 0.1)).toBe("#ffffff");
  });
});
