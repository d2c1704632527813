import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { textWidth } from "../../../lib/chartLabels";
import { ReportChart } from "./ReportChart";
import type { ChartKind, ChartRow } from "./reportRules";

const N = 3000;
const rows = (label: (i: number) => string, primary: (i: number) => number, secondary: (i: number) => number = () => 0): ChartRow[] =>
  Array.from({ length: N }, (_, i) => ({
    label: label(i),
    primary: primary(i),
    secondary: secondary(i),
    primaryMissing: false,
    secondaryMissing: false,
    primaryAbsent: false,
  }));
const chart = (kind: ChartKind, data: ChartRow[], builtIn = false) => (
  <ReportChart chart={{ key: "k", title: "t", kind, builtIn, rows: data }} />
);

// jsdom lays nothing out: give every scroll box a viewport, as the window would.
beforeEach(() => {
  vi.spyOn(Element.prototype, "clientHeight", "get").mockReturnValue(320);
  vi.spyOn(Element.prototype, "clientWidth", "get").mockReturnValue(640);
});

function scroll(box: Element, to: { top?: number; left?: number }) {
  if (to.top !== undefined) box.scrollTop = to.top;
  if (to.left !== undefined) box.scrollLeft = to.left;
  fireEvent.scroll(box);
}

describe("charts of thousands of rows", () => {
  it("draws only the bar and paired-bar rows in view, with every row's numbers in the list's name and each drawn row's tooltip", () => {
    const cases: [ChartKind, ChartRow[], (i: number) => string, number][] = [
      [
        "bar",
        rows(
          (i) => `outcome ${i}`,
          (i) => i + 1,
        ),
        (i) => `outcome ${i}: ${i + 1}`,
        24,
      ],
      [
        "paired-bars",
        rows(
          (i) => `case-${i}`,
          (i) => 100 + i,
          (i) => 7000 - i,
        ),
        (i) => `case-${i}: ${100 + i} / ${7000 - i}`,
        30,
      ],
    ];
    for (const [kind, data, text, rowHeight] of cases) {
      const { unmount } = render(chart(kind, data));
      const list = screen.getByRole("list");
      expect(list.getAttribute("aria-label"), kind).toBe(Array.from({ length: N }, (_, i) => text(i)).join("; "));
      const drawn = () => within(list).getAllByRole("listitem");
      expect(drawn().length, kind).toBeLessThan(60);
      expect(drawn()[0]!.getAttribute("title")).toBe(text(0));
      // Scrolled to the middle, the middle rows are drawn in their place.
      scroll(list.parentElement!, { top: rowHeight * 1500 });
      const titles = drawn().map((row) => row.getAttribute("title"));
      expect(titles, kind).toContain(text(1500));
      expect(titles, kind).not.toContain(text(0));
      expect(drawn().length, kind).toBeLessThan(60);
      unmount();
    }
  });

  it("draws a pareto of 3000 bars as one path with the labels that fit, one hover readout and a table of the rows in view", () => {
    const data = rows(
      (i) => `E${i} syntax error`,
      (i) => N - i,
      (i) => (i + 1) / N,
    );
    const { container } = render(chart("pareto", data));
    const svg = screen.getByRole("img");
    expect(svg.getAttribute("aria-label")!.split("; ")).toHaveLength(N);
    expect(svg.getAttribute("aria-label")).toContain("E1500 syntax error: 1500 · 50.0%");
    expect(svg.querySelectorAll("path")).toHaveLength(1);
    expect(svg.querySelectorAll("rect, circle")).toHaveLength(0);
    const labels = [...svg.querySelectorAll("text.reports__svg-label")].map((label) => ({
      x: Number(label.getAttribute("x")),
      text: label.textContent,
    }));
    expect(labels.length).toBeGreaterThan(1);
    expect(labels.length).toBeLessThan(20);
    for (let i = 1; i < labels.length; i += 1)
      expect(labels[i]!.x).toBeGreaterThanOrEqual(labels[i - 1]!.x + textWidth(labels[i - 1]!.text, 11));

    // jsdom's box is 0 wide at 0: the pointer's x is the drawing's.
    const readout = container.querySelector(".reports__readout")!;
    fireEvent.pointerMove(svg, { clientX: 350, clientY: 100 });
    expect(readout).toHaveTextContent("E1500 syntax error: 1500 · 50.0%");
    expect(container.querySelectorAll(".reports__pareto-mark rect")).toHaveLength(1);
    fireEvent.pointerMove(svg, { clientX: 30, clientY: 100 });
    expect(readout).toHaveTextContent(/^$/);
    fireEvent.pointerMove(svg, { clientX: 639, clientY: 100 });
    expect(readout).toHaveTextContent("E2994 syntax error: 6 · 99.8%");
    fireEvent.pointerLeave(svg);
    expect(readout).toHaveTextContent(/^$/);

    const table = screen.getByRole("table");
    const bodyRows = within(table)
      .getAllByRole("row")
      .filter((row) => within(row).queryAllByRole("cell").length === 3);
    expect(bodyRows.length).toBeLessThan(60);
    expect(bodyRows[0]).toHaveTextContent("E0 syntax error30000.0%");
    scroll(table.parentElement!, { top: 26 * 2990 });
    expect(within(table).getByText("E2999 syntax error").closest("tr")).toHaveTextContent("E2999 syntax error1100.0%");
  });

  it("keeps grouped bars at full size in a scroll box, drawing the groups in view with a tooltip and a label that fits", () => {
    const data = rows(
      (i) => `v2026.${i}-release`,
      (i) => (i % 100) / 100,
      (i) => ((i * 7) % 100) / 100,
    );
    render(chart("grouped-bars", data, true));
    expect(screen.getByText("Blue: compilation · Green: accuracy")).toBeInTheDocument();
    const svg = screen.getByRole("img");
    expect(svg.getAttribute("width")).toBe(String(50 + 90 * N));
    expect(svg.getAttribute("height")).toBe("220");
    expect(svg.getAttribute("aria-label")!.split("; ")).toHaveLength(N);
    const groups = () => [...svg.querySelectorAll("g")];
    expect(groups().length).toBeLessThan(20);
    expect(groups()[0]!.querySelector("title")).toHaveTextContent("v2026.0-release: 0 / 0");
    scroll(svg.parentElement!, { left: 90 * 1537 });
    const shown = groups().find((group) => group.querySelector("title")!.textContent.startsWith("v2026.1537-release:"))!;
    expect(shown.querySelector("title")).toHaveTextContent("v2026.1537-release: 0.37 / 0.59");
    expect(shown.querySelector("rect")!.getAttribute("x")).toBe(String(50 + 90 * 1537));
    for (const label of svg.querySelectorAll("text.reports__svg-label")) {
      expect(textWidth(label.textContent, 11)).toBeLessThanOrEqual(84);
      expect(label.textContent).toMatch(/^v2026\.\d*…?$/);
    }
    expect(groups().length).toBeLessThan(20);
  });
});
