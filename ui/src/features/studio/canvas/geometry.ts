// Where things sit on the canvas, in canvas units: boxes, sockets, curves, lanes, frames,
// and the view's pan and zoom.
import { presentComponent } from "../model/catalog";
import { automaticLayout, nodePosition } from "../model/layout";
import type { NodeLayout, WorkflowGraph, WorkflowNode } from "../model/types";

export const NODE_WIDTH = 208;
export const NODE_HEIGHT = 104;
export const TITLE_BAND = 28;
export const SOCKET_RADIUS = 6;
export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 2;
export const ZOOM_STEP = 1.2;
export const FIT_MARGIN = 96;
/** Travel (canvas units, either axis) past which releasing a node moves it instead of selecting it. */
export const DRAG_THRESHOLD = 3;
/**
 * Below this zoom a node's socket names and body text are under 5 px high: too small to read
 * or aim at, so a node is drawn compact until the pointer or the focus comes to it.
 */
export const OVERVIEW_ZOOM = 0.4;
/** Screen pixels of the graph kept drawn past each side of the surface, so a pan finds them there. */
export const DRAWN_MARGIN = 48;

export interface View {
  x: number;
  y: number;
  zoom: number;
}

export const START_VIEW: View = { x: 24, y: 16, zoom: 1 };

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The zoom kept between 0.2 and 2 and rounded to two decimals. */
export function clampZoom(zoom: number): number {
  const kept = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
  return Math.round(kept * 100) / 100;
}

/** The view zoomed by `factor` about a point of the screen (canvas element coordinates). */
export function zoomAbout(view: View, factor: number, screenX: number, screenY: number): View {
  const zoom = clampZoom(view.zoom * factor);
  const canvasX = (screenX - view.x) / view.zoom;
  const canvasY = (screenY - view.y) / view.zoom;
  return { zoom, x: screenX - canvasX * zoom, y: screenY - canvasY * zoom };
}

/** The y of socket i of n on one side, from the box's top. */
export function socketOffset(index: number, count: number): number {
  return 20 + (64 * (index + 0.5)) / count;
}

/** The point a connection starts from (an output) or ends at (an input). */
export function socketPoint(at: NodeLayout, side: "input" | "output", index: number, count: number): NodeLayout {
  return { x: side === "input" ? at.x : at.x + NODE_WIDTH, y: at.y + socketOffset(index, count) };
}

const controlOffset = (from: NodeLayout, to: NodeLayout) => Math.max(48, Math.abs(to.x - from.x) / 2);

/** The cubic curve of a connection as SVG path data. */
export function connectionPath(from: NodeLayout, to: NodeLayout): string {
  const d = controlOffset(from, to);
  return `M ${from.x} ${from.y} C ${from.x + d} ${from.y}, ${to.x - d} ${to.y}, ${to.x} ${to.y}`;
}

/** Whether `at` lies within `within` of the connection's curve (as `connectionPath` draws it). */
export function nearConnection(from: NodeLayout, to: NodeLayout, at: NodeLayout, within: number): boolean {
  const box = connectionBox(from, to);
  if (at.x < box.left - within || at.x > box.right + within || at.y < box.top - within || at.y > box.bottom + within) return false;
  const d = controlOffset(from, to);
  const point = (t: number): NodeLayout => {
    const u = 1 - t;
    const a = u * u * u;
    const b = 3 * u * u * t;
    const c = 3 * u * t * t;
    const e = t * t * t;
    return { x: a * from.x + b * (from.x + d) + c * (to.x - d) + e * to.x, y: a * from.y + b * from.y + c * to.y + e * to.y };
  };
  // The curve as a chain of short segments: close enough for a hit area a few units wide.
  const steps = 32;
  let previous = point(0);
  for (let step = 1; step <= steps; step += 1) {
    const next = point(step / steps);
    if (segmentDistance(at, previous, next) <= within) return true;
    previous = next;
  }
  return false;
}

function segmentDistance(at: NodeLayout, a: NodeLayout, b: NodeLayout): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((at.x - a.x) * dx + (at.y - a.y) * dy) / length));
  return Math.hypot(at.x - (a.x + t * dx), at.y - (a.y + t * dy));
}

/** A box that holds a connection's curve, which never leaves the hull of its control points. */
export function connectionBox(from: NodeLayout, to: NodeLayout): Box {
  const d = controlOffset(from, to);
  const xs = [from.x, from.x + d, to.x - d, to.x];
  return { left: Math.min(...xs), right: Math.max(...xs), top: Math.min(from.y, to.y), bottom: Math.max(from.y, to.y) };
}

/**
 * The arrowhead at a connection's end as a closed path: the shape and size of the line's end
 * marker (a 10-unit triangle drawn at 7 × the 2-unit stroke, its tip 1 unit past the point),
 * pointing right as every curve ends.
 */
export function arrowHeadPath(to: NodeLayout): string {
  return `M ${to.x - 12.6} ${to.y - 7} L ${to.x + 1.4} ${to.y} L ${to.x - 12.6} ${to.y + 7} Z`;
}

/**
 * The box around all of `boxes`, grown by `margin` on every side and then out to multiples
 * of `step`; null for none. A box in steps changes only when its content moves far.
 */
export function enclosingBox(boxes: Iterable<Box>, margin: number, step = 1): Box | null {
  let around: Box | null = null;
  for (const box of boxes) {
    around =
      around === null
        ? { ...box }
        : {
            left: Math.min(around.left, box.left),
            top: Math.min(around.top, box.top),
            right: Math.max(around.right, box.right),
            bottom: Math.max(around.bottom, box.bottom),
          };
  }
  if (around === null) return null;
  return {
    left: Math.floor((around.left - margin) / step) * step,
    top: Math.floor((around.top - margin) / step) * step,
    right: Math.ceil((around.right + margin) / step) * step,
    bottom: Math.ceil((around.bottom + margin) / step) * step,
  };
}

/** Where a lane's line and label are drawn. */
export function laneBox(lane: Lane): Box {
  return { left: lane.x - 2, top: -26, right: lane.x + 64, bottom: 1400 };
}

export function nodeBox(at: NodeLayout): Box {
  return { left: at.x, top: at.y, right: at.x + NODE_WIDTH, bottom: at.y + NODE_HEIGHT };
}

export function intersects(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

export function contains(outer: Box, inner: Box): boolean {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

function grown(box: Box, by: number): Box {
  return { left: box.left - by, top: box.top - by, right: box.right + by, bottom: box.bottom + by };
}

/** The part of the canvas a surface of the given size shows through the view. */
export function shownBox(view: View, width: number, height: number): Box {
  return {
    left: -view.x / view.zoom,
    top: -view.y / view.zoom,
    right: (width - view.x) / view.zoom,
    bottom: (height - view.y) / view.zoom,
  };
}

/** The part of the canvas drawn for a view: what it shows and a margin around that. */
export function drawnRegion(view: View, width: number, height: number): Box {
  return grown(shownBox(view, width, height), DRAWN_MARGIN / view.zoom);
}

const area = (box: Box) => (box.right - box.left) * (box.bottom - box.top);

/**
 * Whether what was drawn for `region` still serves the view: it reaches half the margin past
 * what the view shows (so a pan draws anew before it reaches the edge), and it is not so much
 * larger than a fresh region (after zooming in) that it keeps far more drawn than needed.
 */
export function regionServes(region: Box, view: View, width: number, height: number): boolean {
  return regionHolds(region, view, width, height) && area(region) <= 2 * area(drawnRegion(view, width, height));
}

/** Whether `region` reaches half the margin past what the view shows, however large it is. */
export function regionHolds(region: Box, view: View, width: number, height: number): boolean {
  return contains(region, grown(shownBox(view, width, height), DRAWN_MARGIN / 2 / view.zoom));
}

/**
 * The region to draw while a pan is under way: `region` itself while it holds the view, else
 * grown to take in the region drawn for the view as well, so what the pan passed stays drawn
 * and panning back draws nothing again; a fresh region once that would pass four times one.
 */
export function regionForPan(region: Box, view: View, width: number, height: number): Box {
  if (regionHolds(region, view, width, height)) return region;
  const fresh = drawnRegion(view, width, height);
  const joined = {
    left: Math.min(region.left, fresh.left),
    top: Math.min(region.top, fresh.top),
    right: Math.max(region.right, fresh.right),
    bottom: Math.max(region.bottom, fresh.bottom),
  };
  return area(joined) <= 4 * area(fresh) ? joined : fresh;
}

/** The view at the same zoom with `box` in the middle of the surface. */
export function centredOn(view: View, box: Box, width: number, height: number): View {
  const x = (box.left + box.right) / 2;
  const y = (box.top + box.bottom) / 2;
  return { zoom: view.zoom, x: width / 2 - x * view.zoom, y: height / 2 - y * view.zoom };
}

/** The view that shows every box of `boxes` centred in a canvas of the given size. */
export function fitView(boxes: Box[], width: number, height: number): View {
  if (boxes.length === 0) return START_VIEW;
  const around = {
    left: Math.min(...boxes.map((b) => b.left)),
    top: Math.min(...boxes.map((b) => b.top)),
    right: Math.max(...boxes.map((b) => b.right)),
    bottom: Math.max(...boxes.map((b) => b.bottom)),
  };
  const boxWidth = Math.max(1, around.right - around.left);
  const boxHeight = Math.max(1, around.bottom - around.top);
  const zoom = clampZoom(Math.min((width - FIT_MARGIN) / boxWidth, (height - FIT_MARGIN) / boxHeight));
  return {
    zoom,
    x: (width - boxWidth * zoom) / 2 - around.left * zoom,
    y: (height - boxHeight * zoom) / 2 - around.top * zoom,
  };
}

export interface Lane {
  x: number;
  label: string;
}

/** A dashed lane line 24 left of each distinct node x, numbered from 1 by x. */
export function lanes(positions: Iterable<NodeLayout>): Lane[] {
  const xs = [...new Set([...positions].map((p) => p.x))].sort((a, b) => a - b);
  return xs.map((x, i) => ({ x: x - 24, label: `lane ${i + 1}` }));
}

/** The dashed frame of a container around itself and its visible children. */
export function containerFrame(container: NodeLayout, children: NodeLayout[]): Box {
  if (children.length === 0) {
    return { left: container.x - 14, top: container.y - 26, right: container.x - 14 + 236, bottom: container.y - 26 + 144 };
  }
  const all = [container, ...children];
  return {
    left: Math.min(...all.map((p) => p.x)) - 14,
    right: Math.max(...all.map((p) => p.x + NODE_WIDTH)) + 14,
    top: container.y - 26,
    bottom: Math.max(...all.map((p) => p.y + NODE_HEIGHT)) + 28,
  };
}

/**
 * The nodes a collapsed container hides: its children, and theirs in turn, so nothing is
 * drawn inside a container that is not drawn itself.
 */
export function hiddenNodes(graph: WorkflowGraph, collapsed: ReadonlySet<string>): Set<string> {
  const hidden = new Set<string>();
  if (collapsed.size === 0) return hidden;
  const byId = new Map(graph.nodes.map((node) => [node.id, node]));
  for (const node of graph.nodes) {
    const seen = new Set<string>([node.id]);
    for (let parent = node.parentId; parent !== undefined && !seen.has(parent); parent = byId.get(parent)?.parentId) {
      if (collapsed.has(parent) || hidden.has(parent)) {
        hidden.add(node.id);
        break;
      }
      seen.add(parent);
    }
  }
  return hidden;
}

/** Every node's drawn position. */
export function positionsOf(graph: WorkflowGraph): Map<string, NodeLayout> {
  // The automatic layout walks the whole graph; a graph whose nodes all have places needs none.
  const automatic = graph.nodes.every((node) => node.layout !== undefined) ? new Map<string, NodeLayout>() : automaticLayout(graph);
  const positions = new Map<string, NodeLayout>();
  for (const node of graph.nodes) if (!positions.has(node.id)) positions.set(node.id, nodePosition(node, automatic));
  return positions;
}

/** A node's place in positions made from its graph, which hold every node of it. */
export function placeOf(positions: ReadonlyMap<string, NodeLayout>, id: string): NodeLayout {
  const at = positions.get(id);
  if (at === undefined) throw new Error(`no drawn position for node "${id}"`);
  return at;
}

/** A connection's end points, or null when a socket it names is not on its component. */
export function connectionEnds(
  from: { node: WorkflowNode; port: string; at: NodeLayout },
  to: { node: WorkflowNode; port: string; at: NodeLayout },
): { from: NodeLayout; to: NodeLayout } | null {
  const outputs = presentComponent(from.node.componentType).outputs;
  const inputs = presentComponent(to.node.componentType).inputs;
  const out = outputs.findIndex((p) => p.name === from.port);
  const inp = inputs.findIndex((p) => p.name === to.port);
  if (out < 0 || inp < 0) return null;
  return { from: socketPoint(from.at, "output", out, outputs.length), to: socketPoint(to.at, "input", inp, inputs.length) };
}
