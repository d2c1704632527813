// The local-API stand-in's model catalog and runtime routes: writes change what the next read
// answers, wrong choices are refused, a baseline is never overwritten, and the failure knob
// answers in place of a route.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';
import { fileURLToPath } from 'node:url';

const { scratch, start } = uiServerStandins('corvane-model-catalog-standin-');

test('catalog: a saved default shows in the loop assignments; embedding and coding choices are checked', async () => {
  const call = uiServerClient(await start());
  assert.equal(
    (await call('PUT', '/api/llama-models/defaults', { defaults: { coding: 'nomic-embed-text:latest' }, providerDefaults: {} })).status,
    400,
  );
  assert.equal(
    (await call('PUT', '/api/llama-models/defaults', { defaults: {}, providerDefaults: { ollama: { coding: 'qwen3:32b' } } })).status,
    400,
  );
  assert.equal((await call('PUT', '/api/llama-models/defaults', { defaults: { coding: 'qwen3:32b' }, providerDefaults: {} })).status, 200);
  const catalog = await call('GET', '/api/models/catalog');
  const qwen = catalog.json.models.find((/** @type {any} */ model) => model.id === 'qwen3:32b');
  assert.deepEqual(qwen.assignments, { appWide: ['coding'], providerFallback: [] });
  assert.deepEqual(catalog.json.defaults.providerDefaults, {});

  const missing = await call('POST', '/api/models/retire-missing', {});
  assert.deepEqual(missing.json, { retired: ['llama-3.1-8b/q8_0'], blocked: [] });
  await call('POST', '/api/models/retire-missing', { apply: true });
  const retired = await call('GET', '/api/models/retired');
  assert.deepEqual(
    retired.json.models.map((/** @type {any} */ model) => model.id),
    ['phi-3-mini/q4_0', 'llama-3.1-8b/q8_0'],
  );
  assert.equal(
    (await call('PUT', `/api/model-configurations/${encodeURIComponent('phi-3-mini/q4_0')}/lifecycle`, { action: 'enable' })).status,
    200,
  );
  assert.ok((await call('GET', '/api/models/catalog')).json.models.some((/** @type {any} */ model) => model.id === 'phi-3-mini/q4_0'));
});

test('runtime: a start releases the running model, a copy never overwrites its baseline, and the failure knob answers', async () => {
  const fixtures = join(scratch, 'fixtures');
  mkdirSync(fixtures, { recursive: true });
  const fixture = JSON.parse(readFileSync(fileURLToPath(new URL('../fixtures/ui-server/model-runtime.json', import.meta.url)), 'utf8'));
  fixture.failures = { 'POST /api/model-lifecycle/preferences': { status: 503, json: { error: 'lifecycle manager offline' } } };
  writeFileSync(join(fixtures, 'model-runtime.json'), JSON.stringify(fixture));
  const call = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures }));
  const gemma = encodeURIComponent('gemma-3-27b/q5_k_m');
  const started = await call('POST', `/api/v1/models/${gemma}/start`, {});
  assert.deepEqual(started.json.evicted, ['qwen3-coder-30b-a3b/q4_k_m']);
  assert.deepEqual((await call('GET', '/api/v1/runtime')).json, {
    running: [{ provider: 'llama-server', id: 'gemma-3-27b/q5_k_m' }],
    exclusive: true,
  });
  assert.equal((await call('POST', `/api/model-tuning/${gemma}/verify`)).json.verified, true);
  const body = { saveAs: 'gemma-3-27b/q5_k_m', samplingProfileId: 'provider_default', taskClass: 'coding_bugfix', options: {} };
  assert.equal((await call('POST', `/api/model-tuning/${gemma}/profile`, body)).status, 409);
  assert.equal(
    (await call('POST', `/api/model-tuning/${gemma}/profile`, { ...body, saveAs: 'g2', samplingProfileId: 'Bad Id' })).status,
    400,
  );
  assert.deepEqual((await call('POST', `/api/model-tuning/${gemma}/profile`, { ...body, saveAs: 'g2' })).json, { model: { id: 'g2' } });
  const copy = (await call('GET', '/api/model-tuning')).json.models.find((/** @type {any} */ profile) => profile.entry.id === 'g2');
  assert.deepEqual([copy.entry.baselineModelId, copy.entry.qualityGate.status], ['gemma-3-27b/q5_k_m', 'provisional']);
  assert.deepEqual(await call('POST', '/api/model-lifecycle/preferences', { preferredResidentModels: [] }), {
    status: 503,
    json: { error: 'lifecycle manager offline' },
  });
});
