// The stand-in's live activity and agent-page routes: jobs that progress on the feed's clock, the
// archive's server-side filters, sorting and paging, and writes that stick or are refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { uiServerClient, uiServerStandins, until } from './lib/uiServerStandin.mjs';

const { start } = uiServerStandins('corvane-ui-server-live-agents-');

test('live: jobs start, make calls and show in the feed; the archive filters, sorts and pages on the server', async () => {
  const call = uiServerClient(await start(), { jsonAlways: true });
  const feed = (await call('GET', '/api/live/jobs')).json;
  assert.equal(feed.running.length, 1);
  const running = feed.running[0];
  const trace = async () => (await call('GET', `/api/live/jobs/${encodeURIComponent(running.fullId)}`)).json;
  const first = (await trace()).events.filter((/** @type {any} */ e) => e.kind === 'call').length;
  await until(async () => (await trace()).events.filter((/** @type {any} */ e) => e.kind === 'call').length > first);
  assert.equal((await call('GET', '/api/live/jobs/no-such-job')).status, 404);

  const page = async (/** @type {string} */ query) => (await call('GET', `/api/live/archive?${query}`)).json;
  const all = await page('limit=25&offset=0&sort=startedAt&dir=desc');
  assert.ok(all.total >= 30);
  assert.equal(all.runs.length, 25);
  assert.equal(
    Object.values(all.facets.kind).reduce((/** @type {number} */ a, /** @type {any} */ b) => a + b, 0),
    all.total,
  );
  const rest = await page('limit=25&offset=25&sort=startedAt&dir=desc');
  assert.equal(rest.runs.length, all.total - 25);
  const started = [...all.runs, ...rest.runs].map((/** @type {any} */ r) => r.startedAt);
  assert.deepEqual(started, [...started].sort().reverse());
  const byCalls = (await page('limit=25&offset=0&sort=toolCalls&dir=asc')).runs.map((/** @type {any} */ r) => r.toolCalls);
  assert.deepEqual(
    byCalls,
    [...byCalls].sort((a, b) => a - b),
  );
  const experiments = await page('limit=25&offset=0&sort=startedAt&dir=desc&kind=experiment');
  assert.equal(experiments.total, all.facets.kind.experiment);
  assert.ok(experiments.runs.every((/** @type {any} */ r) => r.kind === 'experiment'));
  // A facet counts the rows the other filters leave, so its own choices stay offered.
  assert.deepEqual(experiments.facets.kind, all.facets.kind);
  assert.equal((await page('limit=25&offset=0&q=no-such-text')).total, 0);

  const [a, b] = all.runs;
  const comparison = await call('GET', `/api/live/compare?a=${encodeURIComponent(a.fullId)}&b=${encodeURIComponent(b.fullId)}`);
  assert.equal(comparison.status, 200);
  assert.deepEqual([comparison.json.a.id, comparison.json.b.id], [a.fullId, b.fullId]);
  assert.equal((await call('GET', `/api/live/compare?a=${encodeURIComponent(a.fullId)}&b=nope`)).status, 404);
  assert.equal((await call('GET', `/api/live/archive/${encodeURIComponent(a.fullId)}`)).json.id, a.fullId);

  const delegations = (await call('GET', '/api/live/delegations')).json.delegations;
  const dlg = delegations.find((/** @type {any} */ d) => d.state === 'running');
  const detail = (await call('GET', `/api/live/delegations/${encodeURIComponent(dlg.jobId)}`)).json;
  assert.equal(detail.delegation.jobId, dlg.jobId);
  assert.ok(Array.isArray(detail.trace.events));
});

test('agent pages: a chat model change sticks, a launch loads its model, runs need a task and a folder', async () => {
  const call = uiServerClient(await start(), { jsonAlways: true });
  assert.equal((await call('POST', '/api/rez/manual/model', { provider: 'local', modelConfigurationId: 'nope' })).status, 400);
  assert.equal((await call('POST', '/api/rez/manual/model', { provider: 'deepseek', model: 'deepseek-v4-pro' })).status, 200);
  assert.deepEqual((await call('GET', '/api/rez/manual/model')).json.selection, { provider: 'deepseek', model: 'deepseek-v4-pro' });

  const launch = await call('POST', '/api/rez/manual/launch', { modelConfigurationId: 'gemma3-12b' });
  assert.equal(launch.status, 200);
  assert.equal(new URL(launch.json.url).hostname, '127.0.0.1');
  assert.equal(launch.json.warnings.length, 1);
  const resident = (await call('GET', '/api/rez/manual/profiles')).json.profiles
    .filter((/** @type {any} */ p) => p.resident)
    .map((/** @type {any} */ p) => p.id);
  assert.deepEqual(resident, ['gemma3-12b']);
  assert.equal((await call('POST', '/api/rez/manual/launch', { modelConfigurationId: 'nope' })).status, 404);

  const run = (/** @type {any} */ body) => call('POST', '/api/rez/deepseek/run', body);
  assert.equal((await run({ task: ' ', cwd: '/src', model: 'deepseek-v4-flash' })).status, 400);
  assert.equal((await run({ task: 'Look', cwd: 'relative', model: 'deepseek-v4-flash' })).status, 400);
  const done = await run({ task: 'Look', cwd: '/src', model: 'deepseek-v4-flash' });
  assert.equal(done.status, 200);
  assert.equal(done.json.status, 'complete');
});
