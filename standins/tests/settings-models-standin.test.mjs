// The stand-in's settings routes for delegated coding, REZ plugins, model folders, registration,
// app models, loop settings and tool profiles: every write is read back, a refused write
// changes nothing, and the folders and registrations land in the model catalog.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-settings-models-standin-');
const actor = 'corvane-ui';

test('delegation defaults: a save replaces the stored defaults and is read back; refusals keep them', async () => {
  const call = uiServerClient(await start());
  const before = (await call('GET', '/api/local-coder')).json;
  const defaults = { ...before.delegationDefaults, defaultLane: 'cloud' };
  const save = { ...defaults, cloudProvider: 'deepseek', cloudModel: 'deepseek-v4-flash', effort: null };

  const refusals = [
    [{ ...save }, 403],
    [{ ...save, actor, effort: 'extreme' }, 400],
    [{ ...save, actor, cloudProvider: 'openai', cloudModel: 'gpt-5' }, 409],
    [{ ...save, actor, cloudModel: 'claude-opus-4-1' }, 400],
    [{ ...save, actor, localModelConfigurationId: 'nope' }, 400],
  ];
  for (const [body, status] of refusals) {
    const reply = await call('PUT', '/api/local-coder/delegation-defaults', body);
    assert.equal(reply.status, status, JSON.stringify(body));
    assert.equal(typeof reply.json.error, 'string');
  }
  assert.deepEqual((await call('GET', '/api/local-coder')).json, before, 'a refused save changes nothing');

  const saved = await call('PUT', '/api/local-coder/delegation-defaults', { ...save, actor });
  assert.equal(saved.status, 200);
  const after = (await call('GET', '/api/local-coder')).json;
  assert.deepEqual(after, saved.json);
  assert.deepEqual(after.delegationDefaults, defaults);
  assert.deepEqual(after.cloudProvider, { provider: 'deepseek', model: 'deepseek-v4-flash' });
  assert.equal(after.delegation.cloudEffort, null);

  // A field left out of a save is not kept.
  const { maxAttempts, ...without } = defaults;
  assert.equal(maxAttempts, 3);
  await call('PUT', '/api/local-coder/delegation-defaults', {
    ...without,
    cloudProvider: 'deepseek',
    cloudModel: 'deepseek-v4-flash',
    effort: 'max',
    actor,
  });
  assert.equal('maxAttempts' in (await call('GET', '/api/local-coder')).json.delegationDefaults, false);
});

test('REZ plugins: names are one encoded segment; install checks the consent name; a scripted failure keeps the list', async () => {
  const fixtures = join(scratch, 'plugins');
  mkdirSync(fixtures);
  writeFileSync(
    join(fixtures, 'settings-delegation.json'),
    JSON.stringify({
      rezPlugins: {
        safeMode: false,
        plugins: [
          { name: '@acme/rez-lint', version: '1.4.0', enabled: true, source: '/p/lint' },
          { name: 'rez-notes', version: '0.2.1', enabled: false, source: '/p/notes' },
        ],
      },
      installable: { '/p/todo': { name: 'rez-todo', version: '0.3.0' } },
      failures: { 'DELETE /api/rez-plugins/rez-notes': { status: 500, json: { error: 'plugin folder is busy' } } },
    }),
  );
  const call = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures }));
  const names = async () =>
    (await call('GET', '/api/rez-plugins')).json.plugins.map((/** @type {any} */ plugin) => `${plugin.name}:${plugin.enabled}`);

  assert.equal((await call('PUT', '/api/rez-plugins/%40acme%2Frez-lint', { enabled: false })).status, 403);
  const toggled = await call('PUT', '/api/rez-plugins/%40acme%2Frez-lint', { enabled: false, actor });
  assert.equal(toggled.status, 200);
  assert.deepEqual(await names(), ['@acme/rez-lint:false', 'rez-notes:false']);
  assert.equal((await call('PUT', '/api/rez-plugins/safe-mode', { on: true, actor })).json.safeMode, true);

  assert.equal((await call('DELETE', '/api/rez-plugins/rez-notes', { actor })).status, 500);
  assert.equal((await call('DELETE', '/api/rez-plugins/missing', { actor })).status, 404);
  assert.equal((await call('DELETE', '/api/rez-plugins/%40acme%2Frez-lint', { actor })).status, 200);
  assert.deepEqual(await names(), ['rez-notes:false']);

  for (const [body, status] of [
    [{ sourceDir: '/p/todo', consentPlugin: 'rez-todo-board', actor }, 403],
    [{ sourceDir: ' /p/todo ', consentPlugin: 'rez-todo', actor }, 400],
    [{ sourceDir: 'p/todo', consentPlugin: 'rez-todo', actor }, 400],
    [{ sourceDir: '/p/elsewhere', consentPlugin: 'rez-todo', actor }, 400],
  ]) {
    assert.equal((await call('POST', '/api/rez-plugins', body)).status, status, JSON.stringify(body));
  }
  assert.equal((await call('POST', '/api/rez-plugins', { sourceDir: '/p/todo', consentPlugin: 'rez-todo', actor })).status, 200);
  assert.equal((await call('POST', '/api/rez-plugins', { sourceDir: '/p/todo', consentPlugin: 'rez-todo', actor })).status, 409);
  assert.deepEqual(await names(), ['rez-notes:false', 'rez-todo:true']);
});

test('model folders and registrations land in the catalog; app models and loop settings are read back', async () => {
  const call = uiServerClient(await start());
  assert.equal((await call('PUT', '/api/model-locations', { provider: 'ollama', paths: ['relative/models'] })).status, 400);
  assert.equal((await call('PUT', '/api/model-locations', { provider: 'tressolan', paths: [] })).status, 400);
  const folders = await call('PUT', '/api/model-locations', { provider: 'lm-studio', paths: ['/data/lms', '/mnt/b/lms'] });
  assert.deepEqual(folders.json.locations['lm-studio'], ['/data/lms', '/mnt/b/lms']);
  assert.deepEqual((await call('PUT', '/api/model-locations', { provider: 'ollama', paths: [] })).json.locations.ollama, []);
  assert.deepEqual((await call('GET', '/api/models/catalog')).json.locations, (await call('GET', '/api/model-locations')).json.locations);

  const tressolan = {
    provider: 'tressolan',
    model: 'glm-4.6',
    artifactPath: '/srv/glm.gguf',
    weightQuantization: 'UD-Q4_K_XL',
    contextLength: 131072,
  };
  for (const body of [
    { ...tressolan, contextLength: '128k' },
    { ...tressolan, artifactPath: 'glm.gguf' },
    { provider: 'lm-studio', model: '  ' },
    { provider: 'llama-server', model: 'x' },
  ]) {
    assert.equal((await call('POST', '/api/models/register', body)).status, 400, JSON.stringify(body));
  }
  const registered = await call('POST', '/api/models/register', {
    provider: 'ollama',
    model: 'bge-m3',
    modelType: 'embeddings',
    source: 'ollama library',
  });
  assert.deepEqual(registered.json, { modelId: 'ollama/bge-m3' });
  assert.equal((await call('POST', '/api/models/register', { provider: 'ollama', model: 'bge-m3' })).status, 409);
  const listed = (await call('GET', '/api/models/catalog')).json.models.find((/** @type {any} */ model) => model.id === 'ollama/bge-m3');
  assert.deepEqual([listed.modelType, listed.modelSource, listed.provider], ['embeddings', 'ollama library', 'ollama']);

  const task = (/** @type {any} */ view, /** @type {string} */ app, /** @type {string} */ name) =>
    view.apps.find((/** @type {any} */ entry) => entry.app === app).tasks.find((/** @type {any} */ entry) => entry.task === name);
  const apps = (await call('GET', '/api/app-model-assignments')).json;
  assert.deepEqual(task(apps, 'corvane', 'coding-loop').effective, {
    source: 'assignment',
    runProfile: { id: 'coder-default' },
    modelId: 'local/qwen3-coder-30b-a3b-q4',
  });
  for (const [body, status] of [
    [{ app: 'brevanth', task: 'memory-search', modelId: 'run-profile:coder-default' }, 400],
    [{ app: 'brevanth', task: 'memory-search', modelId: 'qwen3:32b' }, 409],
    [{ app: 'corvane', task: 'run-summaries', modelId: 'run-profile:legacy-ptc' }, 409],
    [{ app: 'corvane', task: 'nope', modelId: null }, 404],
  ]) {
    assert.equal((await call('PUT', '/api/app-model-assignments', body)).status, status, JSON.stringify(body));
  }
  const chosen = await call('PUT', '/api/app-model-assignments', { app: 'brevanth', task: 'memory-search', modelId: 'ollama/bge-m3' });
  assert.deepEqual(task(chosen.json, 'brevanth', 'memory-search').effective, { source: 'assignment', modelId: 'ollama/bge-m3' });
  await call('PUT', '/api/app-model-assignments', { app: 'corvane', task: 'coding-loop', modelId: null });
  const cleared = task((await call('GET', '/api/app-model-assignments')).json, 'corvane', 'coding-loop');
  assert.deepEqual([cleared.assigned, cleared.effective], [null, { source: 'role-default', modelId: 'qwen3-coder-30b-a3b/q4_k_m' }]);

  for (const [body, status] of [
    [{ role: 'coding', patch: { kvCacheType: 'q2' } }, 400],
    [{ role: 'coding', patch: { contextLength: '4096' } }, 400],
    [{ role: 'coding', patch: { gpuLayers: -1 } }, 400],
    [{ role: 'unknown', patch: null }, 404],
  ]) {
    assert.equal((await call('PUT', '/api/loop-settings', body)).status, status, JSON.stringify(body));
  }
  await call('PUT', '/api/loop-settings', { role: 'planning', patch: { contextLength: 32768, kvCacheType: null, gpuLayers: 0 } });
  await call('PUT', '/api/loop-settings', { role: 'coding', patch: null });
  await call('PUT', '/api/loop-settings', { role: 'review', patch: { contextLength: null, kvCacheType: null, gpuLayers: null } });
  assert.deepEqual((await call('GET', '/api/loop-settings')).json.loops, { planning: { contextLength: 32768, gpuLayers: 0 } });
});

test("tool profiles: a clone is created as the user's own, built-ins stay read-only, the toolkit must be allowed", async () => {
  const call = uiServerClient(await start());
  const builtin = (await call('GET', '/api/tool-profiles')).json.profiles.find(
    (/** @type {any} */ profile) => profile.id === 'coding-standard',
  );
  const copy = {
    id: 'coding-standard-copy',
    label: 'Mine',
    description: builtin.description,
    toolkit: builtin.toolkit,
    instructions: 'Be brief.',
    policy: { network: false },
  };
  assert.equal((await call('POST', '/api/tool-profiles', { ...copy, id: 'Coding Copy' })).status, 400);
  assert.equal((await call('POST', '/api/tool-profiles', { ...copy, policy: { allowedTools: ['read_file'] } })).status, 400);
  assert.equal((await call('POST', '/api/tool-profiles', { ...copy, id: 'coding-standard' })).status, 409);
  assert.equal((await call('POST', '/api/tool-profiles', copy)).status, 201);
  assert.equal((await call('PUT', '/api/tool-profiles/coding-standard', copy)).status, 409);
  const edited = await call('PUT', '/api/tool-profiles/coding-standard-copy', {
    ...copy,
    label: 'Mine, edited',
    policy: { allowedTools: [...copy.toolkit, 'web_fetch'] },
  });
  assert.equal(edited.status, 200);
  assert.equal((await call('PUT', '/api/tool-profiles/coding-standard-copy/lifecycle', { action: 'archive' })).status, 200);
  const saved = (await call('GET', '/api/tool-profiles')).json.profiles.find(
    (/** @type {any} */ profile) => profile.id === 'coding-standard-copy',
  );
  assert.deepEqual(
    [saved.label, saved.source, saved.archived, saved.policy.allowedTools.at(-1)],
    ['Mine, edited', 'user', true, 'web_fetch'],
  );
  assert.match(saved.digest, /^sha256:[0-9a-f]{16}$/);
});
