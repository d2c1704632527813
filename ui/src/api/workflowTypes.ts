// The workflow as the local services store and send it: a draft is a versioned graph.

export interface NodeLayout {
  x: number;
  y: number;
}

export interface WorkflowNode {
  id: string;
  componentType: string;
  componentVersion: number;
  parentId?: string;
  layout?: NodeLayout;
  config?: Record<string, unknown>;
  modelConfigurationId?: string;
}

export interface Socket {
  node: string;
  port: string;
}

export interface WorkflowEdge {
  id: string;
  from: Socket;
  to: Socket;
}

export interface WorkflowGraph {
  nodes: WorkflowNode[];
  edges: WorkflowEdge[];
}

export interface WorkflowDraft {
  version: number;
  graph: WorkflowGraph;
}

export interface WorkflowListEntry {
  id: string;
  name: string;
}

export type EditCommand =
  | { type: "addNode"; node: WorkflowNode }
  | { type: "removeNode"; nodeId: string }
  | { type: "moveNode"; nodeId: string; layout: NodeLayout }
  | { type: "setNodeParent"; nodeId: string; parentId?: string }
  | { type: "setNodeModel"; nodeId: string; modelConfigurationId?: string }
  | { type: "updateNodeConfig"; nodeId: string; config: Record<string, unknown> }
  | { type: "addEdge"; edge: WorkflowEdge }
  | { type: "removeEdge"; edgeId: string }
  | { type: "batch"; commands: EditCommand[] };
