// The zoomable canvas: node boxes, their sockets and the connections between them, lanes
// and container frames under them, and the view controls. The pan moves the world's layer;
// the zoom scales an element inside it, so the layer holds screen pixels and a pan repaints
// nothing (a layer that scales itself is painted at canvas size and shrunk on every frame).
// What keeps a graph of hundreds of nodes smooth:
// - only what the view shows and a margin around it is in the document; what that is gets
//   worked out again only when a pan or zoom leaves the drawn region, and a pan moves the
//   world's transform without rendering until then; a pan only adds to what is drawn, so
//   panning back draws nothing again, and lets go of what is far out of view when it ends;
// - zoomed out past reading, a node is one element until the pointer or the focus comes to it;
// - the connections' lines are two paths per small cell of the screen, under one hit path
//   each for the pointer and the keys: a change of a few lines repaints their cells alone;
//   zoomed out past reading, a hit path is drawn only near the pointer or for the focus;
// - the dragged node is drawn in a layer of its own above the graph, with its connections
//   and the frame around it, while the node itself waits in place unseen, so the graph is
//   painted again only at the drop, however far the node travels;
// - the lines' picture is clipped to a box around them: a picture whose content overflows
//   it is painted again whole whenever any one line in it changes;
// - while a node is dragged, a shield over the window keeps hover from changing under the
//   pointer, which otherwise cost several times over on every frame; it is an element that
//   stays in place and only starts to take the pointer, since putting one over the window
//   repaints it.
// The selected, focused and dragged items stay drawn wherever the view goes, and Tab walks
// every node and connection in graph order, bringing the next one into view when it is not drawn.
import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type PointerEvent,
} from "react";
import { presentComponent } from "../model/catalog";
import { connectableSockets, pendingHint, type SocketRef } from "../model/sockets";
import type { NodeLayout, WorkflowGraph, WorkflowNode } from "../model/types";
import type { Selection, ViewMode } from "../studioTypes";
import { DragLayer } from "./DragLayer";
import { EdgeHits } from "./EdgeHits";
import {
  DRAG_THRESHOLD,
  MAX_ZOOM,
  MIN_ZOOM,
  OVERVIEW_ZOOM,
  START_VIEW,
  ZOOM_STEP,
  centredOn,
  containerFrame,
  drawnRegion,
  enclosingBox,
  fitView,
  hiddenNodes,
  intersects,
  laneBox,
  lanes,
  nodeBox,
  positionsOf,
  regionForPan,
  regionHolds,
  regionServes,
  shownBox,
  zoomAbout,
  type Box,
  type View,
} from "./geometry";
import { ArrowMarker, LINE_MARGIN, LinesPicture, drawnLines, panOf, pictureBox, zoomOf, type DrawnLine } from "./lines";
import { NodeView } from "./NodeView";
import { PointStore } from "./pointStore";
import { TabOrder, holderOf, itemAt, tabStops, type CanvasItem } from "./tabOrder";

export interface WorkflowCanvasProps {
  graph: WorkflowGraph;
  mode: ViewMode;
  selection: Selection;
  pending: SocketRef | null;
  collapsed: ReadonlySet<string>;
  /** Each node's step status in the open run, fed by the run panel. */
  stepStatuses: Readonly<Record<string, string>>;
  /** Nodes an applied proposal changed. */
  highlights: ReadonlySet<string>;
  onSelect: (selection: Selection) => void;
  onSocket: (socket: SocketRef) => void;
  /** Sends the move; the node is drawn where it was dropped until the promise settles. */
  onMove: (nodeId: string, layout: NodeLayout) => Promise<unknown>;
  onToggleCollapse: (nodeId: string) => void;
}

const FALLBACK_SIZE = { width: 960, height: 600 };

/**
 * The element's size, measured before the first paint (so the first frame is already the
 * fitted view) and again whenever it changes; null until then.
 */
function useElementSize(element: { current: HTMLElement | null }) {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const box = element.current;
    if (box === null) return;
    const measure = () => {
      const { width, height } = box.getBoundingClientRect();
      // jsdom and a hidden element measure 0: keep a usable size rather than fit to nothing.
      const next = width > 0 && height > 0 ? { width, height } : FALLBACK_SIZE;
      setSize((old) => (old !== null && old.width === next.width && old.height === next.height ? old : next));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [element]);
  return size;
}

type Gesture =
  | { kind: "pan"; startX: number; startY: number; view: View; moved: boolean }
  | { kind: "drag"; nodeId: string; startX: number; startY: number; origin: NodeLayout; zoom: number };

/** A drawn item to focus once it is in the document: the item itself, or the last stop inside it. */
type Reveal = { item: CanvasItem; part: "first" | "last" };

/** Ids joined into one key, so a memo sees a change of the set and not a new array. */
const keyOf = (ids: (string | null | undefined)[]) => ids.filter((id): id is string => typeof id === "string").join("\n");
const idsOf = (key: string) => new Set(key === "" ? [] : key.split("\n"));

export function WorkflowCanvas(props: WorkflowCanvasProps) {
  const { graph, mode, selection, pending, collapsed, stepStatuses, highlights } = props;
  const surfaceRef = useRef<HTMLDivElement>(null);
  const measured = useElementSize(surfaceRef);
  const size = measured ?? FALLBACK_SIZE;
  const [view, setView] = useState<View>(START_VIEW);
  // Whether the user zoomed, reset or panned since the last fit: then the view is theirs.
  const userView = useRef(false);
  const gesture = useRef<Gesture | null>(null);
  // The node being dragged and where it was picked up; where it is now is in `dragPosition`.
  const [dragging, setDragging] = useState<{ nodeId: string; origin: NodeLayout } | null>(null);
  const [dragPosition] = useState(() => new PointStore());
  // Where the pointer is over the canvas, in canvas units, while no gesture is under way.
  const [pointer] = useState(() => new PointStore());
  const [dropped, setDropped] = useState<Map<string, NodeLayout>>(new Map());
  const [reveal, setReveal] = useState<Reveal | null>(null);
  // The item holding the focus: kept drawn when the view leaves it, so the focus stays put.
  const focused = useRef<CanvasItem | null>(null);
  const markerId = useId().replace(/:/g, "");
  const latest = useRef(props);
  latest.current = props;

  const stored = useMemo(() => positionsOf(graph), [graph]);
  // Where nodes rest: a dragged node stays at its origin here until it is dropped.
  const positions = useMemo(() => {
    if (dropped.size === 0) return stored;
    const moved = new Map(stored);
    for (const [id, at] of dropped) moved.set(id, at);
    return moved;
  }, [stored, dropped]);
  const positionsRef = useRef(positions);
  positionsRef.current = positions;
  const hidden = useMemo(() => hiddenNodes(graph, collapsed), [graph, collapsed]);
  const visibleNodes = useMemo(() => {
    const seen = new Set<string>();
    return graph.nodes.filter((node) => !hidden.has(node.id) && !seen.has(node.id) && seen.add(node.id) !== undefined);
  }, [graph, hidden]);
  const nodeById = useMemo(() => new Map(graph.nodes.map((node) => [node.id, node])), [graph]);

  const fit = useCallback(() => {
    const boxes = visibleNodes.map((node) => nodeBox(stored.get(node.id)!));
    setView(fitView(boxes, size.width, size.height));
  }, [visibleNodes, stored, size]);

  // Fit after the node count, the connection count or the collapsed set changes.
  const collapsedKey = [...collapsed].sort().join("\n");
  const fitRef = useRef(fit);
  fitRef.current = fit;
  useLayoutEffect(() => {
    if (measured !== null && !userView.current) fitRef.current();
  }, [graph.nodes.length, graph.edges.length, collapsedKey, measured]);

  const zoomBy = (factor: number) => {
    userView.current = true;
    setView((old) => zoomAbout(old, factor, size.width / 2, size.height / 2));
  };

  useEffect(() => {
    const surface = surfaceRef.current;
    if (surface === null) return;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY === 0) return;
      event.preventDefault();
      const rect = surface.getBoundingClientRect();
      userView.current = true;
      setView((old) => zoomAbout(old, event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, event.clientX - rect.left, event.clientY - rect.top));
    };
    surface.addEventListener("wheel", onWheel, { passive: false });
    return () => surface.removeEventListener("wheel", onWheel);
  }, []);

  const candidates = useMemo(() => {
    const byNode = new Map<string, string>();
    if (pending === null) return byNode;
    for (const socket of connectableSockets(graph, pending)) {
      byNode.set(socket.node, (byNode.get(socket.node) ?? "") + `|${socket.side}:${socket.port}|`);
    }
    return byNode;
  }, [graph, pending]);

  const viewRef = useRef(view);
  viewRef.current = view;
  const sizeRef = useRef(size);
  sizeRef.current = size;

  // --- what is drawn ------------------------------------------------------------------

  // The region drawn around the view, kept while it serves the view, so small pans and
  // zooms leave every memo below as it is. A pan adds to it (up to a bound), so panning
  // back over what it passed draws nothing again; when it ends, the usual rule lets go of
  // what is far out of view.
  const region = useRef<Box | null>(null);
  const panning = useRef(false);
  if (region.current === null) {
    region.current = drawnRegion(view, size.width, size.height);
  } else if (panning.current) {
    region.current = regionForPan(region.current, view, size.width, size.height);
  } else if (!regionServes(region.current, view, size.width, size.height)) {
    region.current = drawnRegion(view, size.width, size.height);
  }
  const drawn = region.current;
  const overview = view.zoom < OVERVIEW_ZOOM;

  const selectedNode = selection?.kind === "node" ? selection.id : null;
  const selectedEdge = selection?.kind === "edge" ? selection.id : null;
  const nodeOf = (item: CanvasItem | null | undefined) => (item?.kind === "node" ? item.id : null);
  const edgeOf = (item: CanvasItem | null | undefined) => (item?.kind === "edge" ? item.id : null);
  const keptNodes = keyOf([selectedNode, dragging?.nodeId, pending?.node, nodeOf(focused.current), nodeOf(reveal?.item)]);
  const keptEdges = keyOf([selectedEdge, edgeOf(focused.current), edgeOf(reveal?.item)]);

  const drawnNodes = useMemo(() => {
    const kept = idsOf(keptNodes);
    return visibleNodes.filter((node) => kept.has(node.id) || intersects(nodeBox(positions.get(node.id)!), drawn));
  }, [visibleNodes, positions, drawn, keptNodes]);

  const lines = useMemo(() => drawnLines(graph, nodeById, hidden, positions), [graph, nodeById, hidden, positions]);
  const linesOfNode = useMemo(() => {
    const byNode = new Map<string, DrawnLine[]>();
    for (const line of lines) {
      for (const end of new Set([line.edge.from.node, line.edge.to.node])) byNode.set(end, [...(byNode.get(end) ?? []), line]);
    }
    return byNode;
  }, [lines]);
  const keptEdgeIds = useMemo(() => idsOf(keptEdges), [keptEdges]);
  const shownLines = useMemo(
    () => lines.filter((line) => keptEdgeIds.has(line.edge.id) || intersects(line.box, drawn)),
    [lines, drawn, keptEdgeIds],
  );
  const draggedNode = dragging === null ? undefined : nodeById.get(dragging.nodeId);
  // The dragged node's connections move with it in the drag layer.
  const worldLines = useMemo(
    () =>
      draggedNode === undefined
        ? shownLines
        : shownLines.filter(({ edge }) => edge.from.node !== draggedNode.id && edge.to.node !== draggedNode.id),
    [shownLines, draggedNode],
  );

  const allLanes = useMemo(
    () => (mode === "guided" ? [] : lanes(visibleNodes.map((node) => positions.get(node.id)!))),
    [mode, visibleNodes, positions],
  );
  const laneLines = useMemo(() => allLanes.filter((lane) => intersects(laneBox(lane), drawn)), [allLanes, drawn]);
  const childrenOf = useMemo(() => {
    const byContainer = new Map<string, string[]>();
    for (const node of visibleNodes) {
      if (!presentComponent(node.componentType).container) continue;
      byContainer.set(
        node.id,
        visibleNodes.filter((child) => child.parentId === node.id && child.id !== node.id).map((child) => child.id),
      );
    }
    return byContainer;
  }, [visibleNodes]);
  const allFrames = useMemo(
    () =>
      [...childrenOf].map(([id, children]) => ({
        id,
        box: containerFrame(
          positions.get(id)!,
          children.map((child) => positions.get(child)!),
        ),
      })),
    [childrenOf, positions],
  );
  const shownFrames = useMemo(() => allFrames.filter((frame) => intersects(frame.box, drawn)), [allFrames, drawn]);
  // The frames that change shape with the dragged node: its own and its container's.
  const followsDrag = (frameId: string) => draggedNode !== undefined && (frameId === draggedNode.id || frameId === draggedNode.parentId);
  const frames = shownFrames.filter((frame) => !followsDrag(frame.id));
  // In wide steps, and from every drawn line whether dragged or not, so the box stays put
  // during a drag and seldom changes at a drop.
  const linesBox = useMemo(
    () =>
      enclosingBox(
        [...laneLines.map(laneBox), ...shownFrames.map((frame) => frame.box), ...shownLines.map((line) => line.box)],
        LINE_MARGIN,
        512,
      ),
    [laneLines, shownFrames, shownLines],
  );
  const selectedLine = worldLines.find((line) => line.edge.id === selectedEdge);
  const pendingKey = pending === null ? null : `${pending.node}|${pending.side}:${pending.port}|`;

  // --- keyboard -------------------------------------------------------------------------

  const world = useRef<HTMLDivElement>(null);
  const tabOrder = useMemo(
    () =>
      new TabOrder(
        lines.map((line) => line.edge.id),
        visibleNodes.map((node) => node.id),
      ),
    [lines, visibleNodes],
  );
  const boxOf = (item: CanvasItem): Box | undefined => {
    if (item.kind === "node") {
      const at = positions.get(item.id);
      return at === undefined ? undefined : nodeBox(at);
    }
    return lines.find((line) => line.edge.id === item.id)?.box;
  };

  // A scroll of the surface (the browser bringing a focused element into view) becomes a pan,
  // so the view stays the one transform that places the graph.
  const absorbScroll = (): View => {
    const box = surfaceRef.current;
    let current = viewRef.current;
    if (box !== null && (box.scrollLeft !== 0 || box.scrollTop !== 0)) {
      current = { ...current, x: current.x - box.scrollLeft, y: current.y - box.scrollTop };
      box.scrollLeft = 0;
      box.scrollTop = 0;
      userView.current = true;
      viewRef.current = current;
      setView(current);
    }
    return current;
  };

  const onWorldFocus = (event: FocusEvent<HTMLDivElement>) => {
    const found = itemAt(event.target);
    focused.current = found?.item ?? null;
    if (found === null) return;
    const current = absorbScroll();
    const box = boxOf(found.item);
    if (box !== undefined && !intersects(box, shownBox(current, size.width, size.height))) {
      userView.current = true;
      setView(centredOn(current, box, size.width, size.height));
    }
  };

  const onWorldBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) focused.current = null;
  };

  // Tab past the last stop of an item (or Shift+Tab before its first) goes to the next item in
  // graph order; when that one is not drawn, the view brings it in and it takes the focus.
  const onWorldKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const found = itemAt(event.target as Element);
    if (found === null) return;
    const forward = !event.shiftKey;
    const stops = tabStops(found.holder);
    if (event.target !== (forward ? stops[stops.length - 1] : stops[0])) return;
    const next = tabOrder.next(found.item, forward);
    if (next === null || world.current === null) return;
    const holder = holderOf(world.current, next);
    // Backwards, a compact node has no stops of its own yet to land on: it is drawn in full first.
    const compact = holder?.classList.contains("node--compact") === true;
    if (holder !== null && (forward || !compact)) return;
    const box = boxOf(next);
    if (box === undefined) return;
    event.preventDefault();
    if (holder === null && !intersects(box, shownBox(viewRef.current, size.width, size.height))) {
      userView.current = true;
      setView(centredOn(viewRef.current, box, size.width, size.height));
    }
    setReveal({ item: next, part: forward ? "first" : "last" });
  };

  useLayoutEffect(() => {
    if (reveal === null || world.current === null) return;
    const holder = holderOf(world.current, reveal.item);
    if (holder !== null) {
      const stops = tabStops(holder);
      (reveal.part === "first" ? stops[0] : stops[stops.length - 1])?.focus({ preventScroll: true });
    }
    setReveal(null);
  }, [reveal]);

  // --- pointer ----------------------------------------------------------------------------

  const onSurfacePointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    gesture.current = { kind: "pan", startX: event.clientX, startY: event.clientY, view: absorbScroll(), moved: false };
  };

  const onNodePointerDown = useCallback((nodeId: string, event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const origin = positionsRef.current.get(nodeId);
    if (origin === undefined) return;
    surfaceRef.current?.setPointerCapture?.(event.pointerId);
    gesture.current = { kind: "drag", nodeId, startX: event.clientX, startY: event.clientY, origin, zoom: viewRef.current.zoom };
  }, []);

  // A pan moves the world's transform directly and renders only when it leaves the drawn
  // region; a drag redraws its own layer at most once a frame.
  const panned = useRef<View | null>(null);
  const frame = useRef<number | null>(null);
  const nextDrag = useRef<NodeLayout | null>(null);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = gesture.current;
    if (current === null) {
      notePointer(event);
      return;
    }
    const dx = event.clientX - current.startX;
    const dy = event.clientY - current.startY;
    if (current.kind === "pan") {
      if (!current.moved && Math.abs(dx) <= DRAG_THRESHOLD && Math.abs(dy) <= DRAG_THRESHOLD) return;
      current.moved = true;
      panning.current = true;
      userView.current = true;
      const next = { ...current.view, x: current.view.x + dx, y: current.view.y + dy };
      panned.current = next;
      if (world.current !== null) world.current.style.transform = panOf(next);
      const { width, height } = sizeRef.current;
      if (region.current !== null && !regionHolds(region.current, next, width, height)) setView(next);
      return;
    }
    nextDrag.current = { x: current.origin.x + dx / current.zoom, y: current.origin.y + dy / current.zoom };
    if (frame.current === null) {
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        const drag = gesture.current;
        if (drag?.kind !== "drag" || nextDrag.current === null) return;
        dragPosition.set(nextDrag.current);
        setDragging((old) => (old?.nodeId === drag.nodeId ? old : { nodeId: drag.nodeId, origin: drag.origin }));
      });
    }
  };

  // Zoomed out, the hit paths near the pointer are drawn; nearer in, every one is.
  const notePointer = (event: PointerEvent<HTMLDivElement>) => {
    const current = viewRef.current;
    const box = surfaceRef.current;
    if (current.zoom >= OVERVIEW_ZOOM || box === null) {
      pointer.set(null);
      return;
    }
    const rect = box.getBoundingClientRect();
    pointer.set({ x: (event.clientX - rect.left - current.x) / current.zoom, y: (event.clientY - rect.top - current.y) / current.zoom });
  };

  const endDrag = () => {
    nextDrag.current = null;
    dragPosition.set(null);
    setDragging(null);
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const current = gesture.current;
    gesture.current = null;
    if (current === null) return;
    if (current.kind === "pan") {
      panning.current = false;
      if (!current.moved) props.onSelect(null);
      // A view of its own, so the canvas renders and lets go of what the pan left behind.
      else if (panned.current !== null) setView({ ...panned.current });
      panned.current = null;
      return;
    }
    endDrag();
    const dx = (event.clientX - current.startX) / current.zoom;
    const dy = (event.clientY - current.startY) / current.zoom;
    if (Math.abs(dx) <= DRAG_THRESHOLD && Math.abs(dy) <= DRAG_THRESHOLD) {
      props.onSelect({ kind: "node", id: current.nodeId });
      return;
    }
    const at = { x: Math.round(current.origin.x + dx), y: Math.round(current.origin.y + dy) };
    setDropped((old) => new Map(old).set(current.nodeId, at));
    void props.onMove(current.nodeId, at).finally(() =>
      setDropped((old) => {
        if (old.get(current.nodeId) !== at) return old;
        const next = new Map(old);
        next.delete(current.nodeId);
        return next;
      }),
    );
  };

  const onPointerCancel = () => {
    const current = gesture.current;
    gesture.current = null;
    panning.current = false;
    if (current?.kind === "pan" && panned.current !== null) setView({ ...panned.current });
    panned.current = null;
    endDrag();
  };

  const selectNode = useCallback((nodeId: string) => latest.current.onSelect({ kind: "node", id: nodeId }), []);
  const clickSocket = useCallback((socket: SocketRef) => latest.current.onSocket(socket), []);
  const toggle = useCallback((nodeId: string) => latest.current.onToggleCollapse(nodeId), []);
  const selectEdge = useCallback((edgeId: string) => latest.current.onSelect({ kind: "edge", id: edgeId }), []);

  const look = (node: WorkflowNode) => {
    const status = mode === "guided" ? undefined : stepStatuses[node.id];
    const highlighted = highlights.has(node.id);
    const nodeCandidates = candidates.get(node.id) ?? "";
    const nodePending = pendingKey !== null && pendingKey.startsWith(node.id + "|") ? pendingKey.slice(node.id.length) : "";
    const selected = node.id === selectedNode;
    return {
      mode,
      selected,
      status,
      highlighted,
      collapsed: collapsed.has(node.id),
      candidates: nodeCandidates,
      pending: nodePending,
      // What a compact box cannot show: a status or mark above it, sockets to pick, the selection.
      detailed:
        !overview ||
        selected ||
        status !== undefined ||
        highlighted ||
        nodeCandidates !== "" ||
        nodePending !== "" ||
        (reveal?.item.kind === "node" && reveal.item.id === node.id),
    };
  };

  return (
    <div className="canvas">
      <div className="canvas__controls" role="group" aria-label="Canvas view">
        <button type="button" className="button button--ghost" onClick={() => zoomBy(1 / ZOOM_STEP)} disabled={view.zoom <= MIN_ZOOM}>
          −
        </button>
        <span className="canvas__zoom" aria-label="Zoom">
          {Math.round(view.zoom * 100)}%
        </span>
        <button type="button" className="button button--ghost" onClick={() => zoomBy(ZOOM_STEP)} disabled={view.zoom >= MAX_ZOOM}>
          +
        </button>
        <button
          type="button"
          className="button button--ghost"
          onClick={() => {
            userView.current = false;
            fit();
          }}
        >
          Fit
        </button>
        <button
          type="button"
          className="button button--ghost"
          onClick={() => {
            userView.current = true;
            setView(START_VIEW);
          }}
        >
          Reset
        </button>
      </div>
      {pending !== null && (
        <p className="canvas__hint" role="status">
          {pendingHint(pending)}
        </p>
      )}
      <div
        ref={surfaceRef}
        className="canvas__surface"
        data-testid="workflow-canvas"
        onPointerDown={onSurfacePointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
        onPointerLeave={() => pointer.set(null)}
        onScroll={() => absorbScroll()}
      >
        <div
          ref={world}
          className="canvas__world"
          style={{ transform: panOf(view) }}
          onFocus={onWorldFocus}
          onBlur={onWorldBlur}
          onKeyDown={onWorldKeyDown}
        >
          {measured !== null && (
            <div className="canvas__zoomed" style={{ transform: zoomOf(view) }}>
              <svg className="canvas__svg" {...pictureBox(linesBox)}>
                <ArrowMarker id={markerId} />
                {laneLines.length > 0 && (
                  <g className="canvas__lane" aria-hidden="true">
                    {laneLines.map((lane) => (
                      <line key={lane.label} x1={lane.x} y1={-8} x2={lane.x} y2={1400} />
                    ))}
                    {laneLines.map((lane) => (
                      <text key={lane.label} x={lane.x + 4} y={-12}>
                        {lane.label}
                      </text>
                    ))}
                  </g>
                )}
                {frames.map(({ id, box }) => (
                  <rect
                    key={id}
                    className="canvas__frame"
                    data-frame-of={id}
                    aria-hidden="true"
                    x={box.left}
                    y={box.top}
                    width={box.right - box.left}
                    height={box.bottom - box.top}
                    rx={10}
                  />
                ))}
                <LinesPicture lines={worldLines} zoom={view.zoom} />
                {selectedLine !== undefined && (
                  <path
                    className="canvas__edge-line canvas__edge-line--selected"
                    d={selectedLine.path}
                    markerEnd={`url(#${markerId})`}
                    aria-hidden="true"
                  />
                )}
                <EdgeHits
                  lines={worldLines}
                  overview={overview}
                  kept={keptEdgeIds}
                  pointer={pointer}
                  selectedEdge={selectedEdge}
                  onSelect={selectEdge}
                />
              </svg>
              {drawnNodes.map((node) => {
                const at = positions.get(node.id)!;
                return (
                  <NodeView
                    key={node.id}
                    node={node}
                    x={at.x}
                    y={at.y}
                    lifted={node.id === draggedNode?.id}
                    {...look(node)}
                    onPointerDown={onNodePointerDown}
                    onSelect={selectNode}
                    onSocket={clickSocket}
                    onToggle={toggle}
                  />
                );
              })}
            </div>
          )}
        </div>
        {draggedNode !== undefined && dragging !== null && (
          <DragLayer
            node={draggedNode}
            origin={dragging.origin}
            position={dragPosition}
            view={view}
            lines={linesOfNode.get(draggedNode.id) ?? NO_LINES}
            frames={[draggedNode.id, draggedNode.parentId]
              .filter((id): id is string => id !== undefined && childrenOf.has(id))
              .map((id) => ({ id, children: childrenOf.get(id)! }))}
            positions={positions}
            markerId={markerId}
            selectedEdge={selectedEdge}
            look={look(draggedNode)}
          />
        )}
      </div>
      {/* Over the whole window (nothing above the canvas makes a box for fixed elements). The
          pointer stays captured by the surface; the shield only keeps hover still. Its element
          stays in the document between drags, so raising it changes no layers. */}
      <div className={dragging === null ? "canvas__cover" : "canvas__cover canvas__shield"} aria-hidden="true" />
    </div>
  );
}

const NO_LINES: readonly DrawnLine[] = [];
