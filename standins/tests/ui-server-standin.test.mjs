// The local-API stand-in the workbench runs against: the routes the frame polls, with state
// seeded from fixtures a test can replace, behind the token check and CORS of the real server.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { TOKEN_HEADER, uiServerStandins } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-ui-server-');

test("the GPU queue: fixtures from the test's folder, reaping orphaned tickets, 404 for unknown paths", async () => {
  const fixtures = join(scratch, 'fixtures');
  const journal = join(scratch, 'journal.jsonl');
  mkdirSync(fixtures);
  const diagnoses = [
    { kind: 'orphaned', message: 't1 has no holder', action: 'Reap', ticketId: 't1' },
    { kind: 'orphaned-ahead', message: 't2 blocks the lane', action: 'Reap', ticketId: 't2' },
    { kind: 'slow', message: 'lane slow', action: 'Wait' },
  ];
  writeFileSync(join(fixtures, 'gpu-queue.json'), JSON.stringify({ alerts: [{ level: 'warn', message: 'busy' }], diagnoses }));
  const base = await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures, CORVANE_STANDIN_JOURNAL: journal });

  const alerts = await fetch(base + '/api/gpu-queue/alerts', { headers: TOKEN_HEADER });
  assert.deepEqual(await alerts.json(), { alerts: [{ level: 'warn', message: 'busy' }] });
  const reap = await fetch(base + '/api/gpu-queue/diagnosis', { method: 'POST', headers: TOKEN_HEADER });
  assert.deepEqual(await reap.json(), { diagnoses: [diagnoses[2]], reaped: ['t1', 't2'] });
  const after = await fetch(base + '/api/gpu-queue/diagnosis', { headers: TOKEN_HEADER });
  assert.deepEqual(await after.json(), { diagnoses: [diagnoses[2]] });

  const unknown = await fetch(base + '/api/no-such-family', { headers: TOKEN_HEADER });
  assert.equal(unknown.status, 404);
  // Families without a fixture in the test's folder keep their defaults.
  const admission = await fetch(base + '/api/workflow-admission', { headers: TOKEN_HEADER });
  assert.equal(/** @type {{ state: string }} */ (await admission.json()).state, 'draining');

  const requests = readFileSync(journal, 'utf8')
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line))
    .filter((e) => e.event === 'request');
  assert.deepEqual(requests.map((e) => [e.method, e.path, e.status]).slice(0, 3), [
    ['GET', '/api/gpu-queue/alerts', 200],
    ['POST', '/api/gpu-queue/diagnosis', 200],
    ['GET', '/api/gpu-queue/diagnosis', 200],
  ]);
});

test('every /api route needs the token, and the app origin passes CORS and its preflight', async () => {
  const base = await start();
  /** @type {Record<string, string>[]} */
  const refusedHeaders = [{}, { 'x-corvane-token': 'wrong' }];
  for (const headers of refusedHeaders) {
    const refused = await fetch(base + '/api/gpu-queue/alerts', { headers });
    assert.equal(refused.status, 401);
  }
  const preflight = await fetch(base + '/api/gpu-queue/alerts', {
    method: 'OPTIONS',
    headers: { origin: 'corvane-app://localhost', 'access-control-request-headers': 'x-corvane-token' },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get('access-control-allow-origin'), 'corvane-app://localhost');
  assert.match(preflight.headers.get('access-control-allow-headers') ?? '', /x-corvane-token/);
  const answered = await fetch(base + '/api/gpu-queue/diagnosis', { headers: { ...TOKEN_HEADER, origin: 'corvane-app://localhost' } });
  assert.equal(answered.headers.get('access-control-allow-origin'), 'corvane-app://localhost');
  const foreign = await fetch(base + '/api/gpu-queue/alerts', { method: 'OPTIONS', headers: { origin: 'http://evil.test' } });
  assert.equal(foreign.status, 403);
});

test('a fixture that is not JSON stops the stand-in with a message', async () => {
  const fixtures = join(scratch, 'broken');
  mkdirSync(fixtures);
  writeFileSync(join(fixtures, 'gpu-queue.json'), '{ not json');
  await assert.rejects(start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures }), /exited with 1/);
});

test('the run history: paged runs, encoded ids, run status, observability by run and task, tasks that finish', async () => {
  const fixtures = join(scratch, 'runs');
  mkdirSync(fixtures);
  const runs = [
    {
      runId: 'a/b c',
      tasks: [
        { taskId: 't1', title: 'One', status: 'running', finishAfterMs: 0, becomes: 'pass' },
        { taskId: 't2', status: 'fail' },
      ],
    },
    { runId: 'second', tasks: [] },
    { runId: 'third' },
  ];
  const lifecycle = [
    { runId: 'a/b c', taskId: 't1', eventId: 'e1', phase: 'run' },
    { runId: 'a/b c', taskId: 't2', eventId: 'e2', phase: 'run' },
    { runId: 'second', taskId: 't1', eventId: 'e3', phase: 'run' },
  ];
  writeFileSync(
    join(fixtures, 'runs.json'),
    JSON.stringify({ runs, loops: [{ id: 'l1', runId: 'a/b c' }], evidence: { diagnosticAttemptCount: 1 }, lifecycle, traces: [] }),
  );
  const base = await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures });
  const get = async (/** @type {string} */ path) => {
    const response = await fetch(base + path, { headers: TOKEN_HEADER });
    return { status: response.status, json: /** @type {any} */ (await response.json()) };
  };

  const page = await get('/api/runs?limit=2');
  assert.deepEqual(
    page.json.runs.map((/** @type {{ runId: string }} */ run) => run.runId),
    ['a/b c', 'second'],
  );
  // The task's time had come: it has finished, and its schedule is not served.
  assert.deepEqual(page.json.runs[0].tasks[0].status, 'pass');
  assert.equal(typeof page.json.runs[0].tasks[0].completedAt, 'string');
  assert.equal('becomes' in page.json.runs[0].tasks[0], false);

  const detail = await get('/api/runs/' + encodeURIComponent('a/b c'));
  assert.equal(detail.status, 200);
  assert.equal(detail.json.runId, 'a/b c');
  const status = await get('/api/runs/' + encodeURIComponent('a/b c') + '/status');
  assert.deepEqual(status.json, {
    runId: 'a/b c',
    status: 'failed',
    completedTasks: [
      { taskId: 't1', title: 'One', status: 'pass' },
      { taskId: 't2', status: 'fail' },
    ],
  });
  assert.equal((await get('/api/runs/missing')).status, 404);
  assert.equal((await get('/api/runs/%E0%A4%A')).status, 400);
  assert.deepEqual((await get('/api/summary')).json.evidence, { diagnosticAttemptCount: 1 });
  assert.deepEqual((await get('/api/loops')).json.loops, [{ id: 'l1', runId: 'a/b c' }]);

  const query = new URLSearchParams({ runId: 'a/b c', taskId: 't1', limit: '200' });
  assert.deepEqual((await get('/api/admin/observability/lifecycle?' + query.toString())).json, {
    events: [{ eventId: 'e1', phase: 'run' }],
  });
  assert.deepEqual((await get('/api/admin/observability/traces?' + query.toString())).json, { spans: [] });
});

test('the default runs cover every derived status, and a scripted answer can fail one route', async () => {
  const script = join(scratch, 'runs-script.json');
  writeFileSync(script, JSON.stringify({ 'GET /api/runs?limit=50': { status: 503, json: { error: 'busy' }, times: 1 } }));
  const base = await start({ CORVANE_STANDIN_UI_SERVER_SCRIPT: script });
  const failed = await fetch(base + '/api/runs?limit=50', { headers: TOKEN_HEADER });
  assert.equal(failed.status, 503);
  const served = await fetch(base + '/api/runs?limit=50', { headers: TOKEN_HEADER });
  const { runs } = /** @type {{ runs: { runId: string }[] }} */ (await served.json());
  const statuses = await Promise.all(
    runs.map(async (run) => {
      const reply = await fetch(base + '/api/runs/' + encodeURIComponent(run.runId) + '/status', { headers: TOKEN_HEADER });
      return /** @type {{ status: string }} */ (await reply.json()).status;
    }),
  );
  for (const wanted of ['queued', 'running', 'completed', 'failed', 'unknown']) assert.ok(statuses.includes(wanted), wanted);
});
