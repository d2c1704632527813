import { describe, expect, it } from "vitest";
import { edge, graph as graphOf, node } from "../../../test/studioGraphs";
import type { WorkflowGraph } from "../model/types";
import {
  arrowHeadPath,
  centredOn,
  clampZoom,
  connectionBox,
  connectionPath,
  containerFrame,
  drawnRegion,
  enclosingBox,
  fitView,
  hiddenNodes,
  lanes,
  nearConnection,
  nodeBox,
  positionsOf,
  regionForPan,
  regionServes,
  shownBox,
  socketOffset,
  zoomAbout,
  type View,
} from "./geometry";

describe("canvas geometry", () => {
  it("spreads a side's sockets over the box below the title band", () => {
    expect([socketOffset(0, 1)]).toEqual([52]);
    expect([socketOffset(0, 2), socketOffset(1, 2)]).toEqual([36, 68]);
  });

  it("bends connections by half their width, at least 48", () => {
    expect(connectionPath({ x: 0, y: 0 }, { x: 400, y: 50 })).toBe("M 0 0 C 200 0, 200 50, 400 50");
    expect(connectionPath({ x: 0, y: 0 }, { x: 20, y: 50 })).toBe("M 0 0 C 48 0, -28 50, 20 50");
  });

  it("boxes a connection's curve by its control points, and boxes many boxes with a margin in whole steps", () => {
    // Backwards (right to left), the curve swings out 48 past either end.
    expect(connectionBox({ x: 400, y: 50 }, { x: 20, y: 0 })).toEqual({ left: -170, right: 590, top: 0, bottom: 50 });
    expect(connectionBox({ x: 0, y: 0 }, { x: 20, y: 50 })).toEqual({ left: -28, right: 48, top: 0, bottom: 50 });
    const boxes = [nodeBox({ x: 10, y: -30 }), { left: 700, top: 5, right: 900, bottom: 600 }];
    expect(enclosingBox(boxes, 16)).toEqual({ left: -6, top: -46, right: 916, bottom: 616 });
    expect(enclosingBox(boxes, 16, 512)).toEqual({ left: -512, top: -512, right: 1024, bottom: 1024 });
    expect(enclosingBox([], 16, 512)).toBeNull();
  });

  it("finds the pointer near a connection's curve, not merely inside its box", () => {
    // From (0, 0) to (200, 100): the curve bends by 100 and passes through (100, 50).
    const cases: [string, { x: number; y: number }, boolean][] = [
      ["on its middle", { x: 100, y: 50 }, true],
      ["at an end", { x: 0, y: 0 }, true],
      ["a few units off its middle", { x: 104, y: 47 }, true],
      ["inside its box, far from the curve", { x: 10, y: 90 }, false],
      ["past its box", { x: 250, y: 100 }, false],
    ];
    for (const [where, at, near] of cases) expect(nearConnection({ x: 0, y: 0 }, { x: 200, y: 100 }, at, 8), where).toBe(near);
    // Backwards, the curve swings out some 33 units past its start before it turns; its box, 200.
    expect(nearConnection({ x: 400, y: 0 }, { x: 0, y: 0 }, { x: 430, y: 0 }, 8)).toBe(true);
    expect(nearConnection({ x: 400, y: 0 }, { x: 0, y: 0 }, { x: 480, y: 0 }, 8)).toBe(false);
  });

  it("ends a connection in an arrowhead the shape of the line's end marker, pointing right", () => {
    expect(arrowHeadPath({ x: 100, y: 50 })).toBe("M 87.4 43 L 101.4 50 L 87.4 57 Z");
  });

  it("draws what the view shows and 48 px around it, until a pan nears that edge or a zoom leaves it far too large", () => {
    const view: View = { x: -100, y: -50, zoom: 0.5 };
    // 400 × 300 px at 50 %: 800 × 600 units shown, and 96 units more on every side.
    expect(shownBox(view, 400, 300)).toEqual({ left: 200, top: 100, right: 1000, bottom: 700 });
    const region = drawnRegion(view, 400, 300);
    expect(region).toEqual({ left: 104, top: 4, right: 1096, bottom: 796 });
    const cases: [string, View, boolean][] = [
      ["the same view", view, true],
      ["panned 20 px, within half the margin", { ...view, x: -120 }, true],
      ["panned 30 px, past half the margin", { ...view, x: -130 }, false],
      ["zoomed out", { ...view, zoom: 0.4 }, false],
      ["zoomed in one step", { ...view, zoom: 0.6 }, true],
      ["zoomed in to 100 %", { ...view, zoom: 1 }, false],
    ];
    for (const [what, changed, serves] of cases) expect(regionServes(region, changed, 400, 300), what).toBe(serves);
    // Centring keeps the zoom and puts the box's middle in the surface's.
    const centred = centredOn(view, nodeBox({ x: 1000, y: 1000 }), 400, 300);
    expect(centred).toEqual({ zoom: 0.5, x: 200 - 1104 * 0.5, y: 150 - 1052 * 0.5 });
  });

  it("while a pan is under way, the drawn region grows to take in the view, up to four fresh regions", () => {
    const view: View = { x: -100, y: -50, zoom: 0.5 };
    const region = drawnRegion(view, 400, 300);
    // Within half the margin the region is kept as it is.
    expect(regionForPan(region, { ...view, x: -120 }, 400, 300)).toBe(region);
    // Past it, the region reaches from where the pan began to where it is now.
    const panned = { ...view, x: -400 };
    expect(regionForPan(region, panned, 400, 300)).toEqual({ ...region, right: drawnRegion(panned, 400, 300).right });
    // Far away, what the pan passed is let go.
    const far = { ...view, x: -5000 };
    expect(regionForPan(region, far, 400, 300)).toEqual(drawnRegion(far, 400, 300));
  });

  it("keeps the zoom between 0.2 and 2, rounded to two decimals, and zooms about a point", () => {
    const cases: [number, number][] = [
      [1.2 ** 5, 2],
      [1 / 1.2 ** 9, 0.2],
      [1 / 1.2, 0.83],
      [1.2 * 1.2, 1.44],
    ];
    for (const [zoom, kept] of cases) expect(clampZoom(zoom), String(zoom)).toBe(kept);
    // The canvas point under (100, 100) stays under it.
    const view = zoomAbout({ x: 24, y: 16, zoom: 1 }, 2, 100, 100);
    expect(view.zoom).toBe(2);
    expect([(100 - view.x) / view.zoom, (100 - view.y) / view.zoom]).toEqual([76, 84]);
  });

  it("fits the visible boxes with a 96-unit margin, centred, within the zoom range", () => {
    const one = fitView([nodeBox({ x: 48, y: 48 })], 1000, 600);
    expect(one.zoom).toBe(2);
    expect(one.x + 48 * one.zoom + (208 * one.zoom) / 2).toBeCloseTo(500);
    expect(one.y + 48 * one.zoom + (104 * one.zoom) / 2).toBeCloseTo(300);
    const wide = fitView([nodeBox({ x: 0, y: 0 }), nodeBox({ x: 2000, y: 0 })], 1000, 600);
    expect(wide.zoom).toBe(Math.round((904 / 2208) * 100) / 100);
    expect(fitView([nodeBox({ x: 0, y: 0 }), nodeBox({ x: 100000, y: 0 })], 1000, 600).zoom).toBe(0.2);
  });

  it("draws a lane 24 left of each distinct x, numbered by x", () => {
    expect(
      lanes([
        { x: 328, y: 0 },
        { x: 48, y: 0 },
        { x: 328, y: 132 },
      ]),
    ).toEqual([
      { x: 24, label: "lane 1" },
      { x: 304, label: "lane 2" },
    ]);
  });

  it("frames a container alone, or around its visible children", () => {
    expect(containerFrame({ x: 100, y: 100 }, [])).toEqual({ left: 86, top: 74, right: 322, bottom: 218 });
    expect(
      containerFrame({ x: 100, y: 100 }, [
        { x: 60, y: 240 },
        { x: 400, y: 180 },
      ]),
    ).toEqual({ left: 46, top: 74, right: 622, bottom: 372 });
  });

  it("hides what sits inside a collapsed container, however deep, and survives a cyclic parent chain", () => {
    const graph: WorkflowGraph = {
      nodes: [
        { id: "outer", componentType: "group", componentVersion: 1 },
        { id: "inner", componentType: "loop", componentVersion: 1, parentId: "outer" },
        { id: "deep", componentType: "agent", componentVersion: 1, parentId: "inner" },
        { id: "a", componentType: "group", componentVersion: 1, parentId: "b" },
        { id: "b", componentType: "group", componentVersion: 1, parentId: "a" },
      ],
      edges: [],
    };
    expect([...hiddenNodes(graph, new Set(["outer"]))].sort()).toEqual(["deep", "inner"]);
    expect([...hiddenNodes(graph, new Set(["inner"]))]).toEqual(["deep"]);
    expect([...hiddenNodes(graph, new Set(["a"]))]).toEqual(["b"]);
  });

  it("places every node at its stored place, and only the unplaced ones by the automatic layout", () => {
    const chain = [edge("a.output", "b.input"), edge("b.output", "c.input")];
    const cases: [string, WorkflowGraph, Record<string, { x: number; y: number }>][] = [
      [
        "all placed",
        graphOf([node("a", "tool", { layout: { x: 5, y: 6 } }), node("b", "tool", { layout: { x: 0, y: 0 } })], chain),
        { a: { x: 5, y: 6 }, b: { x: 0, y: 0 } },
      ],
      [
        "some placed",
        graphOf([node("a", "tool", { layout: { x: 5, y: 6 } }), node("b", "tool"), node("c", "tool")], chain),
        { a: { x: 5, y: 6 }, b: { x: 328, y: 48 }, c: { x: 608, y: 48 } },
      ],
      ["none placed", graphOf([node("a", "tool"), node("b", "tool")], chain), { a: { x: 48, y: 48 }, b: { x: 328, y: 48 } }],
    ];
    for (const [what, graph, places] of cases) expect(Object.fromEntries(positionsOf(graph)), what).toEqual(places);
  });
});
