// The workflow as the local services store and send it: a draft is a versioned graph. The
// graph is edited and sent back, so it is read whole: a node, connection or socket not of its
// form refuses the draft rather than vanish from it.
import {
  anyRecord,
  finiteNumber,
  lenient,
  mapped,
  object,
  optionalNumber,
  optionalString,
  orElse,
  string,
  listOfAll,
  type Decoded,
  type Decoder,
  refined,
} from "./decode";

const nodeLayout = object({ x: finiteNumber, y: finiteNumber });
export type NodeLayout = Decoded<typeof nodeLayout>;

export const workflowNode = object({
  id: string,
  componentType: string,
  componentVersion: orElse(optionalNumber, 1),
  parentId: optionalString,
  layout: lenient(nodeLayout),
  config: lenient(anyRecord),
  modelConfigurationId: optionalString,
});
export type WorkflowNode = Decoded<typeof workflowNode>;

const socket = object({ node: string, port: string });
export type Socket = Decoded<typeof socket>;

const workflowEdge = object({ id: string, from: socket, to: socket });
export type WorkflowEdge = Decoded<typeof workflowEdge>;

export const workflowGraph = object({ nodes: listOfAll(workflowNode), edges: listOfAll(workflowEdge) });
export type WorkflowGraph = Decoded<typeof workflowGraph>;

/** A draft's version: a whole number from 0. */
export const draftVersion: Decoder<number> = refined(finiteNumber, (value) => Number.isInteger(value) && value >= 0, "is not a version");

export const workflowDraft = object({ version: draftVersion, graph: workflowGraph });
export type WorkflowDraft = Decoded<typeof workflowDraft>;

/** A workflow as the list names it; one without a name is shown by its id. */
export const workflowListEntry = mapped(object({ id: string, name: optionalString }), ({ id, name }) => ({ id, name: name ?? id }));
export type WorkflowListEntry = Decoded<typeof workflowListEntry>;

export type EditCommand =
  | { type: "addNode"; node: WorkflowNode }
  | { type: "removeNode"; nodeId: string }
  | { type: "moveNode"; nodeId: string; layout: NodeLayout }
  | { type: "setNodeParent"; nodeId: string; parentId?: string }
  | { type: "setNodeModel"; nodeId: string; modelConfigurationId?: string }
  | { type: "updateNodeConfig"; nodeId: string; config: Record<string, unknown> }
  | { type: "addEdge"; edge: WorkflowEdge }
  | { type: "removeEdge"; edgeId: string }
  // The services judge a batch's commands: those of a proposal they prepared go back to them as they came.
  | { type: "batch"; commands: unknown[] };
