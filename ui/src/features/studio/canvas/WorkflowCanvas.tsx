// The zoomable canvas: node boxes, their sockets and the connections between them, lanes
// and container frames under them, and the view controls. Pan and zoom move one transform.
// What keeps a graph of hundreds of nodes smooth to drag:
// - the dragged node is drawn in a layer of its own above the graph, with its connections
//   and the frame around it, while the node itself waits in place unseen, so the graph is
//   painted again only at the drop, however far the node travels;
// - the graph's lines are one picture clipped to a box around them: a picture whose content
//   overflows it is painted again whole whenever any one line in it changes;
// - while a node is dragged, a shield over the window keeps hover from changing under the
//   pointer, which otherwise cost several times over on every frame.
import {
  memo,
  useCallback,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type PointerEvent,
} from "react";
import { createPortal } from "react-dom";
import { presentComponent, type Accent } from "../model/catalog";
import { connectableSockets, pendingHint, type SocketRef } from "../model/sockets";
import type { NodeLayout, WorkflowEdge, WorkflowGraph, WorkflowNode } from "../model/types";
import type { Selection, ViewMode } from "../studioTypes";
import {
  DRAG_THRESHOLD,
  MAX_ZOOM,
  MIN_ZOOM,
  NODE_HEIGHT,
  NODE_WIDTH,
  SOCKET_RADIUS,
  START_VIEW,
  ZOOM_STEP,
  connectionBox,
  connectionEnds,
  connectionPath,
  containerFrame,
  enclosingBox,
  fitView,
  hiddenNodes,
  laneBox,
  lanes,
  nodeBox,
  positionsOf,
  socketOffset,
  zoomAbout,
  type Box,
  type View,
} from "./geometry";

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

export const ACCENT_COLOURS: Record<Accent, string> = {
  sky: "#0ea5e9",
  violet: "#8b5cf6",
  teal: "#14b8a6",
  indigo: "#6366f1",
  amber: "#f59e0b",
  slate: "#64748b",
  rose: "#f43f5e",
  emerald: "#10b981",
};

export function statusColour(status: string): string {
  if (status === "passed") return "#10b981";
  if (status === "failed") return "#ef4444";
  if (status === "running") return "#06b6d4";
  return "#94a3b8";
}

const SELECTED_COLOUR = "#06b6d4";

export function nodeTitle(node: WorkflowNode, mode: ViewMode): string {
  const label = presentComponent(node.componentType).label;
  return mode === "guided" ? label : `${label} · ${node.id}`;
}

export function socketName(node: string, port: string, side: "input" | "output"): string {
  return `${node}.${port} ${side}`;
}

function useElementSize(element: HTMLElement | null) {
  const [size, setSize] = useState(FALLBACK_SIZE);
  useEffect(() => {
    if (element === null) return;
    const measure = () => {
      const { width, height } = element.getBoundingClientRect();
      // jsdom and a hidden element measure 0: keep a usable size rather than fit to nothing.
      if (width > 0 && height > 0) setSize((old) => (old.width === width && old.height === height ? old : { width, height }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return size;
}

type Gesture =
  | { kind: "pan"; startX: number; startY: number; view: View; moved: boolean }
  | { kind: "drag"; nodeId: string; startX: number; startY: number; origin: NodeLayout; zoom: number };

/** Where the dragged node is, read by the drag layer alone: the canvas renders at a drag's start and end only. */
class DragPosition {
  private at: NodeLayout | null = null;
  private readonly listeners = new Set<() => void>();
  get = (): NodeLayout | null => this.at;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  set(at: NodeLayout | null): void {
    this.at = at;
    for (const listener of this.listeners) listener();
  }
}

export function WorkflowCanvas(props: WorkflowCanvasProps) {
  const { graph, mode, selection, pending, collapsed, stepStatuses, highlights } = props;
  const [surface, setSurface] = useState<HTMLDivElement | null>(null);
  const size = useElementSize(surface);
  const [view, setView] = useState<View>(START_VIEW);
  // Whether the user zoomed, reset or panned since the last fit: then the view is theirs.
  const userView = useRef(false);
  const gesture = useRef<Gesture | null>(null);
  // The node being dragged and where it was picked up; where it is now is in `dragPosition`.
  const [dragging, setDragging] = useState<{ nodeId: string; origin: NodeLayout } | null>(null);
  const [dragPosition] = useState(() => new DragPosition());
  const [dropped, setDropped] = useState<Map<string, NodeLayout>>(new Map());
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
  useEffect(() => {
    if (!userView.current) fitRef.current();
  }, [graph.nodes.length, graph.edges.length, collapsedKey, size]);

  const zoomBy = (factor: number) => {
    userView.current = true;
    setView((old) => zoomAbout(old, factor, size.width / 2, size.height / 2));
  };

  useEffect(() => {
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
  }, [surface]);

  const candidates = useMemo(() => {
    const byNode = new Map<string, string>();
    if (pending === null) return byNode;
    for (const socket of connectableSockets(graph, pending)) {
      byNode.set(socket.node, (byNode.get(socket.node) ?? "") + `|${socket.side}:${socket.port}|`);
    }
    return byNode;
  }, [graph, pending]);

  const onSurfacePointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    gesture.current = { kind: "pan", startX: event.clientX, startY: event.clientY, view, moved: false };
  };

  const onNodePointerDown = useCallback((nodeId: string, event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const origin = positionsRef.current.get(nodeId);
    if (origin === undefined) return;
    surfaceRef.current?.setPointerCapture?.(event.pointerId);
    gesture.current = { kind: "drag", nodeId, startX: event.clientX, startY: event.clientY, origin, zoom: viewRef.current.zoom };
  }, []);
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  surfaceRef.current = surface;
  const viewRef = useRef(view);
  viewRef.current = view;

  // A pan moves the world's transform directly and a drag redraws at most once a frame: with
  // hundreds of nodes, rendering the canvas on every pointer event would lag the pointer.
  const world = useRef<HTMLDivElement>(null);
  const panned = useRef<View | null>(null);
  const frame = useRef<number | null>(null);
  const nextDrag = useRef<NodeLayout | null>(null);
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = gesture.current;
    if (current === null) return;
    const dx = event.clientX - current.startX;
    const dy = event.clientY - current.startY;
    if (current.kind === "pan") {
      if (!current.moved && Math.abs(dx) <= DRAG_THRESHOLD && Math.abs(dy) <= DRAG_THRESHOLD) return;
      current.moved = true;
      userView.current = true;
      const next = { ...current.view, x: current.view.x + dx, y: current.view.y + dy };
      panned.current = next;
      if (world.current !== null) world.current.style.transform = transformOf(next);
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
      if (!current.moved) props.onSelect(null);
      else if (panned.current !== null) setView(panned.current);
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
    if (current?.kind === "pan" && panned.current !== null) setView(panned.current);
    panned.current = null;
    endDrag();
  };

  const selectNode = useCallback((nodeId: string) => latest.current.onSelect({ kind: "node", id: nodeId }), []);
  const clickSocket = useCallback((socket: SocketRef) => latest.current.onSocket(socket), []);
  const toggle = useCallback((nodeId: string) => latest.current.onToggleCollapse(nodeId), []);
  const selectEdge = useCallback((edgeId: string) => latest.current.onSelect({ kind: "edge", id: edgeId }), []);

  const draggedNode = dragging === null ? undefined : nodeById.get(dragging.nodeId);
  // The frames that change shape with the dragged node: its own and its container's.
  const followsDrag = (frameId: string) => draggedNode !== undefined && (frameId === draggedNode.id || frameId === draggedNode.parentId);
  const laneLines = mode === "guided" ? [] : lanes(visibleNodes.map((node) => positions.get(node.id)!));
  const allFrames = drawnFrames(visibleNodes, positions);
  const frames = allFrames.filter((frame) => !followsDrag(frame.id));
  const allEdges = drawnEdges(graph, nodeById, hidden, positions);
  const edges = allEdges.filter(({ edge }) => draggedNode === undefined || (edge.from.node !== draggedNode.id && edge.to.node !== draggedNode.id));
  // In wide steps, and from every line whether dragged or not, so the box stays put during a
  // drag and seldom changes at a drop.
  const linesBox = enclosingBox(
    [
      ...laneLines.map(laneBox),
      ...allFrames.map((frame) => frame.box),
      ...allEdges.map(({ ends }) => connectionBox(ends.from, ends.to)),
    ],
    LINE_MARGIN,
    512,
  );
  const selectedNode = selection?.kind === "node" ? selection.id : null;
  const selectedEdge = selection?.kind === "edge" ? selection.id : null;
  const pendingKey = pending === null ? null : `${pending.node}|${pending.side}:${pending.port}|`;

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
        ref={setSurface}
        className="canvas__surface"
        data-testid="workflow-canvas"
        onPointerDown={onSurfacePointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
      >
        <div ref={world} className="canvas__world" style={{ transform: transformOf(view) }}>
          <svg className="canvas__svg" {...pictureBox(linesBox)}>
            <ArrowMarker id={markerId} />
            {laneLines.map((lane) => (
              <g key={lane.label} className="canvas__lane" aria-hidden="true">
                <line x1={lane.x} y1={-8} x2={lane.x} y2={1400} />
                <text x={lane.x + 4} y={-12}>
                  {lane.label}
                </text>
              </g>
            ))}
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
            {edges.map(({ edge, path }) => (
              <EdgeView
                key={edge.id}
                id={edge.id}
                path={path}
                label={`Connection ${edge.from.node}.${edge.from.port} to ${edge.to.node}.${edge.to.port}`}
                selected={edge.id === selectedEdge}
                markerId={markerId}
                onSelect={selectEdge}
              />
            ))}
          </svg>
          {visibleNodes.map((node) => (
            <NodeView
              key={node.id}
              node={node}
              at={positions.get(node.id)!}
              lifted={node.id === draggedNode?.id}
              mode={mode}
              selected={node.id === selectedNode}
              status={mode === "guided" ? undefined : stepStatuses[node.id]}
              highlighted={highlights.has(node.id)}
              collapsed={collapsed.has(node.id)}
              candidates={candidates.get(node.id) ?? ""}
              pending={pendingKey !== null && pendingKey.startsWith(node.id + "|") ? pendingKey.slice(node.id.length) : ""}
              onPointerDown={onNodePointerDown}
              onSelect={selectNode}
              onSocket={clickSocket}
              onToggle={toggle}
            />
          ))}
        </div>
        {/* The pointer stays captured by the surface; the shield only keeps hover still. */}
        {dragging !== null && createPortal(<div className="canvas__shield" aria-hidden="true" />, document.body)}
        {draggedNode !== undefined && dragging !== null && (
          <DragLayer
            node={draggedNode}
            origin={dragging.origin}
            position={dragPosition}
            view={view}
            graph={graph}
            nodeById={nodeById}
            hidden={hidden}
            positions={positions}
            visibleNodes={visibleNodes}
            markerId={markerId}
            selectedEdge={selectedEdge}
            nodeProps={{
              mode,
              selected: draggedNode.id === selectedNode,
              status: mode === "guided" ? undefined : stepStatuses[draggedNode.id],
              highlighted: highlights.has(draggedNode.id),
              collapsed: collapsed.has(draggedNode.id),
              candidates: candidates.get(draggedNode.id) ?? "",
              pending: pendingKey !== null && pendingKey.startsWith(draggedNode.id + "|") ? pendingKey.slice(draggedNode.id.length) : "",
            }}
          />
        )}
      </div>
    </div>
  );
}

function drawnFrames(visibleNodes: WorkflowNode[], positions: ReadonlyMap<string, NodeLayout>) {
  return visibleNodes
    .filter((node) => presentComponent(node.componentType).container)
    .map((node) => {
      const children = visibleNodes.filter((child) => child.parentId === node.id && child.id !== node.id).map((child) => positions.get(child.id)!);
      return { id: node.id, box: containerFrame(positions.get(node.id)!, children) };
    });
}

function drawnEdges(
  graph: WorkflowGraph,
  nodeById: ReadonlyMap<string, WorkflowNode>,
  hidden: ReadonlySet<string>,
  positions: ReadonlyMap<string, NodeLayout>,
  only?: (edge: WorkflowEdge) => boolean,
) {
  return graph.edges.flatMap((edge) => {
    if (only !== undefined && !only(edge)) return [];
    const from = nodeById.get(edge.from.node);
    const to = nodeById.get(edge.to.node);
    if (from === undefined || to === undefined || hidden.has(from.id) || hidden.has(to.id)) return [];
    const ends = connectionEnds(
      { node: from, port: edge.from.port, at: positions.get(from.id)! },
      { node: to, port: edge.to.port, at: positions.get(to.id)! },
    );
    return ends === null ? [] : [{ edge, ends, path: connectionPath(ends.from, ends.to) }];
  });
}

const noop = () => undefined;

/**
 * The dragged node as it follows the pointer, with its connections and the frames that
 * change with it: a picture only (inert, hidden from assistive technology), while the node
 * itself keeps its place, its focus and its locators in the graph.
 */
function DragLayer(props: {
  node: WorkflowNode;
  origin: NodeLayout;
  position: DragPosition;
  view: View;
  graph: WorkflowGraph;
  nodeById: ReadonlyMap<string, WorkflowNode>;
  hidden: ReadonlySet<string>;
  positions: ReadonlyMap<string, NodeLayout>;
  visibleNodes: WorkflowNode[];
  markerId: string;
  selectedEdge: string | null;
  nodeProps: Omit<NodeViewProps, "node" | "at" | "onPointerDown" | "onSelect" | "onSocket" | "onToggle">;
}) {
  const { node, origin, position, graph, nodeById, hidden, positions, visibleNodes, markerId, selectedEdge } = props;
  const at = useSyncExternalStore(position.subscribe, position.get) ?? origin;
  const moved = useMemo(() => new Map(positions).set(node.id, at), [positions, node.id, at]);
  const edges = drawnEdges(graph, nodeById, hidden, moved, (edge) => edge.from.node === node.id || edge.to.node === node.id);
  const frames = drawnFrames(visibleNodes, moved).filter((frame) => frame.id === node.id || frame.id === node.parentId);
  // Only as large as what it holds: it is painted again on every frame of the drag.
  const box = enclosingBox([...edges.map(({ ends }) => connectionBox(ends.from, ends.to)), ...frames.map((frame) => frame.box)], LINE_MARGIN);
  // An arrowhead of its own, so nothing of the graph's picture hangs on these changing lines.
  const arrow = `${markerId}-drag`;
  return (
    <div className="canvas__drag" aria-hidden="true" inert style={{ transform: transformOf(props.view) }}>
      {box !== null && (
        <svg className="canvas__svg" {...pictureBox(box)}>
          <ArrowMarker id={arrow} />
          {frames.map(({ id, box: frame }) => (
            <rect key={id} className="canvas__frame" x={frame.left} y={frame.top} width={frame.right - frame.left} height={frame.bottom - frame.top} rx={10} />
          ))}
          {edges.map(({ edge, path }) => (
            <path
              key={edge.id}
              className={"canvas__edge-line" + (edge.id === selectedEdge ? " canvas__edge-line--selected" : "")}
              d={path}
              markerEnd={`url(#${arrow})`}
            />
          ))}
        </svg>
      )}
      {/* Moved by its transform alone: following the pointer draws nothing again. */}
      <div className="canvas__drag-node" style={{ left: origin.x, top: origin.y, transform: `translate(${at.x - origin.x}px, ${at.y - origin.y}px)` }}>
        <NodeView {...props.nodeProps} node={node} at={ORIGIN} picture onPointerDown={noop} onSelect={noop} onSocket={noop} onToggle={noop} />
      </div>
    </div>
  );
}

const ORIGIN: NodeLayout = { x: 0, y: 0 };

/** Room around lines for their strokes, hit areas and arrowheads. */
const LINE_MARGIN = 16;

/** An SVG picture placed over `box` of the canvas, drawn in canvas units. */
function pictureBox(box: Box | null) {
  if (box === null) return { width: 0, height: 0 };
  const width = box.right - box.left;
  const height = box.bottom - box.top;
  return { style: { left: box.left, top: box.top }, width, height, viewBox: `${box.left} ${box.top} ${width} ${height}` };
}

function ArrowMarker({ id }: { id: string }) {
  return (
    <defs>
      <marker id={id} viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">
        <path d="M 0 0 L 10 5 L 0 10 z" className="canvas__arrow" />
      </marker>
    </defs>
  );
}

function transformOf(view: View): string {
  return `translate(${view.x}px, ${view.y}px) scale(${view.zoom})`;
}

function activate(event: KeyboardEvent, action: () => void) {
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    event.stopPropagation();
    action();
  }
}

const EdgeView = memo(function EdgeView(props: {
  id: string;
  path: string;
  label: string;
  selected: boolean;
  markerId: string;
  onSelect: (id: string) => void;
}) {
  const { id, path, label, selected, markerId, onSelect } = props;
  return (
    <g
      className={"canvas__edge" + (selected ? " canvas__edge--selected" : "")}
      data-edge-id={id}
      role="button"
      tabIndex={0}
      aria-label={label}
      aria-pressed={selected}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={() => onSelect(id)}
      onKeyDown={(event) => activate(event, () => onSelect(id))}
    >
      <path className="canvas__edge-hit" d={path} />
      <path className="canvas__edge-line" d={path} markerEnd={`url(#${markerId})`} />
    </g>
  );
});

interface NodeViewProps {
  node: WorkflowNode;
  at: NodeLayout;
  /** Being dragged: the drag layer draws it meanwhile, so here it waits unseen. */
  lifted?: boolean;
  /** The drag layer's picture of the node: no locators, nothing to focus. */
  picture?: boolean;
  mode: ViewMode;
  selected: boolean;
  status: string | undefined;
  highlighted: boolean;
  collapsed: boolean;
  /** "|input:task||output:result|": the sockets that would pass the check against the pending one. */
  candidates: string;
  /** "|side:port|" of the pending socket when it is on this node. */
  pending: string;
  onPointerDown: (nodeId: string, event: PointerEvent<HTMLElement>) => void;
  onSelect: (nodeId: string) => void;
  onSocket: (socket: SocketRef) => void;
  onToggle: (nodeId: string) => void;
}

const NodeView = memo(function NodeView(props: NodeViewProps) {
  const { node, at, lifted, picture, mode, selected, status, highlighted, collapsed, candidates, pending } = props;
  const definition = presentComponent(node.componentType);
  const title = nodeTitle(node, mode);
  const outline = status !== undefined ? statusColour(status) : selected ? SELECTED_COLOUR : undefined;
  const sockets = (side: "input" | "output") => {
    const ports = side === "input" ? definition.inputs : definition.outputs;
    return ports.map((port, index) => {
      const key = `|${side}:${port.name}|`;
      const text = (mode === "expert" ? `${port.name}:${port.type}` : port.name) + (side === "input" && port.required ? "*" : "");
      const top = socketOffset(index, ports.length);
      return (
        <div key={key} className={`node__socket node__socket--${side}`} style={{ top }}>
          <button
            type="button"
            className={
              "socket" + (candidates.includes(key) ? " socket--candidate" : "") + (pending === key ? " socket--pending" : "")
            }
            style={{ width: SOCKET_RADIUS * 2, height: SOCKET_RADIUS * 2 }}
            aria-label={socketName(node.id, port.name, side)}
            aria-pressed={pending === key}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={(event) => {
              event.stopPropagation();
              props.onSocket({ node: node.id, port: port.name, side });
            }}
          />
          <span className="node__socket-label" aria-hidden="true">
            {text}
          </span>
        </div>
      );
    });
  };
  return (
    <div
      className={
        "node node--" + definition.family + (selected ? " node--selected" : "") + (highlighted ? " node--updated" : "") + (lifted ? " node--lifted" : "")
      }
      data-node-id={picture ? undefined : node.id}
      role={picture ? undefined : "group"}
      aria-label={picture ? undefined : title}
      aria-current={selected && !picture ? "true" : undefined}
      tabIndex={picture ? undefined : 0}
      style={{
        left: at.x,
        top: at.y,
        width: NODE_WIDTH,
        height: NODE_HEIGHT,
        borderColor: outline,
        ["--node-accent" as string]: ACCENT_COLOURS[definition.accent],
      }}
      onPointerDown={(event) => props.onPointerDown(node.id, event)}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget) activate(event, () => props.onSelect(node.id));
      }}
    >
      {status !== undefined && (
        <span className="node__status" style={{ color: statusColour(status) }}>
          {status}
        </span>
      )}
      {highlighted && <span className="node__updated-label">Updated by Pellwick: {node.id}</span>}
      <div className="node__title">
        <span className="node__title-text">{title}</span>
        {definition.container && (
          <button
            type="button"
            className="node__toggle"
            aria-label={(collapsed ? "Expand " : "Collapse ") + node.id}
            aria-expanded={!collapsed}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={(event) => {
              event.stopPropagation();
              props.onToggle(node.id);
            }}
          >
            {collapsed ? "+" : "−"}
          </button>
        )}
      </div>
      <div className="node__body">
        {mode === "expert" && (
          <span className="node__type">
            {node.componentType} v{node.componentVersion}
          </span>
        )}
        {mode === "guided" && <span className="node__text">{definition.description}</span>}
      </div>
      {mode !== "guided" && sockets("input")}
      {mode !== "guided" && sockets("output")}
    </div>
  );
});
