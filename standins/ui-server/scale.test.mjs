// The UI-server stand-in's scale knob, run as real processes: the scaled replies hold the
// size's number of items in the default fixtures' shapes, with the fixture's own items first
// and every identity unique; the live trace and the Studio workflow are grown the same way;
// a value that names no size ends the stand-in at start with the reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const serverFile = join(here, '..', 'ui-server.cjs');
const { SIZES } = createRequire(import.meta.url)('./scale.cjs');
const TOKEN = 'scale-test-token';

function start(knobs = {}) {
  const child = spawn(process.execPath, [serverFile, '0'], {
    env: { PATH: process.env.PATH, CORVANE_PARENT_PID: String(process.pid), CORVANE_API_TOKEN: TOKEN, ...knobs },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (piece) => { stderr += piece; });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve({ code, stderr })));
  const port = new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (piece) => {
      text += piece;
      const match = /listening (\d+)\n/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    exited.then(({ code }) => reject(new Error(`the stand-in exited with ${code} before listening: ${stderr}`)));
  });
  const get = async (path) => {
    const response = await fetch(`http://127.0.0.1:${await port}${path}`, { headers: { 'x-corvane-token': TOKEN } });
    assert.equal(response.status, 200, `GET ${path}`);
    return response.json();
  };
  const post = async (path, body) => fetch(`http://127.0.0.1:${await port}${path}`, {
    method: 'POST', headers: { 'x-corvane-token': TOKEN, 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  };
  return { get, post, stop, exited, port };
}

// Whether a value has the shape of a model value: objects with the same keys, leaves of the
// same type, and a list whose every element fits one of the model list's elements (so a
// longer list of the same kinds of element fits, and so does an empty one).
function fits(value, model) {
  if (Array.isArray(value)) return Array.isArray(model) && value.every((v) => model.some((m) => fits(v, m)));
  if (value !== null && typeof value === 'object') {
    if (model === null || typeof model !== 'object' || Array.isArray(model)) return false;
    const keys = Object.keys(value).sort();
    return keys.join() === Object.keys(model).sort().join() && keys.every((key) => fits(value[key], model[key]));
  }
  return value === null ? model === null : typeof value === typeof model;
}

// Each long list: where its reply holds it, what identifies an item, the size that applies,
// and the text that makes the last item findable.
const LISTS = [
  { name: 'tasks', path: '/api/tasks', items: (r) => r.tasks, id: (t) => t.filepath, count: (s) => s.tasks, last: (t) => t.title },
  { name: 'the jobs queue', path: '/api/jobs', items: (r) => r.jobs, id: (j) => j.jobId, count: (s) => s.jobs, last: (j) => j.jobId },
  { name: 'eval runs', path: '/api/evals', items: (r) => r.evals, id: (e) => e.id, count: (s) => s.evals, last: (e) => e.name ?? e.id },
  { name: 'the model catalog', path: '/api/models/catalog', items: (r) => r.models, id: (m) => m.id, count: (s) => s.catalog, last: (m) => m.displayName ?? m.model },
  { name: 'the model files', path: '/api/model-files', items: (r) => r.files, id: (f) => f.sha256, count: (s) => s.catalog, last: (f) => f.fileName },
  { name: 'the model library', path: '/api/model-library/status', items: (r) => r.models, id: (m) => m.sha256, count: (s) => s.catalog, last: (m) => m.fileName },
];

test('the scale knob grows every long list in the default shapes', { timeout: 120000 }, async (t) => {
  const plain = start();
  const servers = Object.fromEntries(Object.keys(SIZES).map((name) => [name, start({ CORVANE_STANDIN_UI_SERVER_SCALE: name })]));
  t.after(() => Promise.all([plain, ...Object.values(servers)].map((server) => server.stop())));

  for (const list of LISTS) {
    await t.test(list.name, async () => {
      const defaults = list.items(await plain.get(list.path));
      assert.ok(defaults.length > 0 && defaults.length < list.count(SIZES.small), 'the fixture is shorter than the small size');
      for (const [name, server] of Object.entries(servers)) {
        const count = list.count(SIZES[name]);
        const reply = await server.get(list.path);
        const items = list.items(reply);
        assert.equal(items.length, count, `${name}: the size's number of items`);
        assert.deepEqual(items.slice(0, defaults.length), defaults, `${name}: the fixture's items first, as they were`);
        items.forEach((item, i) => assert.ok(fits(item, defaults[i % defaults.length]), `${name}: item ${i} in its original's shape`));
        assert.equal(new Set(items.map(list.id)).size, count, `${name}: every identity unique`);
        const tag = String(count).padStart(4, '0');
        assert.match(list.last(items.at(-1)), new RegExp(`[-#]${tag}(\\.gguf)?$`), `${name}: the last item carries its number`);
        assert.equal(items.filter((item) => list.last(item).includes(tag)).length, 1, `${name}: the last item's number is found once`);
        // The rest of the reply keeps its keys too.
        assert.deepEqual(Object.keys(reply).sort(), Object.keys(await plain.get(list.path)).sort());
      }
    });
  }

  await t.test('the followed live trace holds the size\'s calls in the default trace shape', async () => {
    const defaultFeed = await plain.get('/api/live/jobs');
    const defaultTrace = await plain.get(`/api/live/jobs/${encodeURIComponent(defaultFeed.running[0].fullId)}`);
    for (const [name, server] of Object.entries(servers)) {
      const calls = SIZES[name].traceCalls;
      const feed = await server.get('/api/live/jobs');
      assert.deepEqual(Object.keys(feed).sort(), Object.keys(defaultFeed).sort());
      // Every job runs from the first read on, so the newest running one is the same job all along.
      assert.equal(feed.running.length, defaultFeed.running.length + 2, `${name}: all three fixture jobs run at once`);
      const followed = feed.running.at(-1);
      assert.ok(fits(followed, defaultFeed.running[0]));
      assert.equal(followed.toolCalls, calls);
      const trace = await server.get(`/api/live/jobs/${encodeURIComponent(followed.fullId)}`);
      assert.deepEqual(Object.keys(trace).sort(), Object.keys(defaultTrace).sort());
      assert.ok(fits(trace.events, defaultTrace.events));
      // Two events a call, but the running call has no result yet.
      assert.equal(trace.events.length, 2 * calls - 1, `${name}: the trace's events`);
      assert.equal(trace.modelText.length, calls / 2);
      assert.equal((await server.get('/api/live/jobs')).running.at(-1).fullId, followed.fullId, 'the followed job stays');
    }
  });

  await t.test('the Studio opens a scaled workflow that its own rules accept', async () => {
    const seed = (await plain.get('/api/workflows/wf-fix-failing-test')).draft.graph;
    for (const [name, server] of Object.entries(servers)) {
      const { workflows } = await server.get('/api/workflows');
      assert.equal(workflows[0].id, 'wf-scaled', `${name}: listed first, so it opens first`);
      assert.deepEqual(workflows.slice(1).map((w) => w.id), (await plain.get('/api/workflows')).workflows.map((w) => w.id));
      const { draft } = await server.get('/api/workflows/wf-scaled');
      const nodes = SIZES[name].studioModules * seed.nodes.length;
      assert.equal(draft.graph.nodes.length, nodes);
      const edges = draft.graph.edges.length;
      assert.ok(edges >= nodes && edges <= 1.3 * nodes, `${name}: one to 1.3 edges a node (${edges} for ${nodes})`);
      assert.equal(new Set(draft.graph.nodes.map((n) => `${n.layout.x},${n.layout.y}`)).size, nodes, 'no two nodes on one spot');
      // A command is applied only when the whole graph it yields passes the Studio's checks
      // (ports, types, levels, cycles): moving one node shows the generated graph is sound.
      const moved = await server.post('/api/workflows/wf-scaled/commands', {
        baseVersion: draft.version, command: { type: 'moveNode', nodeId: draft.graph.nodes[0].id, layout: { x: 10, y: 10 } },
      });
      assert.equal(moved.status, 200, `${name}: ${await moved.text()}`);
    }
  });
});

test('a scale the stand-in does not know ends it at start, naming the sizes', async () => {
  const server = start({ CORVANE_STANDIN_UI_SERVER_SCALE: 'huge' });
  const { code, stderr } = await server.exited;
  assert.equal(code, 1);
  assert.match(stderr, /CORVANE_STANDIN_UI_SERVER_SCALE is "huge"; it takes small or large/);
  await server.port.catch(() => {});
});
