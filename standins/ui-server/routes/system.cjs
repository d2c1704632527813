'use strict';
// The System workspace: service health with its companions (workers, runners, worker-mesh
// node profiles with write-only secrets and a start guide, the crash-diagnostics preference,
// lifecycle inspection), run metrics that grow while the stand-in runs, recorded agent
// sessions with their turns, and per-model pass-rate trends. A node's password and
// controller token are kept only as digests and are never answered.
const crypto = require('node:crypto');
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const digest = (text) => `sha256:${crypto.createHash('sha256').update(text, 'utf8').digest('hex')}`;
const list = (value) => (Array.isArray(value) ? value.filter(isRecord) : []);

module.exports = function systemRoutes({ fixture, startedAt, shared }) {
  const health = isRecord(fixture.health) ? fixture.health : { status: 'healthy' };
  const workers = list(fixture.workers);
  const runners = list(fixture.runners);
  shared.runners = () => runners;
  const lifecycle = isRecord(fixture.lifecycle) ? fixture.lifecycle : null;
  let crashDiagnosticsEnabled = fixture.crashDiagnosticsEnabled === true;
  const baseMetrics = isRecord(fixture.metrics) ? fixture.metrics : {};
  const sessions = list(fixture.sessions);
  const trends = list(fixture.trends);
  // Stored nodes: the public record plus the digests of their secrets.
  const nodes = new Map(list(fixture.nodes).map((node) => [node.id, { node: { ...node }, passwordDigest: null, tokenDigest: null }]));

  const publicNode = ({ node, passwordDigest, tokenDigest }) => ({
    ...node,
    passwordConfigured: passwordDigest !== null || node.passwordConfigured === true,
    controllerAuthTokenConfigured: tokenDigest !== null || node.controllerAuthTokenConfigured === true,
  });

  function findNode(encoded) {
    const id = decodedSegment(encoded);
    if (id === null) return { error: { status: 400, json: { error: 'the node id is not a valid percent-encoded segment' } } };
    const entry = nodes.get(id);
    return entry ? { entry, id } : { error: { status: 404, json: { error: `mesh node ${id} not found` } } };
  }

  // Runs finish while the stand-in is up, so a refresh shows the totals move.
  function metrics() {
    const minutes = Math.floor((Date.now() - startedAt) / 60000);
    const total = (baseMetrics.totalRuns ?? 0) + minutes;
    const completed = (baseMetrics.completedRuns ?? 0) + minutes;
    return { ...baseMetrics, totalRuns: total, completedRuns: completed, successRate: total > 0 ? completed / total : 0 };
  }

  return [
    { method: 'GET', path: '/api/health', answer: () => ({ json: health }) },
    { method: 'GET', path: '/api/worker/health', answer: () => ({ json: { workers } }) },
    { method: 'GET', path: '/api/runners/status', answer: () => ({ json: { runners } }) },
    {
      method: 'GET',
      path: '/api/admin/lifecycle/doctor',
      answer: () => (lifecycle ? { json: lifecycle } : { status: 503, json: { error: 'lifecycle inspection is not available' } }),
    },
    { method: 'GET', path: '/api/diagnostics-preferences', answer: () => ({ json: { crashDiagnosticsEnabled } }) },
    {
      method: 'PUT',
      path: '/api/diagnostics-preferences',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.crashDiagnosticsEnabled !== 'boolean')
          return { status: 400, json: { error: 'crashDiagnosticsEnabled must be true or false' } };
        crashDiagnosticsEnabled = body.crashDiagnosticsEnabled;
        return { json: { crashDiagnosticsEnabled } };
      },
    },
    { method: 'GET', path: '/api/worker-mesh/nodes', answer: () => ({ json: { nodes: [...nodes.values()].map(publicNode) } }) },
    {
      method: 'POST',
      path: '/api/worker-mesh/nodes',
      answer: ({ body }) => {
        if (!isRecord(body)) return { status: 400, json: { error: 'the node must be a JSON object' } };
        const id = typeof body.id === 'string' ? body.id.trim() : '';
        const host = typeof body.host === 'string' ? body.host.trim() : '';
        if (id === '') return { status: 400, json: { error: 'id is required' } };
        if (host === '') return { status: 400, json: { error: 'host is required' } };
        if (body.capabilityHints !== undefined && !isRecord(body.capabilityHints))
          return { status: 400, json: { error: 'capabilityHints must be an object' } };
        const { password, controllerAuthToken, passwordConfigured: _p, controllerAuthTokenConfigured: _t, ...node } = body;
        const previous = nodes.get(id);
        const entry = {
          node: { ...node, id, host },
          passwordDigest: typeof password === 'string' && password !== '' ? digest(password) : (previous?.passwordDigest ?? null),
          tokenDigest:
            typeof controllerAuthToken === 'string' && controllerAuthToken !== ''
              ? digest(controllerAuthToken)
              : (previous?.tokenDigest ?? null),
        };
        if (previous && previous.node.passwordConfigured === true) entry.node.passwordConfigured = true;
        nodes.set(id, entry);
        return { json: { node: publicNode(entry) } };
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/worker-mesh\/nodes\/([^/]+)$/,
      answer: ({ match }) => {
        const { id, error } = findNode(match[1]);
        if (error) return error;
        nodes.delete(id);
        return { json: { ok: true, id } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/worker-mesh\/nodes\/([^/]+)\/start-guide$/,
      answer: ({ match }) => {
        const { entry, id, error } = findNode(match[1]);
        if (error) return error;
        const { node } = entry;
        const runnerName = node.runnerName || id;
        const windows = (node.os ?? 'windows') === 'windows';
        return {
          json: {
            guide: {
              nodeId: id,
              runnerName,
              connect: `${node.authMethod === 'ssh_key' ? 'ssh -i <key>' : 'ssh'} ${node.username ?? '<user>'}@${node.host}${node.port ? ` -p ${node.port}` : ''}`,
              steps: [
                windows ? 'Install Node.js 20 and Git for Windows' : 'Install Node.js 20 and git',
                `Set CONTROLLER_URL=${node.controllerEndpoint ?? 'http://<controller-host>:8787'}`,
                `Start the runner: node runner-agent.cjs --name ${runnerName} --capacity ${node.capacity ?? 1}`,
              ],
              workspaceMappings: node.workspaceMappings ?? [],
            },
          },
        };
      },
    },
    { method: 'GET', path: '/api/metrics', answer: () => ({ json: metrics() }) },
    {
      method: 'GET',
      path: '/api/admin/history',
      answer: () => ({
        json: { sessions: sessions.map(({ turns, ...session }) => ({ ...session, turnCount: Array.isArray(turns) ? turns.length : 0 })) },
      }),
    },
    {
      method: 'GET',
      path: /^\/api\/admin\/history\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        const session = sessions.find((candidate) => candidate.id === id);
        if (!session) return { status: 404, json: { error: `history session ${id} not found` } };
        return { json: { turns: Array.isArray(session.turns) ? session.turns : [] } };
      },
    },
    { method: 'GET', path: '/api/model-trends', answer: () => ({ json: { trends } }) },
  ];
};
