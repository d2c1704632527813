'use strict';
// The Studio's workflows: versioned drafts edited by revision-checked commands, undo and
// redo, publication, export and import of bundles, the coding template, the model catalogue
// and the tool profiles. Drafts are judged here as the local services judge them: a command
// that would leave the graph broken is refused with its reason; a stale `baseVersion` gets
// 409 with `currentVersion`. A draft's version counts the edits that undo can take back:
// each command raises it, undo lowers it and redo raises it again, so version 0 has
// nothing to undo. Pellwick's proposals are drafted here too (POST …/pellwick/draft), against
// the same rules, without changing the draft.
//
// Other modules read the workflows through `shared.studio` at request time:
//   shared.studio.getWorkflow(id) -> {id, name, version, graph} (a copy) or undefined
//   shared.studio.listWorkflows() -> [{id, name}]
const path = require('node:path');
const { clone, decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const PORTS = {
  'task-input': { inputs: {}, outputs: { task: 'text' }, container: false },
  'dataset-input': { inputs: {}, outputs: { dataset: 'json' }, container: false },
  agent: { inputs: { task: 'text' }, outputs: { result: 'text', diff: 'diff' }, container: false, model: true },
  tool: { inputs: { input: 'json' }, outputs: { output: 'json' }, container: false },
  script: { inputs: { input: 'json' }, outputs: { output: 'json' }, container: false },
  evaluator: { inputs: { candidate: 'text' }, outputs: { verdict: 'boolean', report: 'json' }, container: false, model: true },
  branch: { inputs: { condition: 'boolean' }, outputs: { result: 'any' }, container: true },
  loop: { inputs: { input: 'any' }, outputs: { result: 'any' }, container: true },
  group: { inputs: { input: 'any' }, outputs: { output: 'any' }, container: true, optional: ['input'] },
  review: { inputs: { candidate: 'any' }, outputs: { approved: 'boolean' }, container: false },
  output: { inputs: { value: 'any' }, outputs: {}, container: false },
};

class Refusal extends Error {}
const refuse = (text) => {
  throw new Refusal(text);
};

// The graph's rules: the first problem, or null.
function graphProblem(graph) {
  const byId = new Map();
  for (const node of graph.nodes) {
    if (byId.has(node.id)) return `Duplicate node id "${node.id}"`;
    byId.set(node.id, node);
  }
  for (const node of graph.nodes) {
    const config = isRecord(node.config) ? node.config : {};
    if ('runtime' in config) {
      if (!isRecord(config.runtime)) return `Node "${node.id}" runtime must be an object`;
      const others = Object.keys(config.runtime).filter((key) => key !== 'contextLength');
      if (others.length > 0) return `Node "${node.id}" runtime can only set contextLength (got ${others.join(', ')})`;
      const length = config.runtime.contextLength;
      if ('contextLength' in config.runtime && !(Number.isInteger(length) && length >= 512 && length <= 1048576)) {
        return `Node "${node.id}" runtime.contextLength must be a whole number of tokens, 512 or more`;
      }
    }
    if (
      'toolProfileId' in config &&
      !(typeof config.toolProfileId === 'string' && /^[a-z0-9][a-z0-9._-]{1,79}$/.test(config.toolProfileId))
    ) {
      return `Node "${node.id}" config.toolProfileId must be a tool profile id (lowercase letters, digits, ".", "_" or "-")`;
    }
    if (!PORTS[node.componentType]) return `Unknown component type "${node.componentType}" on node "${node.id}"`;
    if (node.parentId !== undefined) {
      const parent = byId.get(node.parentId);
      if (!parent) return `Node "${node.id}" references missing parent "${node.parentId}"`;
      if (!PORTS[parent.componentType]?.container)
        return `Node "${node.id}" has parent "${node.parentId}", which is not a container component`;
    }
    if (
      node.componentType === 'loop' &&
      !(Number.isInteger(config.maxIterations) && config.maxIterations >= 1 && config.maxIterations <= 100)
    ) {
      return `Loop node "${node.id}" requires an integer maxIterations between 1 and 100`;
    }
  }
  for (const node of graph.nodes) {
    const seen = new Set([node.id]);
    for (let parent = byId.get(node.parentId); parent; parent = byId.get(parent.parentId)) {
      if (seen.has(parent.id)) return `Node "${node.id}" has a cyclic parent chain`;
      seen.add(parent.id);
    }
  }
  const edgeIds = new Set();
  for (const edge of graph.edges) {
    if (edgeIds.has(edge.id)) return `Duplicate edge id "${edge.id}"`;
    edgeIds.add(edge.id);
    const source = byId.get(edge.from.node);
    const target = byId.get(edge.to.node);
    if (!source) return `Edge "${edge.id}" references missing source node "${edge.from.node}"`;
    if (!target) return `Edge "${edge.id}" references missing target node "${edge.to.node}"`;
    const fromType = PORTS[source.componentType].outputs[edge.from.port];
    const toType = PORTS[target.componentType].inputs[edge.to.port];
    if (!fromType) return `Edge "${edge.id}" source port "${edge.from.port}" does not exist on "${source.componentType}"`;
    if (!toType) return `Edge "${edge.id}" target port "${edge.to.port}" does not exist on "${target.componentType}"`;
    if (fromType !== toType && fromType !== 'any' && toType !== 'any') {
      return `Edge "${edge.id}" connects incompatible port types: ${fromType} -> ${toType}`;
    }
    const sameLevel = source.parentId === target.parentId || target.parentId === source.id || source.parentId === target.id;
    if (!sameLevel) return `Edge "${edge.id}" crosses a container boundary without going through the container's own ports`;
  }
  // Cycles: Kahn's count of what can be ordered.
  const incoming = new Map(graph.nodes.map((node) => [node.id, 0]));
  for (const edge of graph.edges) incoming.set(edge.to.node, incoming.get(edge.to.node) + 1);
  const ready = [...incoming].filter(([, n]) => n === 0).map(([id]) => id);
  let ordered = 0;
  while (ready.length > 0) {
    const id = ready.pop();
    ordered++;
    for (const edge of graph.edges) {
      if (edge.from.node !== id) continue;
      incoming.set(edge.to.node, incoming.get(edge.to.node) - 1);
      if (incoming.get(edge.to.node) === 0) ready.push(edge.to.node);
    }
  }
  if (ordered < graph.nodes.length) {
    const stuck = [...incoming]
      .filter(([, n]) => n > 0)
      .map(([id]) => id)
      .sort();
    return `Graph contains a cycle involving: ${stuck.join(', ')}`;
  }
  return null;
}

function readNode(value) {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id === '' || typeof value.componentType !== 'string') {
    refuse('a node needs a text id and componentType');
  }
  const node = { id: value.id, componentType: value.componentType, componentVersion: 1 };
  if (value.parentId !== undefined) {
    if (typeof value.parentId !== 'string') refuse('parentId must be a text');
    node.parentId = value.parentId;
  }
  if (value.layout !== undefined) node.layout = readLayout(value.layout);
  if (value.config !== undefined) {
    if (!isRecord(value.config)) refuse('config must be an object');
    node.config = clone(value.config);
  }
  if (value.modelConfigurationId !== undefined) {
    if (typeof value.modelConfigurationId !== 'string') refuse('modelConfigurationId must be a text');
    node.modelConfigurationId = value.modelConfigurationId;
  }
  return node;
}

function readLayout(value) {
  if (!isRecord(value) || !Number.isFinite(value.x) || !Number.isFinite(value.y)) refuse('layout needs numeric x and y');
  return { x: value.x, y: value.y };
}

function readSocket(value, what) {
  if (!isRecord(value) || typeof value.node !== 'string' || typeof value.port !== 'string') refuse(`${what} needs a node and a port`);
  return { node: value.node, port: value.port };
}

function nodeOf(graph, id) {
  const node = graph.nodes.find((candidate) => candidate.id === id);
  if (!node) refuse(`No node "${id}" in this workflow`);
  return node;
}

// Applies one command to the graph in place (a copy: a refused batch leaves nothing behind).
function apply(graph, command) {
  if (!isRecord(command)) refuse('the command must be an object');
  switch (command.type) {
    case 'addNode':
      graph.nodes.push(readNode(command.node));
      return;
    case 'removeNode': {
      nodeOf(graph, command.nodeId);
      if (graph.nodes.some((node) => node.parentId === command.nodeId)) refuse(`Take the components out of "${command.nodeId}" first`);
      graph.nodes = graph.nodes.filter((node) => node.id !== command.nodeId);
      graph.edges = graph.edges.filter((edge) => edge.from.node !== command.nodeId && edge.to.node !== command.nodeId);
      return;
    }
    case 'moveNode':
      nodeOf(graph, command.nodeId).layout = readLayout(command.layout);
      return;
    case 'setNodeParent': {
      const node = nodeOf(graph, command.nodeId);
      if (command.parentId === undefined) delete node.parentId;
      else if (typeof command.parentId === 'string') node.parentId = command.parentId;
      else refuse('parentId must be a text');
      return;
    }
    case 'setNodeModel': {
      const node = nodeOf(graph, command.nodeId);
      if (command.modelConfigurationId === undefined) delete node.modelConfigurationId;
      else if (typeof command.modelConfigurationId === 'string') node.modelConfigurationId = command.modelConfigurationId;
      else refuse('modelConfigurationId must be a text');
      return;
    }
    case 'updateNodeConfig': {
      const node = nodeOf(graph, command.nodeId);
      if (!isRecord(command.config)) refuse('config must be an object');
      node.config = clone(command.config);
      return;
    }
    case 'addEdge': {
      const edge = command.edge;
      if (!isRecord(edge) || typeof edge.id !== 'string' || edge.id === '') refuse('an edge needs a text id');
      graph.edges.push({ id: edge.id, from: readSocket(edge.from, 'from'), to: readSocket(edge.to, 'to') });
      return;
    }
    case 'removeEdge':
      if (!graph.edges.some((edge) => edge.id === command.edgeId)) refuse(`No connection "${command.edgeId}" in this workflow`);
      graph.edges = graph.edges.filter((edge) => edge.id !== command.edgeId);
      return;
    case 'batch':
      if (!Array.isArray(command.commands) || command.commands.length === 0) refuse('a batch needs a list of commands');
      for (const inner of command.commands) {
        if (isRecord(inner) && inner.type === 'batch') refuse('a batch cannot hold another batch');
        apply(graph, inner);
      }
      return;
    default:
      refuse(`Unknown command type "${command.type}"`);
  }
}

function readGraph(value) {
  if (!isRecord(value) || !Array.isArray(value.nodes) || !Array.isArray(value.edges))
    refuse('the bundle needs a graph with nodes and edges');
  const graph = { nodes: value.nodes.map(readNode), edges: [] };
  for (const edge of value.edges) {
    if (!isRecord(edge) || typeof edge.id !== 'string') refuse('every edge needs a text id');
    graph.edges.push({ id: edge.id, from: readSocket(edge.from, 'from'), to: readSocket(edge.to, 'to') });
  }
  const problem = graphProblem(graph);
  if (problem) refuse(problem);
  return graph;
}

// What publishing notes without refusing: required inputs left open, results nobody reads.
function publicationWarnings(graph) {
  const warnings = [];
  for (const node of graph.nodes) {
    const ports = PORTS[node.componentType];
    for (const port of Object.keys(ports.inputs)) {
      if (ports.optional?.includes(port)) continue;
      if (!graph.edges.some((edge) => edge.to.node === node.id && edge.to.port === port)) {
        warnings.push(`${node.id}.${port} has no connection.`);
      }
    }
  }
  if (!graph.nodes.some((node) => node.componentType === 'output')) warnings.push('No Result component: nothing leaves the workflow.');
  return warnings;
}

// Pellwick's side of a proposal, as far as the Studio needs one: a brief in a small fixed
// vocabulary becomes one batch of commands.
//   "add a <component> [after <node id>]"   placed after that node (else the selected one),
//        fed from it, and taking over what that output fed where the types allow
//   "remove <node id>" / "delete <node id>"
//   "connect <node>.<port> to <node>.<port>"
const COMPONENT_WORDS = [
  ['human review', 'review'],
  ['review', 'review'],
  ['coding agent', 'agent'],
  ['agent', 'agent'],
  ['evaluator', 'evaluator'],
  ['tool', 'tool'],
  ['script', 'script'],
  ['bounded loop', 'loop'],
  ['loop', 'loop'],
  ['branch', 'branch'],
  ['group', 'group'],
  ['result', 'output'],
  ['output', 'output'],
  ['dataset', 'dataset-input'],
  ['task', 'task-input'],
];

const edgeId = (from, to) => `e-${from.node}.${from.port}--${to.node}.${to.port}`;
const feeds = (fromType, toType) => fromType === toType || fromType === 'any' || toType === 'any';

function freeId(graph, type) {
  const taken = new Set(graph.nodes.map((node) => node.id));
  let n = 1;
  while (taken.has(`${type}-${n}`)) n++;
  return `${type}-${n}`;
}

function proposedEdits(graph, brief, selectedNodeId) {
  const text = brief.trim().replace(/\s+/g, ' ');
  let match = /^(?:remove|delete) (?:the )?(?:node )?"?([^"\s]+)"?$/i.exec(text);
  if (match) {
    const target = nodeOf(graph, match[1]);
    const commands = graph.nodes.filter((node) => node.parentId === target.id).map((node) => ({ type: 'setNodeParent', nodeId: node.id }));
    commands.push({ type: 'removeNode', nodeId: target.id });
    return { commands, explanation: `Removes ${target.id} and its connections.` };
  }
  match = /^connect ([^\s.]+)\.(\S+) to ([^\s.]+)\.(\S+)$/i.exec(text);
  if (match) {
    const from = { node: match[1], port: match[2] };
    const to = { node: match[3], port: match[4] };
    return {
      commands: [{ type: 'addEdge', edge: { id: edgeId(from, to), from, to } }],
      explanation: `Connects ${from.node}.${from.port} to ${to.node}.${to.port}.`,
    };
  }
  match = /^add (?:an? )?(.+?)(?: (?:after|behind) "?([^"\s]+)"?)?$/i.exec(text);
  const word = match && COMPONENT_WORDS.find(([name]) => name === match[1].toLowerCase());
  if (!word) return null;
  const type = word[1];
  const anchorId = match[2] ?? selectedNodeId;
  const anchor = anchorId === undefined ? undefined : nodeOf(graph, anchorId);
  const node = { id: freeId(graph, type), componentType: type, componentVersion: 1 };
  if (type === 'loop') node.config = { maxIterations: 3 };
  if (anchor?.parentId !== undefined) node.parentId = anchor.parentId;
  if (anchor?.layout) node.layout = { x: anchor.layout.x + 280, y: anchor.layout.y };
  const commands = [{ type: 'addNode', node }];
  const ports = PORTS[type];
  const [inPort, inType] = Object.entries(ports.inputs)[0] ?? [];
  const [outPort, outType] = Object.entries(ports.outputs)[0] ?? [];
  const source =
    anchor && Object.entries(PORTS[anchor.componentType]?.outputs ?? {}).find(([, portType]) => inPort && feeds(portType, inType));
  if (source) {
    const from = { node: anchor.id, port: source[0] };
    // What the anchor's output fed now hangs off the new component, where the types allow.
    for (const edge of graph.edges) {
      if (edge.from.node !== from.node || edge.from.port !== from.port || !outPort) continue;
      const target = graph.nodes.find((candidate) => candidate.id === edge.to.node);
      if (!target || !feeds(outType, PORTS[target.componentType]?.inputs[edge.to.port])) continue;
      const moved = { node: node.id, port: outPort };
      commands.push(
        { type: 'removeEdge', edgeId: edge.id },
        { type: 'addEdge', edge: { id: edgeId(moved, edge.to), from: moved, to: edge.to } },
      );
    }
    const to = { node: node.id, port: inPort };
    commands.splice(1, 0, { type: 'addEdge', edge: { id: edgeId(from, to), from, to } });
  }
  const label = word[0].replace(/^./, (c) => c.toUpperCase());
  return { commands, explanation: anchor ? `Adds ${node.id} (${label}) after ${anchor.id}.` : `Adds ${node.id} (${label}).` };
}

function isAbsolutePath(path) {
  return /^\//.test(path) || /^[A-Za-z]:[\\/]/.test(path) || /^\\\\[^\\/]+[\\/][^\\/]+/.test(path);
}

module.exports = function studioRoutes({ fixture, shared }) {
  const workflows = new Map();
  let created = 0;
  const models = Array.isArray(fixture.models) ? fixture.models : [];
  const hardwareTier = typeof fixture.hardwareTier === 'string' ? fixture.hardwareTier : 'unknown';
  // Tool profiles are the profiles module's (GET /api/tool-profiles), read at request time.
  const toolProfiles = () => (typeof shared.toolProfiles === 'function' ? shared.toolProfiles() : []);
  const template = isRecord(fixture.codingTemplate) ? fixture.codingTemplate : { nodes: [], edges: [] };

  function slug(name) {
    const stem =
      name
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, '-')
        .replace(/^-+|-+$/g, '') || 'workflow';
    let id = `wf-${stem}`;
    while (workflows.has(id)) id = `wf-${stem}-${++created}`;
    return id;
  }

  function add(name, graph, extra = {}) {
    const id = typeof extra.id === 'string' ? extra.id : slug(name);
    const workflow = { name, version: 0, graph: clone(graph), undo: [], redo: [], publications: 0, ...extra, id };
    workflows.set(id, workflow);
    return workflow;
  }

  for (const seed of Array.isArray(fixture.workflows) ? fixture.workflows : []) {
    if (!isRecord(seed) || typeof seed.name !== 'string' || !isRecord(seed.graph)) continue;
    add(seed.name, seed.graph, typeof seed.id === 'string' ? { id: seed.id } : {});
  }

  shared.studio = {
    getWorkflow(id) {
      const workflow = workflows.get(id);
      return workflow && { id: workflow.id, name: workflow.name, version: workflow.version, graph: clone(workflow.graph) };
    },
    listWorkflows: () => [...workflows.values()].map(({ id, name }) => ({ id, name })),
  };

  const entry = (workflow) => ({ id: workflow.id, name: workflow.name });
  const draft = (workflow) => ({ version: workflow.version, graph: clone(workflow.graph) });
  const notFound = (id) => ({ status: 404, json: { error: `Workflow "${id}" not found` } });
  const conflict = (workflow) => ({
    status: 409,
    json: { error: `This draft is at version ${workflow.version}`, currentVersion: workflow.version },
  });
  const nameOf = (body, fallback) =>
    isRecord(body) && typeof body.name === 'string' && body.name.trim() !== '' ? body.name.trim() : fallback;

  // Routes under /api/workflows/{id}/…: the id is one percent-encoded segment.
  function withWorkflow(answer) {
    return ({ match, body }) => {
      const id = decodedSegment(match[1]);
      if (id === null) return { status: 400, json: { error: 'the workflow id is not a valid percent-encoded segment' } };
      const workflow = workflows.get(id);
      if (!workflow) return notFound(id);
      return answer(workflow, body);
    };
  }

  function checkedVersion(workflow, body) {
    if (!isRecord(body) || !Number.isInteger(body.baseVersion)) return { status: 400, json: { error: 'baseVersion must be an integer' } };
    if (body.baseVersion !== workflow.version) return conflict(workflow);
    return null;
  }

  function templateGraph() {
    return clone(template);
  }

  return [
    { method: 'GET', path: '/api/workflows', answer: () => ({ json: { workflows: [...workflows.values()].map(entry) } }) },
    {
      method: 'POST',
      path: '/api/workflows',
      answer: ({ body }) => {
        const workflow = add(nameOf(body, 'Untitled workflow'), { nodes: [], edges: [] });
        return { status: 201, json: { workflow: entry(workflow), draft: draft(workflow) } };
      },
    },
    {
      method: 'POST',
      path: '/api/workflows/templates/coding',
      answer: ({ body }) => {
        const extra = {};
        if (isRecord(body) && body.workspacePath !== undefined) {
          if (typeof body.workspacePath !== 'string' || !isAbsolutePath(body.workspacePath)) {
            return { status: 400, json: { error: 'workspacePath must be an absolute folder path' } };
          }
          extra.workspacePath = body.workspacePath;
        }
        const workflow = add(nameOf(body, 'Coding workflow'), templateGraph(), extra);
        return { status: 201, json: { workflow: entry(workflow), draft: draft(workflow) } };
      },
    },
    {
      method: 'GET',
      path: '/api/workflows/model-catalog',
      answer: () => ({ json: { models, hardwareTier, downloadCandidates: shared.modelSources?.downloadCandidates() ?? [] } }),
    },
    {
      method: 'POST',
      path: '/api/workflows/import',
      answer: ({ body }) => {
        try {
          if (!isRecord(body) || body.format !== 'corvane-workflow-bundle') refuse('That file is not a Corvane workflow bundle.');
          const graph = readGraph(body.graph);
          const workflow = add(
            typeof body.workflowName === 'string' && body.workflowName.trim() !== '' ? body.workflowName.trim() : 'Imported workflow',
            graph,
          );
          return { status: 201, json: { workflow: entry(workflow) } };
        } catch (error) {
          if (error instanceof Refusal) return { status: 400, json: { error: error.message } };
          throw error;
        }
      },
    },
    {
      method: 'GET',
      path: /^\/api\/workflows\/([^/]+)$/,
      // Read straight from the stored graph: an edit, undo or redo puts a new graph in its place
      // and never changes one in place, so the reply needs no copy of a graph of hundreds of nodes.
      answer: withWorkflow((workflow) => ({
        json: { workflow: entry(workflow), draft: { version: workflow.version, graph: workflow.graph } },
      })),
    },
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/commands$/,
      answer: withWorkflow((workflow, body) => {
        const stale = checkedVersion(workflow, body);
        if (stale) return stale;
        const next = clone(workflow.graph);
        try {
          apply(next, body.command);
          const problem = graphProblem(next);
          if (problem) refuse(problem);
        } catch (error) {
          if (error instanceof Refusal) return { status: 400, json: { error: error.message } };
          throw error;
        }
        workflow.undo.push(workflow.graph);
        workflow.redo = [];
        workflow.graph = next;
        workflow.version++;
        return { json: { draft: draft(workflow) } };
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/pellwick\/draft$/,
      answer: withWorkflow((workflow, body) => {
        const stale = checkedVersion(workflow, body);
        if (stale) return stale;
        if (typeof body.brief !== 'string' || body.brief.trim() === '')
          return { status: 400, json: { error: 'Describe the change you want.' } };
        if (body.selectedNodeId !== undefined && typeof body.selectedNodeId !== 'string') {
          return { status: 400, json: { error: 'selectedNodeId must be a text' } };
        }
        const preview = clone(workflow.graph);
        let edits;
        try {
          edits = proposedEdits(preview, body.brief, body.selectedNodeId);
          if (edits === null) {
            refuse(
              'Pellwick found no workflow edit in that brief. Try "add a review after agent", "remove agent" or "connect a.port to b.port".',
            );
          }
          const command = { type: 'batch', commands: edits.commands };
          apply(preview, command);
          const problem = graphProblem(preview);
          if (problem) refuse(problem);
          return { json: { proposal: { baseVersion: workflow.version, command, preview, explanation: edits.explanation } } };
        } catch (error) {
          if (error instanceof Refusal) return { status: 422, json: { error: error.message } };
          throw error;
        }
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/undo$/,
      answer: withWorkflow((workflow, body) => {
        const stale = checkedVersion(workflow, body);
        if (stale) return stale;
        if (workflow.undo.length === 0) return { status: 400, json: { error: 'Nothing to undo' } };
        workflow.redo.push(workflow.graph);
        workflow.graph = workflow.undo.pop();
        workflow.version--;
        return { json: { draft: draft(workflow) } };
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/redo$/,
      answer: withWorkflow((workflow, body) => {
        const stale = checkedVersion(workflow, body);
        if (stale) return stale;
        if (workflow.redo.length === 0) return { status: 400, json: { error: 'Nothing to redo' } };
        workflow.undo.push(workflow.graph);
        workflow.graph = workflow.redo.pop();
        workflow.version++;
        return { json: { draft: draft(workflow) } };
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/publish$/,
      answer: withWorkflow((workflow) => {
        const problem = graphProblem(workflow.graph);
        if (problem) return { status: 400, json: { error: problem } };
        if (workflow.graph.nodes.length === 0) return { status: 400, json: { error: 'An empty workflow cannot be published.' } };
        const unassigned = workflow.graph.nodes.filter((node) => PORTS[node.componentType].model && !node.modelConfigurationId);
        if (unassigned.length > 0) {
          return { status: 400, json: { error: `Assign a model to ${unassigned.map((node) => node.id).join(', ')} before publishing.` } };
        }
        const disabled = workflow.graph.nodes.filter((node) => {
          const id = node.config?.toolProfileId;
          return id !== undefined && !toolProfiles().some((profile) => profile.id === id && profile.enabled === true);
        });
        if (disabled.length > 0) {
          return {
            status: 400,
            json: { error: `The tool profile of ${disabled.map((node) => node.id).join(', ')} is disabled or removed.` },
          };
        }
        workflow.publications++;
        return {
          json: {
            publication: { publicationNumber: workflow.publications, draftVersion: workflow.version },
            warnings: publicationWarnings(workflow.graph),
          },
        };
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/export$/,
      answer: withWorkflow((workflow) => ({
        json: {
          bundle: {
            format: 'corvane-workflow-bundle',
            formatVersion: 1,
            workflowName: workflow.name,
            draftVersion: workflow.version,
            graph: clone(workflow.graph),
          },
        },
      })),
    },
  ];
};
