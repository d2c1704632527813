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
import { useCallback, useId, useRef } from "react";
import { pendingHint, type SocketRef } from "../model/sockets";
import type { NodeLayout, WorkflowGraph } from "../model/types";
import type { Selection, ViewMode } from "../studioTypes";
import { CanvasControls } from "./CanvasControls";
import { DragLayer } from "./DragLayer";
import { EdgeHits } from "./EdgeHits";
import { OVERVIEW_ZOOM, START_VIEW, placeOf } from "./geometry";
import { ArrowMarker } from "./ArrowMarker";
import { panOf, pictureBox, zoomOf, type DrawnLine } from "./lines";
import { LinesPicture } from "./LinesPicture";
import { NodeView } from "./NodeView";
import { useCanvasKeys } from "./useCanvasKeys";
import { useCanvasPointer } from "./useCanvasPointer";
import { useCanvasView } from "./useCanvasView";
import { useDrawnGraph, useDrawnRegion } from "./useDrawnGraph";
import { useGraphLayout } from "./useGraphLayout";
import { useNodeLook } from "./useNodeLook";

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

export function WorkflowCanvas(props: WorkflowCanvasProps) {
  const { graph, mode, selection, pending, collapsed, stepStatuses, highlights } = props;
  const layout = useGraphLayout(graph, collapsed);
  const { positions, visibleNodes, lines, linesOfNode, childrenOf } = layout;
  const canvasView = useCanvasView(graph, collapsed, visibleNodes, layout.stored);
  const { surfaceRef, measured, view, absorbScroll } = canvasView;
  const { region, panning, drawn } = useDrawnRegion(view, canvasView.size);
  const keys = useCanvasKeys(canvasView, lines, visibleNodes, positions);
  const { world, reveal } = keys;
  const { dragging, dragPosition, pointer, onNodePointerDown, surfaceEvents } = useCanvasPointer({
    canvasView,
    world,
    region,
    panning,
    positions,
    drop: layout.drop,
    onSelect: props.onSelect,
    onMove: props.onMove,
  });
  const overview = view.zoom < OVERVIEW_ZOOM;
  const { selectedNode, selectedEdge, drawnNodes, keptEdgeIds, worldLines, draggedNode, laneLines, frames, linesBox, selectedLine } =
    useDrawnGraph(layout, mode, drawn, { selection, pending, draggedId: dragging?.nodeId, focused: keys.focused.current, reveal });
  const look = useNodeLook({ graph, mode, pending, collapsed, stepStatuses, highlights, selectedNode, overview, reveal });

  const markerId = useId().replace(/:/g, "");
  // One callback each for every node and connection, whatever the props.
  const latest = useRef(props);
  latest.current = props;
  const selectNode = useCallback((nodeId: string) => latest.current.onSelect({ kind: "node", id: nodeId }), []);
  const clickSocket = useCallback((socket: SocketRef) => latest.current.onSocket(socket), []);
  const toggle = useCallback((nodeId: string) => latest.current.onToggleCollapse(nodeId), []);
  const selectEdge = useCallback((edgeId: string) => latest.current.onSelect({ kind: "edge", id: edgeId }), []);

  return (
    <div className="canvas">
      <CanvasControls
        zoom={view.zoom}
        onZoomBy={canvasView.zoomBy}
        onFit={canvasView.refit}
        onReset={() => canvasView.takeView(START_VIEW)}
      />
      {pending !== null && (
        <p className="canvas__hint" role="status">
          {pendingHint(pending)}
        </p>
      )}
      <div ref={surfaceRef} className="canvas__surface" data-testid="workflow-canvas" {...surfaceEvents} onScroll={() => absorbScroll()}>
        <div
          ref={world}
          className="canvas__world"
          style={{ transform: panOf(view) }}
          onFocus={keys.onFocus}
          onBlur={keys.onBlur}
          onKeyDown={keys.onKeyDown}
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
                const at = placeOf(positions, node.id);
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
            frames={[draggedNode.id, draggedNode.parentId].flatMap((id) => {
              const children = id === undefined ? undefined : childrenOf.get(id);
              return id === undefined || children === undefined ? [] : [{ id, children }];
            })}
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
