// The commands behind the Studio's editing operations, built from the current graph.
import { isContainerType } from "./catalog";
import { automaticLayout, nodePosition } from "./layout";
import type { EditCommand, WorkflowGraph, WorkflowNode } from "./types";

export const ALREADY_TIDY = "Every component is already in its automatic position.";
export const ARROW_STEP = 12;
const DUPLICATE_OFFSET = 32;

function smallestFreeId(graph: WorkflowGraph, prefix: string): string {
  const used = new Set(graph.nodes.map((node) => node.id));
  for (let n = 1; ; n++) {
    const candidate = prefix + n;
    if (!used.has(candidate)) return candidate;
  }
}

/** "{type}-{n}" with the smallest n from 1 not in use. */
export function newNodeId(graph: WorkflowGraph, type: string): string {
  return smallestFreeId(graph, type + "-");
}

/** "{id}-copy-{n}" with the smallest n from 1 not in use. */
export function duplicateNodeId(graph: WorkflowGraph, id: string): string {
  return smallestFreeId(graph, id + "-copy-");
}

function nodeById(graph: WorkflowGraph, id: string | undefined): WorkflowNode | undefined {
  return id === undefined ? undefined : graph.nodes.find((node) => node.id === id);
}

/** A new component, placed inside the selected node when that is a container. */
export function addComponent(graph: WorkflowGraph, type: string, selectedNodeId?: string): { command: EditCommand; nodeId: string } {
  const node: WorkflowNode = { id: newNodeId(graph, type), componentType: type, componentVersion: 1 };
  const selected = nodeById(graph, selectedNodeId);
  if (selected !== undefined && isContainerType(selected.componentType)) node.parentId = selected.id;
  if (type === "loop") node.config = { maxIterations: 3 };
  return { command: { type: "addNode", node }, nodeId: node.id };
}

/** A copy of the node beside it, or null when the node is not in the graph. */
export function duplicateComponent(graph: WorkflowGraph, nodeId: string): { command: EditCommand; nodeId: string } | null {
  const original = nodeById(graph, nodeId);
  if (original === undefined) return null;
  const at = nodePosition(original, automaticLayout(graph));
  const copy: WorkflowNode = structuredClone(original);
  copy.id = duplicateNodeId(graph, original.id);
  copy.layout = { x: at.x + DUPLICATE_OFFSET, y: at.y + DUPLICATE_OFFSET };
  return { command: { type: "addNode", node: copy }, nodeId: copy.id };
}

/** A new group holding the node; null when the node is missing or already inside a container. */
export function putInGroup(graph: WorkflowGraph, nodeId: string): { command: EditCommand; groupId: string } | null {
  const node = nodeById(graph, nodeId);
  if (node === undefined || node.parentId !== undefined) return null;
  const groupId = newNodeId(graph, "group");
  return {
    groupId,
    command: {
      type: "batch",
      commands: [
        { type: "addNode", node: { id: groupId, componentType: "group", componentVersion: 1 } },
        { type: "setNodeParent", nodeId, parentId: groupId },
      ],
    },
  };
}

export function takeOutOfContainer(nodeId: string): EditCommand {
  return { type: "setNodeParent", nodeId };
}

/** Removes the node with its connections, taking its children out of it first. */
export function deleteNode(graph: WorkflowGraph, nodeId: string): EditCommand {
  const commands: EditCommand[] = [];
  for (const child of graph.nodes) if (child.parentId === nodeId && child.id !== nodeId) commands.push(takeOutOfContainer(child.id));
  for (const edge of graph.edges) {
    if (edge.from.node === nodeId || edge.to.node === nodeId) commands.push({ type: "removeEdge", edgeId: edge.id });
  }
  commands.push({ type: "removeNode", nodeId });
  const [only] = commands;
  return commands.length === 1 && only !== undefined ? only : { type: "batch", commands };
}

/** Moves every node whose stored position is missing or not its automatic one; null when none is. */
export function tidyUp(graph: WorkflowGraph): EditCommand | null {
  const automatic = automaticLayout(graph);
  const commands: EditCommand[] = [];
  for (const node of graph.nodes) {
    const target = automatic.get(node.id);
    if (target === undefined) continue;
    if (node.layout !== undefined && node.layout.x === target.x && node.layout.y === target.y) continue;
    commands.push({ type: "moveNode", nodeId: node.id, layout: { ...target } });
  }
  return commands.length === 0 ? null : { type: "batch", commands };
}

/** The node moved by the arrow-key step from where it is drawn. */
export function nudge(graph: WorkflowGraph, nodeId: string, dx: -1 | 0 | 1, dy: -1 | 0 | 1): EditCommand | null {
  const node = nodeById(graph, nodeId);
  if (node === undefined) return null;
  const at = nodePosition(node, automaticLayout(graph));
  return { type: "moveNode", nodeId, layout: { x: at.x + dx * ARROW_STEP, y: at.y + dy * ARROW_STEP } };
}
