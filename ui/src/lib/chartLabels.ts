// Chart labels placed before they are drawn, so that none overlaps another: how wide a text
// will be, and which labels of a crowded axis fit.
let context: OffscreenCanvasRenderingContext2D | null | undefined;
let family = "sans-serif";
let font = "";

/**
 * How wide `text` is drawn at `fontSize`: measured on an off-screen canvas in the page's own
 * font where the engine offers one, else bounded by one font size per character, which no
 * Latin glyph exceeds, so labels placed by either never overlap.
 */
export function textWidth(text: string, fontSize: number): number {
  if (context === undefined) {
    context = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1).getContext("2d") : null;
    if (context !== null && typeof document !== "undefined" && document.body !== null)
      family = getComputedStyle(document.body).fontFamily || family;
  }
  if (context === null) return text.length * fontSize;
  const wanted = `${fontSize}px ${family}`;
  if (wanted !== font) {
    context.font = wanted;
    font = wanted;
  }
  return context.measureText(text).width;
}

export type PlacedLabel = { index: number; x: number; text: string };

/**
 * The labels that fit, left to right, each starting at its x: one is drawn only when it begins
 * `gap` past the end of the last one drawn and ends by `right`; the others are left out.
 */
export function fittingLabels(
  labels: { x: number; text: string }[],
  width: (text: string) => number,
  right: number,
  gap = 6,
): PlacedLabel[] {
  const placed: PlacedLabel[] = [];
  let free = -Infinity;
  labels.forEach(({ x, text }, index) => {
    if (x < free || text === "") return;
    const end = x + width(text);
    if (end > right) return;
    placed.push({ index, x, text });
    free = end + gap;
  });
  return placed;
}

/** `text` cut with "…" until it is at most `room` wide; empty when not even one character fits. */
export function fitText(text: string, room: number, width: (text: string) => number): string {
  if (width(text) <= room) return text;
  for (let length = text.length - 1; length > 0; length -= 1) {
    const cut = text.slice(0, length) + "…";
    if (width(cut) <= room) return cut;
  }
  return "";
}
