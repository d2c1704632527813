// The stand-in's Studio runs: scripted progressions through review, failure and cancel,
// diffs that are refused once stale, and the evaluation and improvement routes.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const { start } = uiServerStandins('corvane-studio-runs-standin-');
/** @type {(method: string, path: string, body?: unknown) => Promise<{ status: number, json: any }>} */
let call;

before(async () => {
  call = uiServerClient(await start());
});

const statuses = (/** @type {any} */ detail) => detail.steps.map((/** @type {any} */ s) => `${s.nodeId}:${s.status}`);

test('a run pauses for review, continues once approved, and its diff applies only with its digest', async () => {
  const started = await call('POST', '/api/workflows/wf-fix-failing-test/runs', {
    initialInputs: { task: { task: 'Fix the date test' } },
    stepMode: true,
  });
  assert.equal(started.status, 200);
  const runId = started.json.run.id;
  assert.deepEqual(started.json.run, { ...started.json.run, workflowId: 'wf-fix-failing-test', status: 'running', debugStepMode: true });
  assert.deepEqual(statuses(started.json), ['task:running']);

  let detail = started.json;
  for (let i = 0; i < 3; i++) detail = (await call('GET', `/api/workflow-runs/${runId}`)).json;
  assert.deepEqual(statuses(detail), ['task:passed', 'agent:passed', 'checks:passed', 'review:running']);
  assert.deepEqual(detail.pendingReview, { nodeId: 'review' });
  // Waiting for a person: reads change nothing.
  assert.deepEqual(statuses((await call('GET', `/api/workflow-runs/${runId}`)).json), statuses(detail));
  assert.equal(detail.steps[1].output.diff, true);

  const wrongNode = await call('POST', `/api/workflow-runs/${runId}/reviews`, { nodeId: 'agent', decision: 'approved' });
  assert.equal(wrongNode.status, 400);
  const approved = await call('POST', `/api/workflow-runs/${runId}/reviews`, { nodeId: 'review', decision: 'approved', note: 'ok' });
  assert.equal(approved.json.pendingReview, null);
  detail = (await call('GET', `/api/workflow-runs/${runId}`)).json;
  assert.equal(detail.run.status, 'passed');
  assert.deepEqual(statuses(detail).slice(-2), ['review:passed', 'result:passed']);

  const diff = (await call('GET', `/api/workflow-runs/${runId}/diffs/agent`)).json.diff;
  assert.equal(diff.applied, false);
  const stale = await call('POST', `/api/workflow-runs/${runId}/diffs/agent/apply`, { currentSourceStateDigest: '0'.repeat(64) });
  assert.equal(stale.status, 409);
  const applied = await call('POST', `/api/workflow-runs/${runId}/diffs/agent/apply`, { currentSourceStateDigest: diff.sourceStateDigest });
  assert.equal(applied.json.diff.applied, true);
  assert.equal((await call('GET', `/api/workflow-runs/${runId}/diffs/review`)).status, 404);
});

test('a failing task fails at the agent with an execution-service error; reject and cancel end runs too', async () => {
  const failing = (await call('POST', '/api/workflows/wf-fix-failing-test/runs', { initialInputs: { task: { task: 'please FAIL' } } }))
    .json;
  const failed = (await call('GET', `/api/workflow-runs/${failing.run.id}`, undefined)).json;
  const last = (await call('GET', `/api/workflow-runs/${failing.run.id}`)).json;
  assert.equal(failed.run.status, 'running');
  assert.equal(last.run.status, 'failed');
  assert.match(last.steps.at(-1).error, /provider/);
  const explained = await call('POST', `/api/workflow-runs/${failing.run.id}/pellwick/explain`, { run: last.run, steps: last.steps });
  assert.equal(typeof explained.json.analysis.category, 'string');

  const rejected = (await call('POST', '/api/workflows/wf-fix-failing-test/runs', { initialInputs: {} })).json;
  for (let i = 0; i < 3; i++) await call('GET', `/api/workflow-runs/${rejected.run.id}`);
  const decided = (await call('POST', `/api/workflow-runs/${rejected.run.id}/reviews`, { nodeId: 'review', decision: 'rejected' })).json;
  assert.equal(decided.run.status, 'failed');

  const cancelled = (await call('POST', '/api/workflows/wf-fix-failing-test/runs', { initialInputs: {} })).json;
  const reply = await call('POST', `/api/workflow-runs/${encodeURIComponent(cancelled.run.id)}/cancel`);
  assert.deepEqual(reply.json, { run: { id: cancelled.run.id } });
  const after = (await call('GET', `/api/workflow-runs/${cancelled.run.id}`)).json;
  assert.equal(after.run.cancelled, true);
  assert.deepEqual(statuses(after), ['task:cancelled']);
  assert.equal((await call('POST', '/api/workflow-runs/nope/cancel')).status, 404);
});

test('batches, comparisons and an improvement session from start to a promoted outcome', async () => {
  assert.equal((await call('POST', '/api/workflow-batches', { name: 'x', tasks: [{ taskId: 'a' }, { taskId: 'a' }] })).status, 400);
  const dev = (await call('POST', '/api/workflow-batches', { name: 'Dev', tasks: [{ taskId: 'a', initialInputs: {} }, { taskId: 'b' }] }))
    .json.batch;
  const starter = (await call('POST', '/api/workflow-batches/starters/coding', {})).json;
  assert.equal(typeof starter.practiceFixture.resetScript, 'string');

  const report = (await call('POST', '/api/workflow-comparisons', { batchId: dev.id, revisionIds: ['rev-a', 'rev-b'] })).json.report;
  assert.equal(report.sampleSize, 2);
  assert.deepEqual(
    report.revisions.map((/** @type {any} */ r) => `${r.revisionId} ${r.passed}/${r.total}`),
    ['rev-a 2/2', 'rev-b 1/2'],
  );
  assert.deepEqual(report.regressions, [{ taskId: 'b', passedOn: 'rev-a', failedOn: 'rev-b' }]);
  assert.deepEqual((await call('GET', `/api/workflow-comparisons/${report.id}`)).json.report, report);
  assert.equal((await call('GET', '/api/workflow-comparisons/cmp-demo')).json.report.revisions.length, 2);

  const revision = (await call('POST', '/api/workflows/wf-fix-failing-test/revisions')).json.revision.id;
  const request = {
    workflowId: 'wf-fix-failing-test',
    baselineRevisionId: revision,
    devBatchId: dev.id,
    holdoutBatchId: starter.batch.id,
    maxAttempts: 1,
    maxDurationMs: 60000,
    goal: 'faster',
  };
  assert.equal((await call('POST', '/api/workflow-improvements', { ...request, maxAttempts: 1.5 })).status, 400);
  const session = (await call('POST', '/api/workflow-improvements', request)).json.session;
  assert.deepEqual(session, { ...session, status: 'running', goal: 'faster', maxAttempts: 1 });
  const path = `/api/workflow-improvements/${session.id}`;
  assert.equal((await call('POST', `${path}/attempts`, { candidateRevisionId: 'rev-c' })).status, 200);
  assert.equal((await call('POST', `${path}/attempts`, { candidateRevisionId: 'rev-d' })).status, 409);
  await call('POST', `${path}/finalize`, { candidateRevisionId: 'rev-c' });
  const state = (await call('GET', path)).json;
  assert.deepEqual(state.attempts, [{ attemptNumber: 1, revisionId: 'rev-c' }]);
  assert.equal(state.outcome.outcome, 'promoted');
  assert.equal(state.outcome.sampleSize, 3);
  assert.equal((await call('POST', `${path}/stop`)).status, 409);
});
