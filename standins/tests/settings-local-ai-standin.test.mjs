// The local-API stand-in's local AI settings: the provider choice is read back, an install and
// a move progress through every state by status reads, destructive requests must repeat their
// target, a registered GGUF file joins the model catalog, and the failure knobs answer.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const require = createRequire(import.meta.url);
// Loaded by computed path: the stand-ins are plain Node modules, not part of the typed front end.
const { ggufBytes } = require(fileURLToPath(new URL('../', import.meta.url)) + 'ui-server/gguf.cjs');
const { scratch, start } = uiServerStandins('corvane-settings-local-ai-standin-');
const FIXTURE = JSON.parse(readFileSync(fileURLToPath(new URL('../fixtures/ui-server/settings-local-ai.json', import.meta.url)), 'utf8'));

/**
 * A fixtures folder whose local AI fixture is the default one changed by `change`.
 *
 * @param {string} name
 * @param {(fixture: any) => void} change
 */
function fixtures(name, change) {
  const folder = join(scratch, name);
  mkdirSync(folder, { recursive: true });
  const fixture = structuredClone(FIXTURE);
  change(fixture);
  writeFileSync(join(folder, 'settings-local-ai.json'), JSON.stringify(fixture));
  return folder;
}

/**
 * Reads the status until `done` says so; answers every distinct view seen, in order, as
 * `describe` renders it.
 *
 * @param {(method: string, path: string, body?: unknown) => Promise<{ status: number, json: any }>} call
 * @param {(status: any) => string} describe
 * @param {(status: any) => boolean} done
 */
async function readUntil(call, describe, done) {
  /** @type {string[]} */
  const seen = [];
  for (let read = 0; read < 100; read++) {
    const { json } = await call('GET', '/api/runtime/status');
    const view = describe(json);
    if (seen[seen.length - 1] !== view) seen.push(view);
    if (done(json)) return seen;
  }
  throw new Error('the job never ended: ' + seen.join(' | '));
}

const installView = (/** @type {any} */ status) =>
  status.job
    ? `${status.job.state} ${status.job.progress?.phase ?? ''} ${status.job.progress?.downloadedBytes ?? ''}`.trim()
    : `ready ${status.active?.id}`;

test("the provider choice is checked and read back, with the provider's guide", async () => {
  const call = uiServerClient(await start());
  assert.equal((await call('GET', '/api/providers/choice')).json.provider, 'ollama');
  assert.equal((await call('PUT', '/api/providers/choice', { provider: 'Ollama' })).status, 400);
  const saved = await call('PUT', '/api/providers/choice', { provider: 'lm-studio' });
  assert.deepEqual(saved.json, {
    provider: 'lm-studio',
    explicit: true,
    defaultProvider: 'llama-server',
    guide: FIXTURE.guides['lm-studio'],
  });
  assert.deepEqual((await call('GET', '/api/providers/choice')).json, {
    provider: 'lm-studio',
    explicit: true,
    defaultProvider: 'llama-server',
  });
  const detected = (await call('GET', '/api/providers/detect')).json.providers.map((/** @type {any} */ entry) => entry.provider);
  assert.deepEqual(detected, ['llama-server', 'ollama', 'lm-studio']);
});

test('an install shows every step to status reads, then the runtime is ready; a second install keeps the first to roll back to', async () => {
  const call = uiServerClient(await start());
  const total = FIXTURE.plan.downloadBytes;
  assert.equal((await call('GET', '/api/provider-services/readiness')).json.ready, false);
  const plan = await call('POST', '/api/runtime/plan', {});
  assert.equal(plan.json.target.path, FIXTURE.runtimeRoot);
  assert.equal((await call('POST', '/api/runtime/install', { preferBuildId: 'b9999-cuda12' })).status, 400);
  assert.equal((await call('POST', '/api/runtime/install', {})).status, 202);
  assert.equal((await call('POST', '/api/runtime/install', {})).status, 409);
  assert.equal((await call('POST', '/api/runtime/plan', {})).status, 409);
  const steps = await readUntil(call, installView, (status) => status.job === undefined);
  assert.deepEqual(steps, [
    'running downloading 0',
    `running downloading ${Math.floor(total / 2)}`,
    `running extracting ${total}`,
    `running checking ${total}`,
    'ready b5210-cuda12',
  ]);
  const ready = (await call('GET', '/api/runtime/status')).json;
  assert.deepEqual(ready.active, {
    id: 'b5210-cuda12',
    origin: 'managed',
    llamaCppBuild: 'b5210',
    backend: 'cuda12',
    executablePath: `${FIXTURE.runtimeRoot}/b5210-cuda12/llama-server`,
  });
  assert.equal((await call('GET', '/api/provider-services/readiness')).json.ready, true);
  assert.equal((await call('GET', '/api/providers/detect')).json.providers[0].installed, true);

  assert.equal((await call('POST', '/api/runtime/install', { preferBuildId: 'b5210-vulkan' })).status, 202);
  assert.equal((await call('POST', '/api/runtime/install/cancel', {})).status, 200);
  assert.equal((await call('GET', '/api/runtime/status')).json.job.state, 'cancelled');
  assert.equal((await call('POST', '/api/runtime/install/cancel', {})).status, 409);
  await call('POST', '/api/runtime/install', { preferBuildId: 'b5210-vulkan' });
  await readUntil(call, installView, (status) => status.job === undefined);
  const updated = (await call('GET', '/api/runtime/status')).json;
  assert.deepEqual(
    [updated.active.id, updated.previousId, updated.installed],
    ['b5210-vulkan', 'b5210-cuda12', [{ id: 'b5210-cuda12' }, { id: 'b5210-vulkan' }]],
  );

  // Destructive requests repeat their target exactly; what is in use stays.
  assert.equal((await call('POST', '/api/runtime/remove', { id: 'b5210-cuda12', confirm: 'B5210-CUDA12' })).status, 403);
  assert.equal((await call('POST', '/api/runtime/remove', { id: 'b5210-cuda12', confirm: 'b5210-cuda12' })).status, 409);
  const activeDir = `${FIXTURE.runtimeRoot}/b5210-vulkan`;
  assert.equal((await call('POST', '/api/runtime/copies/remove', { dir: activeDir, confirm: `${activeDir}/` })).status, 403);
  assert.equal((await call('POST', '/api/runtime/copies/remove', { dir: activeDir, confirm: activeDir })).status, 409);
  assert.equal((await call('POST', '/api/runtime/rollback', {})).status, 200);
  const rolled = (await call('GET', '/api/runtime/status')).json;
  assert.deepEqual([rolled.active.id, rolled.previousId], ['b5210-cuda12', 'b5210-vulkan']);
});

test('a failing install reports its attempts, and the next one succeeds', async () => {
  const call = uiServerClient(
    await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures('fail-first', (/** @type {any} */ f) => (f.install.failFirst = 1)) }),
  );
  await call('POST', '/api/runtime/install', {});
  const steps = await readUntil(call, installView, (status) => status.job?.state === 'failed');
  assert.deepEqual(steps.slice(-2), [
    `running extracting ${FIXTURE.plan.downloadBytes}`,
    `failed extracting ${FIXTURE.plan.downloadBytes}`,
  ]);
  const failed = (await call('GET', '/api/runtime/status')).json.job;
  assert.deepEqual([failed.error, failed.attempts], [FIXTURE.install.error, FIXTURE.install.attempts]);
  await call('POST', '/api/runtime/install', {});
  assert.equal((await readUntil(call, installView, (status) => status.job === undefined)).pop(), 'ready b5210-cuda12');
});

test('a copy moves to a usable location through every step, and the old copy can then be deleted', async () => {
  const folder = fixtures('copies', (/** @type {any} */ f) => {
    f.runtime = {
      active: { id: 'b5210-cuda12', dir: '/mnt/nvme/lumvale/runtimes/b5210-cuda12' },
      runtimes: [{ id: 'b5210-cuda12', origin: 'managed', llamaCppBuild: 'b5210', backend: 'cuda12' }],
      copies: [{ id: 'b5210-cuda12', dir: '/mnt/nvme/lumvale/runtimes/b5210-cuda12', origin: 'managed', recorded: true }],
    };
  });
  // The move targets are the storage family's locations.
  const locations = [
    {
      id: 'loc-nvme',
      label: 'Fast drive',
      path: '/mnt/nvme/lumvale',
      tier: 'hot',
      reserveBytes: 20 * 2 ** 30,
      enabled: true,
      status: { online: true, freeBytes: 800 * 2 ** 30 },
    },
    {
      id: 'loc-archive',
      label: 'Archive disk',
      path: '/mnt/archive/lumvale',
      tier: 'archive',
      reserveBytes: 0,
      enabled: true,
      status: { online: false },
    },
    { id: 'loc-data', label: 'Data disk', path: '/mnt/nvme/lumval', enabled: true, status: { online: true, freeBytes: 500e9 } },
  ];
  writeFileSync(join(folder, 'settings-storage.json'), JSON.stringify({ locations }));
  const call = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: folder }));
  const storage = (await call('GET', '/api/storage')).json;
  assert.deepEqual(
    storage.locations.map((/** @type {any} */ location) => location.id),
    ['loc-nvme', 'loc-archive', 'loc-data'],
  );
  const body = (/** @type {string} */ toLocationId) => ({
    id: 'b5210-cuda12',
    fromDir: '/mnt/nvme/lumvale/runtimes/b5210-cuda12',
    toLocationId,
  });
  assert.deepEqual((await call('POST', '/api/runtime/move/plan', body('loc-nvme'))).json, {
    ok: false,
    reason: 'This copy is already on Fast drive.',
  });
  assert.deepEqual((await call('POST', '/api/runtime/move/plan', body('loc-archive'))).json, {
    ok: false,
    reason: 'Archive disk is not available right now.',
  });
  assert.equal((await call('POST', '/api/runtime/move/plan', body('loc-none'))).status, 404);
  assert.equal(
    (await call('POST', '/api/runtime/move/plan', { ...body('loc-data'), fromDir: '/mnt/nvme/lumvale/runtimes/B5210-CUDA12' })).status,
    404,
  );
  // /mnt/nvme/lumval does not hold /mnt/nvme/lumvale/…: a move there is fine.
  const plan = (await call('POST', '/api/runtime/move/plan', body('loc-data'))).json;
  assert.deepEqual(plan, {
    ok: true,
    sizeBytes: FIXTURE.runtimeBytes,
    targetLabel: 'Data disk',
    targetDir: '/mnt/nvme/lumval/runtimes/b5210-cuda12',
    freeBytes: 500e9,
  });
  assert.equal((await call('POST', '/api/runtime/move', body('loc-archive'))).status, 409);
  assert.equal((await call('POST', '/api/runtime/move', body('loc-data'))).status, 202);
  const moveView = (/** @type {any} */ status) => `${status.moveJob.state} ${status.moveJob.progress?.phase ?? ''}`.trim();
  const steps = await readUntil(call, moveView, (status) => status.moveJob.state !== 'running');
  assert.deepEqual(steps, ['running copying', 'running verifying', 'running checking', 'running finishing', 'succeeded']);
  const moved = (await call('GET', '/api/runtime/status')).json;
  assert.deepEqual(moved.moveJob, {
    state: 'succeeded',
    id: 'b5210-cuda12',
    fromDir: '/mnt/nvme/lumvale/runtimes/b5210-cuda12',
    targetDir: plan.targetDir,
    switched: true,
  });
  assert.deepEqual(
    moved.copies.map((/** @type {any} */ copy) => [copy.dir, copy.active, copy.recorded]),
    [
      ['/mnt/nvme/lumvale/runtimes/b5210-cuda12', false, false],
      [plan.targetDir, true, true],
    ],
  );
  const old = '/mnt/nvme/lumvale/runtimes/b5210-cuda12';
  assert.equal((await call('POST', '/api/runtime/copies/remove', { dir: old, confirm: old })).status, 200);
  assert.equal((await call('GET', '/api/runtime/status')).json.copies.length, 1);
});

test('a GGUF file is validated from its header and registered into the model catalog with its default roles', async () => {
  const file = join(scratch, 'tiny-coder.gguf');
  writeFileSync(file, ggufBytes({ 'general.architecture': 'qwen2', 'general.name': 'Tiny Coder', 'general.file_type': 15 }, 4096));
  const notGguf = join(scratch, 'notes.gguf');
  writeFileSync(notGguf, 'plain text');
  const call = uiServerClient(
    await start({
      CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures(
        'knobs',
        (/** @type {any} */ f) =>
          (f.failures = { 'POST /api/runtime/rollback': { status: 503, json: { error: 'runtime manager offline' } } }),
      ),
    }),
  );
  for (const [path, status] of [
    ['tiny-coder.gguf', 400],
    [join(scratch, 'missing.gguf'), 404],
    [notGguf, 422],
    [scratch, 400],
  ]) {
    assert.equal((await call('POST', '/api/llama-models/validate', { path })).status, status, String(path));
  }
  assert.equal((await call('POST', '/api/llama-models/validate', { path: file, catalogId: 'nope' })).status, 400);
  const validated = await call('POST', '/api/llama-models/validate', { path: file, catalogId: FIXTURE.recommendations[0].id });
  assert.deepEqual(validated.json.validated, {
    path: file,
    fileName: 'tiny-coder.gguf',
    sizeBytes: readFileSync(file).length,
    metadata: { name: 'Tiny Coder', architecture: 'qwen2', quantLabel: 'Q4_K_M' },
  });

  assert.equal((await call('POST', '/api/llama-models/register', { path: file, roles: [] })).status, 400);
  assert.equal((await call('POST', '/api/llama-models/register', { path: file, roles: ['coding', 'embedding'] })).status, 400);
  const registered = await call('POST', '/api/llama-models/register', { path: file, roles: ['coding', 'general'] });
  assert.equal(registered.status, 200);
  assert.match(registered.json.modelId, /^tiny-coder@sha256-[0-9a-f]{12}$/);
  assert.equal((await call('POST', '/api/llama-models/register', { path: file, roles: ['coding'] })).status, 409);
  const catalog = (await call('GET', '/api/models/catalog')).json;
  const model = catalog.models.find((/** @type {any} */ entry) => entry.id === registered.json.modelId);
  assert.deepEqual(
    [model.provider, model.modelType, model.weightQuantization, model.artifactPath],
    ['llama-server', 'llm', 'Q4_K_M', file],
  );
  assert.deepEqual(model.assignments.appWide, ['coding', 'general']);
  assert.deepEqual(await call('POST', '/api/runtime/rollback', {}), { status: 503, json: { error: 'runtime manager offline' } });
});
