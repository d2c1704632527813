// The stand-in's Studio runs: scripted progressions through review, failure and cancel,
// diffs that are refused once stale, the runs in the run history, and the evaluation and
// improvement routes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { before, test } from 'node:test';
import { runSettings, uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-studio-runs-standin-');
/** @type {(method: string, path: string, body?: unknown) => Promise<{ status: number, json: any }>} */
let call;
/** The stand-in as scripts/run starts it. @type {typeof call} */
let demo;
/** A stand-in whose runs fail when their task says "fail". @type {typeof call} */
let failing;

before(async () => {
  [call, demo, failing] = (
    await Promise.all([
      start(),
      start({ ...runSettings(), CORVANE_DATA_ROOT: join(scratch, 'demo') }),
      start({ CORVANE_STANDIN_UI_SERVER_FAIL_WHEN: 'fail' }),
    ])
  ).map((base) => uiServerClient(base));
});

const statuses = (/** @type {any} */ detail) => detail.steps.map((/** @type {any} */ s) => `${s.nodeId}:${s.status}`);

/**
 * Starts a run of the seeded workflow with `task` and reads it, approving its review, until it
 * ends; resolves to its last detail.
 *
 * @param {typeof call} client
 * @param {string} task
 */
async function runToEnd(client, task) {
  let detail = (await client('POST', '/api/workflows/wf-fix-failing-test/runs', { initialInputs: { task: { task } } })).json;
  for (let reads = 0; detail.run.status === 'running'; reads++) {
    assert.ok(reads < 20, 'the run ends');
    const { pendingReview } = detail;
    detail =
      pendingReview === null
        ? (await client('GET', `/api/workflow-runs/${detail.run.id}`)).json
        : (await client('POST', `/api/workflow-runs/${detail.run.id}/reviews`, { nodeId: pendingReview.nodeId, decision: 'approved' }))
            .json;
  }
  return detail;
}

test("under the demo's settings a run passes whatever its task says; where a test sets the failure word, it fails at the agent", async () => {
  const passed = await runToEnd(demo, 'Fix the failing test');
  assert.equal(passed.run.status, 'passed');
  assert.deepEqual(statuses(passed), ['task:passed', 'agent:passed', 'checks:passed', 'review:passed', 'result:passed']);
  // The run history lists it first, with its steps as tasks.
  const [listed] = (await demo('GET', '/api/runs?limit=50')).json.runs;
  assert.deepEqual(
    { runId: listed.runId, status: listed.status, tasks: listed.tasks.map((/** @type {any} */ t) => `${t.taskId}:${t.status}`) },
    { runId: passed.run.id, status: 'completed', tasks: ['task:pass', 'agent:pass', 'checks:pass', 'review:pass', 'result:pass'] },
  );
  assert.deepEqual((await demo('GET', `/api/runs/${passed.run.id}`)).json, listed);

  const failed = await runToEnd(failing, 'Fix the failing test');
  assert.equal(failed.run.status, 'failed');
  assert.deepEqual(statuses(failed), ['task:passed', 'agent:failed']);
  assert.equal(failed.steps[1].error, 'local-model provider did not answer: connection refused');
  assert.equal((await runToEnd(failing, 'Tidy the README')).run.status, 'passed');
});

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
  const started = (await failing('POST', '/api/workflows/wf-fix-failing-test/runs', { initialInputs: { task: { task: 'please FAIL' } } }))
    .json;
  const failed = (await failing('GET', `/api/workflow-runs/${started.run.id}`, undefined)).json;
  const last = (await failing('GET', `/api/workflow-runs/${started.run.id}`)).json;
  assert.equal(failed.run.status, 'running');
  assert.equal(last.run.status, 'failed');
  assert.match(last.steps.at(-1).error, /provider/);
  const explained = await failing('POST', `/api/workflow-runs/${started.run.id}/pellwick/explain`, { run: last.run, steps: last.steps });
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
