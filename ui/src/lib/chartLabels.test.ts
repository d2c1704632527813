import { describe, expect, it } from "vitest";
import { fitText, fittingLabels } from "./chartLabels";

describe("chart labels that fit", () => {
  const sixEach = (text: string) => text.length * 6;

  it("draws a label only when it starts past the last drawn one and ends inside the box", () => {
    const labels = [
      { x: 0, text: "aaaa" }, // ends at 24: the next may start at 30
      { x: 10, text: "b" },
      { x: 30, text: "cc" },
      { x: 45, text: "d" },
      { x: 100, text: "eeeeeeeeee" }, // would end at 160, past the box
      { x: 120, text: "f" },
      { x: 140, text: "" },
    ];
    expect(fittingLabels(labels, sixEach, 150).map((label) => [label.index, label.x, label.text])).toEqual([
      [0, 0, "aaaa"],
      [2, 30, "cc"],
      [5, 120, "f"],
    ]);
  });

  it("cuts a label that is too wide with an ellipsis", () => {
    const cases: [string, number, string][] = [
      ["v2026.01", 48, "v2026.01"],
      ["v2026.01-rc", 48, "v2026.0…"],
      ["v2026.01-rc", 12, "v…"],
      ["v2026.01-rc", 11, ""],
    ];
    for (const [text, room, shown] of cases) expect(fitText(text, room, sixEach), `${text} in ${room}`).toBe(shown);
  });
});
