// The UI-server stand-in's scale knob, run as real processes: the scaled replies hold the
// size's number of items in the default fixtures' shapes, with the fixture's own items first
// and every identity unique; the capped replies reach their cap; the live trace and the
// Studio workflow are grown the same way; a value that names no size ends the stand-in at
// start with the reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const serverFile = join(here, '..', 'ui-server.cjs');
const { SIZES, scaledFixture } = createRequire(import.meta.url)('../ui-server/scale.cjs');
const TOKEN = 'scale-test-token';
const fixture = (family) => JSON.parse(readFileSync(join(here, '..', 'fixtures', 'ui-server', `${family}.json`), 'utf8'));
const LATE_APPROVALS = new Set(
  fixture('approvals')
    .approvals.filter((a) => a.appearAfterMs !== undefined)
    .map((a) => a.id),
);

function start(knobs = {}) {
  const child = spawn(process.execPath, [serverFile, '0'], {
    env: { PATH: process.env.PATH, CORVANE_PARENT_PID: String(process.pid), CORVANE_API_TOKEN: TOKEN, ...knobs },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (piece) => {
    stderr += piece;
  });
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
  const post = async (path, body) =>
    fetch(`http://127.0.0.1:${await port}${path}`, {
      method: 'POST',
      headers: { 'x-corvane-token': TOKEN, 'content-type': 'application/json' },
      body: JSON.stringify(body),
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
// and the text that makes the last item findable (its number is the size's unless `number`
// says otherwise); `same` leaves out what a fixture item's served form takes from the growth.
const LISTS = [
  { name: 'tasks', path: '/api/tasks', items: (r) => r.tasks, id: (t) => t.filepath, count: (s) => s.tasks, last: (t) => t.title },
  { name: 'the jobs queue', path: '/api/jobs', items: (r) => r.jobs, id: (j) => j.jobId, count: (s) => s.jobs, last: (j) => j.jobId },
  { name: 'eval runs', path: '/api/evals', items: (r) => r.evals, id: (e) => e.id, count: (s) => s.evals, last: (e) => e.name ?? e.id },
  {
    name: 'the model catalog',
    path: '/api/models/catalog',
    items: (r) => r.models,
    id: (m) => m.id,
    count: (s) => s.catalog,
    last: (m) => m.displayName ?? m.model,
  },
  {
    name: 'the model files',
    path: '/api/model-files',
    items: (r) => r.files,
    id: (f) => f.sha256,
    count: (s) => s.catalog,
    last: (f) => f.fileName,
  },
  {
    name: 'the model library',
    path: '/api/model-library/status',
    items: (r) => r.models,
    id: (m) => m.sha256,
    count: (s) => s.catalog,
    last: (m) => m.fileName,
  },
  // The fixture's approvals that join a while after start are left out, on whichever side of
  // that moment a reply falls; the last one is still number `history`.
  {
    name: 'the approvals',
    path: '/api/approvals',
    items: (r) => r.approvals.filter((a) => !LATE_APPROVALS.has(a.id)),
    id: (a) => a.id,
    count: (s) => s.history - LATE_APPROVALS.size,
    number: (s) => s.history,
    last: (a) => a.id,
  },
  {
    name: 'the verification runs',
    path: '/api/verification-runs',
    items: (r) => r.runs,
    id: (v) => v.id,
    count: (s) => s.history,
    last: (v) => v.command,
  },
  // Read before the composites, whose steps join the snapshot once they are read.
  {
    name: 'the waiting tasks',
    path: '/api/admin/supervisor',
    items: (r) => r.waiting,
    id: (t) => t.taskId,
    count: (s) => s.history,
    last: (t) => t.taskId,
  },
  {
    name: 'the composites',
    path: '/api/composites',
    items: (r) => r.composites,
    id: (c) => c.id,
    count: (s) => s.history,
    last: (c) => c.title,
  },
  {
    name: "a run's tasks",
    path: '/api/runs/run-2026-12-15-auth-refactor',
    items: (r) => r.tasks,
    id: (t) => t.taskId,
    count: (s) => s.history,
    last: (t) => t.title,
  },
  { name: 'the agentic loops', path: '/api/loops', items: (r) => r.loops, id: (l) => l.id, count: (s) => s.loops, last: (l) => l.title },
  // The first session's turn count follows its grown turns.
  {
    name: 'the history sessions',
    path: '/api/admin/history',
    items: (r) => r.sessions,
    id: (h) => h.id,
    count: (s) => s.history,
    last: (h) => h.id,
    same: ({ turnCount, ...session }) => session,
  },
  {
    name: "a session's turns",
    path: '/api/admin/history/rez-2026-12-15-a41f',
    items: (r) => r.turns,
    id: (t) => t.id,
    count: (s) => s.history,
    last: (t) => t.id,
  },
  {
    name: 'the job templates',
    path: '/api/job-templates',
    items: (r) => r.templates,
    id: (t) => t.templateId,
    count: (s) => s.history,
    last: (t) => t.templateId,
  },
  {
    name: "a board group's entries",
    path: '/api/board/leaderboard',
    items: (r) => r.groups[0].rows,
    id: (e) => e.model,
    count: (s) => s.history,
    last: (e) => e.model,
  },
  {
    name: 'the board contributors',
    path: '/api/board/accounts',
    items: (r) => r.accounts,
    id: (a) => a.accountId,
    count: (s) => s.history,
    last: (a) => a.accountId,
  },
  {
    name: 'the evidence cards',
    path: '/api/admin/evidence/cards',
    items: (r) => r.cards,
    id: (c) => c.id,
    count: (s) => s.history,
    last: (c) => c.id,
  },
  {
    name: "a card's linked runs",
    path: '/api/admin/evidence/cards/local%2Fqwen-coder-sql-drafting',
    items: (r) => r.linkedRuns,
    id: (l) => l.runId,
    count: (s) => s.history,
    last: (l) => l.runId,
  },
  {
    name: "a summary's table",
    path: '/api/v1/schedule/reports/daily/2026-12-15',
    items: (r) => r.report.tables[0].rows,
    id: (row) => JSON.stringify(row),
    count: (s) => s.history,
    last: (row) => row[0],
  },
  {
    name: 'the registered cohorts',
    path: '/api/v1/experiments/cohorts',
    items: (r) => r,
    id: (c) => c.cohortId,
    count: (s) => s.history,
    last: (c) => c.cohortId,
  },
  {
    name: 'the schedule queue',
    path: '/api/v1/schedule/jobs',
    items: (r) => r.jobs,
    id: (j) => j.id,
    count: (s) => s.history,
    last: (j) => j.id,
  },
  {
    name: 'the promotions',
    path: '/api/v1/schedule/promotions',
    items: (r) => r.promotions,
    id: (p) => p.promotionId,
    count: (s) => s.history,
    last: (p) => p.promotionId,
  },
  {
    name: 'the runtime profiles',
    path: '/api/model-tuning',
    items: (r) => r.models,
    id: (m) => m.entry.id,
    count: (s) => s.history,
    last: (m) => m.entry.id,
  },
  {
    name: 'the quant matrix',
    path: '/api/model-tuning',
    items: (r) => r.quantMatrix,
    id: (a) => a.path,
    count: (s) => s.history,
    last: (a) => a.path,
  },
  {
    name: 'the retired models',
    path: '/api/models/retired',
    items: (r) => r.models,
    id: (m) => m.id,
    count: (s) => s.history,
    last: (m) => m.id,
  },
  {
    name: "a provider's discovered models",
    path: '/api/admin/connections',
    items: (r) => r.connections[0].models,
    id: (m) => m.id,
    count: (s) => s.history,
    last: (m) => m.id,
  },
  {
    name: 'the placed models',
    path: '/api/storage/models',
    items: (r) => r.models,
    id: (m) => m.id,
    count: (s) => s.history,
    last: (m) => m.id,
  },
  {
    name: 'the leftover files',
    path: '/api/storage/unreferenced',
    items: (r) => r.items,
    id: (f) => f.path,
    count: (s) => s.history,
    last: (f) => f.path.replace(/\.part$/, ''),
  },
  {
    name: "a Studio run's steps",
    path: '/api/workflow-runs/run-demo-passed',
    items: (r) => r.steps,
    id: (step) => step.nodeId,
    count: (s) => s.history,
    last: (step) => step.nodeId,
  },
  {
    name: "a comparison's results",
    path: '/api/workflow-comparisons/cmp-demo',
    items: (r) => r.report.revisions[0].results,
    id: (t) => t.taskId,
    count: (s) => s.history,
    last: (t) => t.taskId,
  },
  {
    name: 'the lab console',
    path: '/api/model-lab',
    items: (r) => r.scheduler.console,
    id: (e) => e.id,
    count: (s) => s.capped,
    last: (e) => e.message,
  },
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
        const same = list.same ?? ((item) => item);
        assert.deepEqual(items.slice(0, defaults.length).map(same), defaults.map(same), `${name}: the fixture's items first, as they were`);
        items.forEach((item, i) => assert.ok(fits(item, defaults[i % defaults.length]), `${name}: item ${i} in its original's shape`));
        assert.equal(new Set(items.map(list.id)).size, count, `${name}: every identity unique`);
        const tag = String((list.number ?? list.count)(SIZES[name])).padStart(4, '0');
        assert.match(list.last(items.at(-1)), new RegExp(`[-#]${tag}(\\.gguf)?$`), `${name}: the last item carries its number`);
        assert.equal(items.filter((item) => list.last(item).includes(tag)).length, 1, `${name}: the last item's number is found once`);
        // The rest of the reply keeps its keys too.
        if (!Array.isArray(reply)) assert.deepEqual(Object.keys(reply).sort(), Object.keys(await plain.get(list.path)).sort());
      }
    });
  }

  await t.test("the capped replies reach their cap, and a delegation's trace grows with it", async () => {
    const [control, comparison] = fixture('experiment-analysis').arms.map((arm) => arm.armId);
    const capped = [
      [
        "a task's lifecycle events",
        '/api/admin/observability/lifecycle?runId=run-2026-12-15-flaky-ci&taskId=ci-2&limit=200',
        (r) => r.events,
      ],
      ['the drill-down records', '/api/v1/experiments/analysis/item_drilldown?limit=200', (r) => r.rows],
      [
        'the matched arm cases',
        `/api/v1/experiments/analysis/matched_arm_cases?limit=200&controlArmId=${control}&comparisonArmId=${comparison}`,
        (r) => r.rows,
      ],
    ];
    for (const [what, path, items] of capped) {
      assert.ok(items(await plain.get(path)).length < 200, `${what}: under the cap by default`);
      assert.equal(items(await servers.large.get(path)).length, 200, `${what}: at the cap when large`);
    }
    // The trace is shown step by step while the delegation runs, so the fixture holds the count.
    const steps = scaledFixture('live', fixture('live'), SIZES.large).delegations[0].steps;
    assert.equal(steps.length, SIZES.large.history);
    assert.equal(new Set(steps.map((step) => `${step.kind} ${step.name} ${step.text}`)).size, SIZES.large.history);
  });

  await t.test("the followed live trace holds the size's calls in the default trace shape", async () => {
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
      // The delegated jobs run on the same clock, so they are read once it has started.
      const { delegations } = await server.get('/api/live/delegations');
      const defaults = (await plain.get('/api/live/delegations')).delegations;
      assert.equal(delegations.length, SIZES[name].history, `${name}: the delegated jobs`);
      assert.deepEqual(
        delegations.slice(0, defaults.length).map((d) => d.jobId),
        defaults.map((d) => d.jobId),
      );
      assert.equal(new Set(delegations.map((d) => d.jobId)).size, delegations.length);
      assert.match(delegations.at(-1).jobId, new RegExp(`-${String(SIZES[name].history).padStart(4, '0')}$`));
    }
  });

  await t.test('the Studio opens a scaled workflow that its own rules accept', async () => {
    const seed = (await plain.get('/api/workflows/wf-fix-failing-test')).draft.graph;
    for (const [name, server] of Object.entries(servers)) {
      const { workflows } = await server.get('/api/workflows');
      assert.equal(workflows[0].id, 'wf-scaled', `${name}: listed first, so it opens first`);
      assert.deepEqual(
        workflows.slice(1).map((w) => w.id),
        (await plain.get('/api/workflows')).workflows.map((w) => w.id),
      );
      const { draft } = await server.get('/api/workflows/wf-scaled');
      const nodes = SIZES[name].studioModules * seed.nodes.length;
      assert.equal(draft.graph.nodes.length, nodes);
      const edges = draft.graph.edges.length;
      assert.ok(edges >= nodes && edges <= 1.3 * nodes, `${name}: one to 1.3 edges a node (${edges} for ${nodes})`);
      assert.equal(new Set(draft.graph.nodes.map((n) => `${n.layout.x},${n.layout.y}`)).size, nodes, 'no two nodes on one spot');
      // A command is applied only when the whole graph it yields passes the Studio's checks
      // (ports, types, levels, cycles): moving one node shows the generated graph is sound.
      const moved = await server.post('/api/workflows/wf-scaled/commands', {
        baseVersion: draft.version,
        command: { type: 'moveNode', nodeId: draft.graph.nodes[0].id, layout: { x: 10, y: 10 } },
      });
      assert.equal(moved.status, 200, `${name}: ${await moved.text()}`);
    }
  });
});

test('a scale the stand-in does not know ends it at start, naming the sizes', async () => {
  const server = start({ CORVANE_STANDIN_UI_SERVER_SCALE: 'huge' });
  const { code, stderr } = await server.exited;
  assert.equal(code, 1);
  assert.match(stderr, /CORVANE_STANDIN_UI_SERVER_SCALE is "huge"; it takes small, large, xlarge or widest/);
  await server.port.catch(() => {});
});
