// The stand-in's runs tabs and jobs routes: writes change what the next read answers, and a
// transition the state does not allow is refused.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { uiServerClient, uiServerStandins, until } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-ui-server-runs-jobs-');

test('jobs: actions follow the state, hand-off needs an approval id for paid lanes, restores clear once, decisions leave the queue', async () => {
  const call = uiServerClient(await start(), { jsonAlways: true });
  const state = async (/** @type {string} */ id) =>
    (await call('GET', '/api/jobs')).json.jobs.find((/** @type {any} */ j) => j.jobId === id).state;
  const owner = { actor: 'owner-ui' };
  /** @type {[string, number, string][]} */
  const steps = [
    ['pause', 200, 'paused'],
    ['pause', 409, 'paused'],
    ['resume', 200, 'queued'],
    ['cancel', 200, 'canceled'],
    ['resume', 409, 'canceled'],
  ];
  for (const [action, status, after] of steps) {
    assert.equal((await call('POST', `/api/jobs/job-sql-1041/${action}`, owner)).status, status, action);
    assert.equal(await state('job-sql-1041'), after, action);
  }
  const events = (await call('GET', '/api/jobs/job-sql-1041')).json.events;
  assert.deepEqual(
    events.slice(-3).map((/** @type {any} */ e) => [e.kind, e.fromState, e.toState]),
    [
      ['pause', 'queued', 'paused'],
      ['resume', 'paused', 'queued'],
      ['cancel', 'queued', 'canceled'],
    ],
  );

  assert.equal((await call('POST', '/api/jobs/job-sql-1027/handoff', { ...owner, target: 'deepseek-pro' })).status, 403);
  assert.equal(
    (await call('POST', '/api/jobs/job-sql-1027/handoff', { ...owner, target: 'deepseek-pro', approvalId: 'appr-1' })).status,
    200,
  );
  assert.equal(await state('job-sql-1027'), 'queued');
  assert.equal((await call('POST', '/api/jobs/job-sql-1027/handoff', { ...owner, target: 'local' })).status, 409);

  const restore = await call('POST', '/api/jobs/job-sql-1019/restore', { attemptId: 'att-1019-1' });
  assert.equal(restore.status, 201);
  const cleanup = `/api/job-restores/${encodeURIComponent(restore.json.restoreId)}/cleanup`;
  assert.deepEqual([(await call('POST', cleanup, {})).status, (await call('POST', cleanup, {})).status], [200, 404]);

  assert.equal(
    (await call('POST', '/api/jobs/review', { decisions: [{ jobId: 'job-sql-1019', decision: 'accept', actor: 'owner-ui', reason: ' ' }] }))
      .status,
    400,
  );
  assert.equal(
    (
      await call('POST', '/api/jobs/review', {
        decisions: [{ jobId: 'job-sql-1019', decision: 'accept', actor: 'owner-ui', reason: 'checks pass' }],
      })
    ).status,
    200,
  );
  assert.deepEqual(
    (await call('GET', '/api/jobs/review-queue')).json.jobs.map((/** @type {any} */ d) => d.jobId),
    ['job-sql-1015'],
  );

  assert.equal((await call('PUT', '/api/job-workspace-root', { workspaceRoot: 'relative/path', updatedBy: 'owner-ui' })).status, 400);
  assert.equal((await call('PUT', '/api/job-workspace-root', { workspaceRoot: '/srv/jobs', updatedBy: 'owner-ui' })).status, 200);
  assert.deepEqual((await call('GET', '/api/job-workspace-root')).json, { workspaceRoot: '/srv/jobs' });

  assert.equal((await call('POST', '/api/delegation-workspaces/prune', { apply: true })).status, 200);
  const pruned = (await call('GET', '/api/delegation-workspaces')).json;
  assert.deepEqual([pruned.legacy, pruned.rezWorkspaceLists[0].stale], [[{ running: true }], []]);
});

test('job templates: a registered version is immutable, a new one lists, the preview fills its parameters', async () => {
  const call = uiServerClient(await start(), { jsonAlways: true });
  const template = {
    templateId: 'sql-migration',
    version: 3,
    label: 'Other',
    adapterId: 'rez-manual-session',
    promptTemplate: 'x',
    parametersSchema: {},
    allowedPathsTemplate: ['a'],
    verifierIds: ['v'],
    verifierArgsTemplate: [],
    defaultTarget: null,
    budget: {},
    acceptance: {},
    createdBy: 'owner-ui',
  };
  assert.equal((await call('POST', '/api/job-templates', template)).status, 409);
  assert.equal((await call('POST', '/api/job-templates', { ...template, version: 1.5 })).status, 400);
  assert.deepEqual((await call('POST', '/api/job-templates', { ...template, version: 4 })).json, {
    template: { templateId: 'sql-migration', version: 4 },
  });
  const listed = (await call('GET', '/api/job-templates')).json.templates.filter(
    (/** @type {any} */ t) => t.templateId === 'sql-migration',
  );
  assert.deepEqual(
    listed.map((/** @type {any} */ t) => [t.version, t.label]),
    [
      [3, 'SQL migration with tests'],
      [4, 'Other'],
    ],
  );
  const preview = await call('POST', '/api/job-templates/preview', {
    templateId: 'sql-migration',
    version: 3,
    parameters: { table: 'invoices', change: 'adds a column' },
  });
  assert.equal(preview.json.prompt, 'Write a migration for invoices that adds a column. Add a test that proves it.');
  assert.equal((await call('POST', '/api/job-templates/preview', { templateId: 'sql-migration', version: 3, parameters: {} })).status, 400);
});

test('runs tabs: tasks save, delete and run; approvals decide once; a composite advances and the supervisor shows its steps', async () => {
  const fixtures = join(scratch, 'composites');
  mkdirSync(fixtures);
  writeFileSync(
    join(fixtures, 'composites.json'),
    JSON.stringify({
      composites: [
        {
          id: 'c/1',
          subtaskIds: ['s1', 's2'],
          timeline: [
            { afterMs: 0, compositeStatus: 'planning' },
            { afterMs: 150, compositeStatus: 'running', active: ['s1'], queued: ['s2'] },
            { afterMs: 2500, compositeStatus: 'pass' },
          ],
        },
      ],
    }),
  );
  // Tasks run on the runners the system module serves.
  writeFileSync(join(fixtures, 'system.json'), JSON.stringify({ runners: [{ name: 'box' }] }));
  writeFileSync(
    join(fixtures, 'tasks.json'),
    JSON.stringify({ tasks: [{ _filepath: 'a/t.json', id: 't', title: 'T', status: 'ready', runMs: 2000, runOutcome: 'fail' }] }),
  );
  const call = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures }), { jsonAlways: true });

  assert.equal((await call('POST', '/api/runs', { taskPath: 'a/t.json', workerName: 'nobody' })).status, 400);
  const run = await call('POST', '/api/runs', { taskPath: 'a/t.json', workerName: 'box' });
  assert.match(run.json.runId, /\S/);
  const taskStatus = async () => (await call('GET', '/api/tasks')).json.tasks[0].status;
  assert.equal(await taskStatus(), 'running');
  await until(async () => (await taskStatus()) !== 'running');
  assert.equal(await taskStatus(), 'fail');
  assert.equal((await call('PUT', '/api/tasks/a%2Ft.json', { id: 't', title: 'Renamed' })).status, 200);
  assert.equal((await call('GET', '/api/tasks/a%2Ft.json')).json.title, 'Renamed');
  assert.equal((await call('DELETE', '/api/tasks/a%2Ft.json')).status, 200);
  assert.equal((await call('GET', '/api/tasks/a%2Ft.json')).status, 404);

  const decide = (/** @type {string} */ decision) => call('POST', '/api/approvals/appr-shell-0412/decision', { decision });
  assert.deepEqual([(await decide('maybe')).status, (await decide('approve')).status, (await decide('reject')).status], [400, 200, 409]);
  assert.ok(!(await call('GET', '/api/approvals')).json.approvals.some((/** @type {any} */ a) => a.id === 'appr-shell-0412'));

  // The composite's clock starts at its first read; its steps show in the snapshot while it runs.
  const compositeStatus = async () => (await call('GET', '/api/composites/c%2F1')).json.composite.compositeStatus;
  const seen = [await compositeStatus()];
  /** @type {any} */
  let snapshot = null;
  await until(async () => {
    const status = await compositeStatus();
    if (status !== seen.at(-1)) seen.push(status);
    if (status === 'running' && snapshot === null) snapshot = (await call('GET', '/api/admin/supervisor')).json;
    return status === 'pass';
  });
  assert.deepEqual(seen, ['planning', 'running', 'pass']);
  assert.ok(snapshot.active.some((/** @type {any} */ t) => t.taskId === 's1'));
  assert.ok(snapshot.queued.some((/** @type {any} */ t) => t.taskId === 's2'));
  assert.equal((await call('GET', '/api/composites/nope')).status, 404);
});
