// The local-API stand-in's model routes: keys kept and journalled only as digests, connections
// verified only with a key, the chat runtime's restart refused over running jobs unless forced,
// and intake runs that finish and move their models to the measured ones.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-models-standin-');

const digest = (/** @type {string} */ text) => `sha256:${createHash('sha256').update(text, 'utf8').digest('hex')}`;

test('keys: stored, never answered, journalled as digests; verify and the REZ restart follow them', async () => {
  const journal = join(scratch, 'keys.jsonl');
  const call = uiServerClient(await start({ CORVANE_STANDIN_JOURNAL: journal }));
  const secret = 'sk-deepseek-0a1b2c3d';

  const added = await call('POST', '/api/admin/connections', {
    providerId: 'deepseek',
    label: 'DeepSeek',
    apiKeyEnv: 'DEEPSEEK_API_KEY',
    enabled: true,
  });
  const id = added.json.connection.id;
  const unverified = await call('POST', `/api/admin/connections/${encodeURIComponent(id)}/verify`);
  assert.equal(unverified.status, 200);
  assert.equal(unverified.json.ok, false);
  assert.match(unverified.json.error, /No API key is stored/);

  assert.equal((await call('POST', '/api/provider-credentials/deepseek', { apiKey: '  ' })).status, 400);
  const saved = await call('POST', '/api/provider-credentials/deepseek', { apiKey: secret });
  assert.deepEqual([saved.status, saved.json.restartRequired], [200, true]);
  const status = await call('GET', '/api/provider-credentials/deepseek');
  assert.deepEqual(status.json, { supported: true, configured: true, runtime: { 'rez-manual': false } });

  const verified = await call('POST', `/api/admin/connections/${encodeURIComponent(id)}/verify`);
  assert.deepEqual(
    verified.json.models.map((/** @type {{ id: string }} */ model) => model.id),
    ['deepseek-v4-flash', 'deepseek-v4-pro'],
  );
  const toggled = await call('POST', `/api/admin/connections/${encodeURIComponent(id)}/models/deepseek-v4-pro`, { enabled: false });
  assert.equal(toggled.status, 200);
  const listed = await call('GET', '/api/admin/connections');
  const connection = listed.json.connections.find((/** @type {{ id: string }} */ entry) => entry.id === id);
  assert.deepEqual(
    connection.models.map((/** @type {{ enabled: boolean }} */ model) => model.enabled),
    [true, false],
  );

  const refused = await call('POST', '/api/provider-services/reset', { services: ['rez-manual'] });
  assert.equal(refused.status, 409);
  assert.deepEqual(refused.json.providers, [{ service: 'rez-manual', reason: 'jobs_in_flight', activeJobIds: ['job-2041'] }]);
  assert.equal((await call('POST', '/api/provider-services/reset', { services: ['rez', 'elsewhere'] })).status, 400);
  assert.equal((await call('POST', '/api/provider-services/reset', { services: ['rez-manual'], force: true })).status, 200);
  assert.deepEqual((await call('GET', '/api/provider-credentials/deepseek')).json.runtime, { 'rez-manual': true });

  const removed = await call('DELETE', '/api/provider-credentials/deepseek');
  assert.deepEqual([removed.status, removed.json.restartRequired], [200, true]);
  assert.equal((await call('DELETE', '/api/provider-credentials/deepseek')).status, 404);

  const text = readFileSync(journal, 'utf8');
  assert.equal(text.includes(secret), false);
  const requests = text
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line))
    .filter((entry) => entry.event === 'request');
  const save = requests.find(
    (entry) => entry.method === 'POST' && entry.path === '/api/provider-credentials/deepseek' && entry.status === 200,
  );
  assert.deepEqual(save.body, { apiKey: digest(secret) });
});

test('allowances and prices take only sound values; a seeded price stays', async () => {
  const call = uiServerClient(await start());
  for (const body of [{ dailyUsd: -1 }, { dailyUsd: '5' }, {}, { perJobUsd: null }]) {
    assert.equal((await call('PUT', '/api/cloud-allowances/all', { ...body, actor: 'corvane-ui' })).status, 400, JSON.stringify(body));
  }
  const set = await call('PUT', '/api/cloud-allowances/deepseek', { perJobUsd: 0.5, actor: 'corvane-ui' });
  assert.deepEqual(set.json.effective.deepseek, { perJobUsd: 0.5, source: 'deepseek' });
  const cleared = await call('DELETE', '/api/cloud-allowances/deepseek', { actor: 'corvane-ui' });
  assert.deepEqual(cleared.json.effective.deepseek, { dailyUsd: 5, monthlyUsd: 60, source: 'all' });

  const seeded = await call('DELETE', '/api/cloud-prices', { provider: 'anthropic', model: 'claude-sonnet-4-5', actor: 'corvane-ui' });
  assert.equal(seeded.status, 409);
  const rate = { id: 'flat', label: 'Flat', usdPerMillion: { input: 1.25, output: 10 } };
  const bad = await call('PUT', '/api/cloud-prices', {
    provider: 'google',
    model: 'gemini-2.5-pro',
    sourceUrl: 'https://ai.google.dev/pricing',
    sourceDate: '10 Dec',
    rates: [rate],
  });
  assert.equal(bad.status, 400);
  const saved = await call('PUT', '/api/cloud-prices', {
    provider: 'google',
    model: 'gemini-2.5-pro',
    sourceUrl: 'https://ai.google.dev/pricing',
    sourceDate: '2026-12-10',
    rates: [rate],
    actor: 'corvane-ui',
  });
  assert.deepEqual(saved.json.rows.at(-1), {
    provider: 'google',
    model: 'gemini-2.5-pro',
    seeded: false,
    rates: [rate],
    sourceUrl: 'https://ai.google.dev/pricing',
    sourceDate: '2026-12-10',
  });
});

test('intake: the inventory loads, a run refuses a second, finishes and moves its models to measured', async () => {
  const fixtures = join(scratch, 'intake');
  mkdirSync(fixtures);
  const plan = {
    vramMb: 8192,
    headroomFactor: 1.2,
    newModels: [{ name: 'a:1b', sizeBytes: 1e9 }],
    alreadyMeasured: [{ name: 'b:3b', sizeBytes: 2e9 }],
    tooLarge: [],
    skipped: [],
  };
  writeFileSync(
    join(fixtures, 'models.json'),
    JSON.stringify({
      inventoryRefreshMs: 300,
      stepMs: 100,
      suites: ['s1', 's2'],
      sources: [{ provider: 'ollama', reachable: true }],
      plan,
      dominated: ['b:3b'],
    }),
  );
  const call = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures }));

  /** @returns {Promise<any>} */
  const settled = async () => {
    for (;;) {
      const reply = await call('GET', '/api/intake');
      if (!reply.json.inventoryRefreshing) return reply.json;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  assert.deepEqual(
    (await settled()).plan.newModels.map((/** @type {{ name: string }} */ model) => model.name),
    ['a:1b'],
  );
  const refreshing = await call('GET', '/api/intake?refresh=true');
  assert.equal(refreshing.json.inventoryRefreshing, true);
  assert.equal('reachable' in refreshing.json.sources[0], false, 'a source being checked has no verdict yet');

  const { json: started } = await call('POST', '/api/intake/run', { refreshMeasured: true });
  assert.equal((await call('POST', '/api/intake/run', { refreshMeasured: false })).status, 409);
  /** @type {any} */
  let run;
  do {
    await new Promise((resolve) => setTimeout(resolve, 100));
    run = (await call('GET', `/api/intake/run/${encodeURIComponent(started.id)}/status`)).json;
  } while (run.state === 'running');
  assert.equal(run.state, 'done');
  assert.deepEqual(
    run.results.map((/** @type {{ model: string, suiteId: string }} */ r) => r.model + '/' + r.suiteId),
    ['a:1b/s1', 'a:1b/s2', 'b:3b/s1', 'b:3b/s2'],
  );
  assert.deepEqual(run.dominated, ['b:3b']);
  const after = await settled();
  assert.deepEqual(after.plan.newModels, []);
  assert.deepEqual(
    after.plan.alreadyMeasured.map((/** @type {{ name: string }} */ model) => model.name),
    ['b:3b', 'a:1b'],
  );
  assert.equal((await call('POST', '/api/intake/run', { refreshMeasured: false })).status, 400);
  assert.equal((await call('GET', '/api/intake/run/nope/status')).status, 404);
});
