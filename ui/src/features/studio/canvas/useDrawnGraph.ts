// What of the graph is in the document: only what the view shows and a margin around it,
// and whatever is selected, focused, dragged or about to take the focus.
import { useMemo, useRef } from "react";
import type { SocketRef } from "../model/sockets";
import type { Selection, ViewMode } from "../studioTypes";
import {
  containerFrame,
  drawnRegion,
  enclosingBox,
  intersects,
  laneBox,
  lanes,
  nodeBox,
  placeOf,
  regionForPan,
  regionServes,
  type Box,
  type View,
} from "./geometry";
import { LINE_MARGIN } from "./lines";
import type { CanvasItem } from "./tabOrder";
import type { Reveal } from "./useCanvasKeys";
import type { GraphLayout } from "./useGraphLayout";

/**
 * The region drawn around the view, kept while it serves the view, so small pans and zooms
 * leave every memo of what is drawn as it is. A pan adds to it (up to a bound), so panning
 * back over what it passed draws nothing again; when it ends, the usual rule lets go of what
 * is far out of view.
 */
export function useDrawnRegion(view: View, size: { width: number; height: number }) {
  const region = useRef<Box | null>(null);
  const panning = useRef(false);
  if (region.current === null) {
    region.current = drawnRegion(view, size.width, size.height);
  } else if (panning.current) {
    region.current = regionForPan(region.current, view, size.width, size.height);
  } else if (!regionServes(region.current, view, size.width, size.height)) {
    region.current = drawnRegion(view, size.width, size.height);
  }
  return { region, panning, drawn: region.current };
}

/** Ids joined into one key, so a memo sees a change of the set and not a new array. */
const keyOf = (ids: (string | null | undefined)[]) => ids.filter((id): id is string => typeof id === "string").join("\n");
const idsOf = (key: string) => new Set(key === "" ? [] : key.split("\n"));

const nodeOf = (item: CanvasItem | null | undefined) => (item?.kind === "node" ? item.id : null);
const edgeOf = (item: CanvasItem | null | undefined) => (item?.kind === "edge" ? item.id : null);

/** What stays drawn wherever the view goes. */
export interface KeptItems {
  selection: Selection;
  pending: SocketRef | null;
  draggedId: string | undefined;
  focused: CanvasItem | null;
  reveal: Reveal | null;
}

export function useDrawnGraph(layout: GraphLayout, mode: ViewMode, drawn: Box, kept: KeptItems) {
  const { positions, visibleNodes, nodeById, lines, childrenOf } = layout;
  const { selection, pending, draggedId, focused, reveal } = kept;
  const selectedNode = selection?.kind === "node" ? selection.id : null;
  const selectedEdge = selection?.kind === "edge" ? selection.id : null;
  const keptNodes = keyOf([selectedNode, draggedId, pending?.node, nodeOf(focused), nodeOf(reveal?.item)]);
  const keptEdges = keyOf([selectedEdge, edgeOf(focused), edgeOf(reveal?.item)]);

  const drawnNodes = useMemo(() => {
    const kept = idsOf(keptNodes);
    return visibleNodes.filter((node) => kept.has(node.id) || intersects(nodeBox(placeOf(positions, node.id)), drawn));
  }, [visibleNodes, positions, drawn, keptNodes]);

  const keptEdgeIds = useMemo(() => idsOf(keptEdges), [keptEdges]);
  const shownLines = useMemo(
    () => lines.filter((line) => keptEdgeIds.has(line.edge.id) || intersects(line.box, drawn)),
    [lines, drawn, keptEdgeIds],
  );
  const draggedNode = draggedId === undefined ? undefined : nodeById.get(draggedId);
  // The dragged node's connections move with it in the drag layer.
  const worldLines = useMemo(
    () =>
      draggedNode === undefined
        ? shownLines
        : shownLines.filter(({ edge }) => edge.from.node !== draggedNode.id && edge.to.node !== draggedNode.id),
    [shownLines, draggedNode],
  );

  const allLanes = useMemo(
    () => (mode === "guided" ? [] : lanes(visibleNodes.map((node) => placeOf(positions, node.id)))),
    [mode, visibleNodes, positions],
  );
  const laneLines = useMemo(() => allLanes.filter((lane) => intersects(laneBox(lane), drawn)), [allLanes, drawn]);
  const allFrames = useMemo(
    () =>
      [...childrenOf].map(([id, children]) => ({
        id,
        box: containerFrame(
          placeOf(positions, id),
          children.map((child) => placeOf(positions, child)),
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

  return { selectedNode, selectedEdge, drawnNodes, keptEdgeIds, worldLines, draggedNode, laneLines, frames, linesBox, selectedLine };
}
