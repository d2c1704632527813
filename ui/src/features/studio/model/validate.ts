// The graph's own rules, checked before an edit is sent; the local services judge again.
import { isRecord } from "../../../lib/readers";
import { catalogEntry, findPort } from "./catalog";
import type { WorkflowEdge, WorkflowGraph, WorkflowNode } from "./types";

const TOOL_PROFILE_ID = /^[a-z0-9][a-z0-9._-]{1,79}$/;
const MIN_CONTEXT = 512;
const MAX_CONTEXT = 1048576;

function isIntegerBetween(value: unknown, low: number, high: number): boolean {
  return typeof value === "number" && Number.isInteger(value) && value >= low && value <= high;
}

function configProblems(node: WorkflowNode): string[] {
  const problems: string[] = [];
  // The configuration is free-form: only the keys the services constrain are checked here.
  const config = node.config ?? {};
  if (Object.hasOwn(config, "runtime")) {
    const runtime = config.runtime;
    if (!isRecord(runtime)) {
      problems.push(`Node "${node.id}" runtime must be an object`);
    } else {
      const others = Object.keys(runtime).filter((key) => key !== "contextLength");
      if (others.length > 0) problems.push(`Node "${node.id}" runtime can only set contextLength (got ${others.join(", ")})`);
      if (Object.hasOwn(runtime, "contextLength") && !isIntegerBetween(runtime.contextLength, MIN_CONTEXT, MAX_CONTEXT)) {
        problems.push(`Node "${node.id}" runtime.contextLength must be a whole number of tokens, 512 or more`);
      }
    }
  }
  if (Object.hasOwn(config, "toolProfileId")) {
    const profile = config.toolProfileId;
    if (typeof profile !== "string" || !TOOL_PROFILE_ID.test(profile)) {
      problems.push(`Node "${node.id}" config.toolProfileId must be a tool profile id (lowercase letters, digits, ".", "_" or "-")`);
    }
  }
  return problems;
}

function hasCyclicParentChain(start: WorkflowNode, byId: Map<string, WorkflowNode>): boolean {
  const seen = new Set<string>([start.id]);
  let current = start;
  while (current.parentId !== undefined) {
    const parent = byId.get(current.parentId);
    if (parent === undefined) return false;
    if (seen.has(parent.id)) return true;
    seen.add(parent.id);
    current = parent;
  }
  return false;
}

/** Whether an edge between these nodes would skip a container level. */
export function crossesContainerBoundary(source: WorkflowNode, target: WorkflowNode): boolean {
  return !(source.parentId === target.parentId || target.parentId === source.id || source.parentId === target.id);
}

function edgeProblems(edge: WorkflowEdge, byId: Map<string, WorkflowNode>): string[] {
  const source = byId.get(edge.from.node);
  if (source === undefined) return [`Edge "${edge.id}" references missing source node "${edge.from.node}"`];
  const target = byId.get(edge.to.node);
  if (target === undefined) return [`Edge "${edge.id}" references missing target node "${edge.to.node}"`];
  const fromPort = findPort(source.componentType, "output", edge.from.port);
  if (fromPort === undefined) return [`Edge "${edge.id}" source port "${edge.from.port}" does not exist on "${source.componentType}"`];
  const toPort = findPort(target.componentType, "input", edge.to.port);
  if (toPort === undefined) return [`Edge "${edge.id}" target port "${edge.to.port}" does not exist on "${target.componentType}"`];
  const problems: string[] = [];
  if (fromPort.type !== toPort.type && fromPort.type !== "any" && toPort.type !== "any") {
    problems.push(`Edge "${edge.id}" connects incompatible port types: ${fromPort.type} -> ${toPort.type}`);
  }
  if (crossesContainerBoundary(source, target))
    problems.push(`Edge "${edge.id}" crosses a container boundary without going through the container's own ports`);
  return problems;
}

/** The ids of every node from which an edge leads back onto the path being walked. */
export function backEdgeSources(graph: WorkflowGraph, byId: Map<string, WorkflowNode>): string[] {
  const successors = new Map<string, string[]>();
  for (const edge of graph.edges) {
    if (!byId.has(edge.from.node) || !byId.has(edge.to.node)) continue;
    const list = successors.get(edge.from.node) ?? [];
    list.push(edge.to.node);
    successors.set(edge.from.node, list);
  }
  const visited = new Set<string>();
  const onPath = new Set<string>();
  const sources = new Set<string>();
  // Walked with an explicit stack so a long chain cannot exhaust the call stack.
  for (const root of byId.keys()) {
    if (visited.has(root)) continue;
    const stack: { id: string; next: number }[] = [{ id: root, next: 0 }];
    visited.add(root);
    onPath.add(root);
    // The loop takes the top frame again after every step, a `continue` included.
    for (let frame = stack.at(-1); frame !== undefined; frame = stack.at(-1)) {
      const target = (successors.get(frame.id) ?? [])[frame.next];
      if (target === undefined) {
        onPath.delete(frame.id);
        stack.pop();
        continue;
      }
      frame.next += 1;
      if (onPath.has(target)) {
        sources.add(frame.id);
      } else if (!visited.has(target)) {
        visited.add(target);
        onPath.add(target);
        stack.push({ id: target, next: 0 });
      }
    }
  }
  return [...sources].sort();
}

/** Every problem of the graph as a text, in the order nodes, edges, cycles; empty when valid. */
export function validateWorkflowGraph(graph: WorkflowGraph): string[] {
  const problems: string[] = [];
  const byId = new Map<string, WorkflowNode>();
  for (const node of graph.nodes) if (!byId.has(node.id)) byId.set(node.id, node);

  const seenNodes = new Set<string>();
  for (const node of graph.nodes) {
    if (seenNodes.has(node.id)) {
      problems.push(`Duplicate node id "${node.id}"`);
      continue;
    }
    seenNodes.add(node.id);
    problems.push(...configProblems(node));
    const definition = catalogEntry(node.componentType);
    if (definition === undefined) {
      problems.push(`Unknown component type "${node.componentType}" on node "${node.id}"`);
      continue;
    }
    if (node.parentId !== undefined) {
      const parent = byId.get(node.parentId);
      if (parent === undefined) problems.push(`Node "${node.id}" references missing parent "${node.parentId}"`);
      else if (catalogEntry(parent.componentType)?.container !== true) {
        problems.push(`Node "${node.id}" has parent "${node.parentId}", which is not a container component`);
      }
    }
    if (node.componentType === "loop" && !isIntegerBetween(node.config?.maxIterations, 1, 100)) {
      problems.push(`Loop node "${node.id}" requires an integer maxIterations between 1 and 100`);
    }
  }
  for (const node of byId.values()) {
    if (hasCyclicParentChain(node, byId)) problems.push(`Node "${node.id}" has a cyclic parent chain`);
  }

  const seenEdges = new Set<string>();
  for (const edge of graph.edges) {
    if (seenEdges.has(edge.id)) {
      problems.push(`Duplicate edge id "${edge.id}"`);
      continue;
    }
    seenEdges.add(edge.id);
    problems.push(...edgeProblems(edge, byId));
  }

  const cycle = backEdgeSources(graph, byId);
  if (cycle.length > 0) problems.push(`Graph contains a cycle involving: ${cycle.join(", ")}`);
  return problems;
}
