// The pointer on the canvas: a press on the surface pans, a press on a node drags it, a click
// selects; while no gesture is under way, where the pointer is goes to a store of its own.
import { useCallback, useEffect, useRef, useState, type PointerEvent } from "react";
import type { NodeLayout } from "../model/types";
import type { Selection } from "../studioTypes";
import { DRAG_THRESHOLD, OVERVIEW_ZOOM, type View } from "./geometry";
import { PointStore } from "./pointStore";
import type { CanvasView } from "./useCanvasView";
import type { GraphLayout } from "./useGraphLayout";
import { usePanFrame, type PanFrameParts } from "./usePanFrame";

type Gesture =
  | { kind: "pan"; startX: number; startY: number; view: View; moved: boolean }
  | { kind: "drag"; nodeId: string; startX: number; startY: number; origin: NodeLayout; zoom: number };

export interface CanvasPointerParts extends Pick<PanFrameParts, "world" | "region" | "panning"> {
  canvasView: CanvasView;
  positions: ReadonlyMap<string, NodeLayout>;
  drop: GraphLayout["drop"];
  onSelect: (selection: Selection) => void;
  onMove: (nodeId: string, layout: NodeLayout) => Promise<unknown>;
}

export function useCanvasPointer({ canvasView, world, region, panning, positions, drop, onSelect, onMove }: CanvasPointerParts) {
  const { surfaceRef, viewRef, sizeRef, userView, setView, absorbScroll } = canvasView;
  const gesture = useRef<Gesture | null>(null);
  // The node being dragged and where it was picked up; where it is now is in `dragPosition`.
  const [dragging, setDragging] = useState<{ nodeId: string; origin: NodeLayout } | null>(null);
  const [dragPosition] = useState(() => new PointStore());
  // Where the pointer is over the canvas, in canvas units, while no gesture is under way.
  const [pointer] = useState(() => new PointStore());
  const positionsRef = useRef(positions);
  positionsRef.current = positions;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    gesture.current = { kind: "pan", startX: event.clientX, startY: event.clientY, view: absorbScroll(), moved: false };
  };

  // Refs only, so every node keeps the one callback.
  const onNodePointerDown = useCallback(
    (nodeId: string, event: PointerEvent<HTMLElement>) => {
      if (event.button !== 0) return;
      event.stopPropagation();
      const origin = positionsRef.current.get(nodeId);
      if (origin === undefined) return;
      surfaceRef.current?.setPointerCapture?.(event.pointerId);
      gesture.current = { kind: "drag", nodeId, startX: event.clientX, startY: event.clientY, origin, zoom: viewRef.current.zoom };
    },
    [surfaceRef, viewRef],
  );

  const { panTo, endPan } = usePanFrame({
    world,
    region,
    panning,
    sizeRef,
    setView,
    stillPanning: () => gesture.current?.kind === "pan",
  });
  // A drag redraws its own layer, at most once a frame.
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
      panTo({ ...current.view, x: current.view.x + dx, y: current.view.y + dy });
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
      if (!current.moved) onSelect(null);
      endPan();
      return;
    }
    endDrag();
    const dx = (event.clientX - current.startX) / current.zoom;
    const dy = (event.clientY - current.startY) / current.zoom;
    if (Math.abs(dx) <= DRAG_THRESHOLD && Math.abs(dy) <= DRAG_THRESHOLD) {
      onSelect({ kind: "node", id: current.nodeId });
      return;
    }
    drop(current.nodeId, { x: Math.round(current.origin.x + dx), y: Math.round(current.origin.y + dy) }, onMove);
  };

  const onPointerCancel = () => {
    gesture.current = null;
    endPan();
    endDrag();
  };

  const onPointerLeave = () => pointer.set(null);

  return {
    dragging,
    dragPosition,
    pointer,
    onNodePointerDown,
    surfaceEvents: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel, onPointerLeave },
  };
}
