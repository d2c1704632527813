// The local-API stand-in's storage and serving routes: writes are read back, a folder is made
// only inside HOME, the copy job runs to its end, the refusals the settings page shows are
// given, and the failure knob answers in place of a route.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { uiServerClient, uiServerStandins, until } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-settings-storage-standin-');
const GIB = 2 ** 30;

/**
 * A fixtures folder where `family`.json is the default fixture changed by `edit`.
 *
 * @param {string} name
 * @param {string} family
 * @param {(fixture: any) => void} edit
 */
function fixturesWith(name, family, edit) {
  const folder = join(scratch, name);
  mkdirSync(folder, { recursive: true });
  const file = fileURLToPath(new URL(`../fixtures/ui-server/${family}.json`, import.meta.url));
  const fixture = JSON.parse(readFileSync(file, 'utf8'));
  edit(fixture);
  writeFileSync(join(folder, `${family}.json`), JSON.stringify(fixture));
  return folder;
}

test('locations: a missing folder is made only inside HOME, and every change is read back', async () => {
  const home = join(scratch, 'home');
  const outside = join(scratch, 'outside');
  mkdirSync(home, { recursive: true });
  mkdirSync(outside, { recursive: true });
  symlinkSync(outside, join(home, 'escape'));
  const call = uiServerClient(await start({ HOME: home }));

  const wanted = join(home, 'drives', 'fast');
  const missing = await call('POST', '/api/storage/locations', { path: wanted, label: 'Fast', tier: 'hot' });
  assert.deepEqual([missing.status, missing.json.canCreate], [404, true]);
  assert.equal(existsSync(wanted), false);
  const made = await call('POST', '/api/storage/locations', { path: wanted, label: 'Fast', tier: 'hot', create: true });
  assert.equal(made.status, 201);
  assert.ok(statSync(wanted).isDirectory());
  assert.equal(made.json.location.status.online, true);
  assert.equal((await call('POST', '/api/storage/locations', { path: wanted + '/', tier: 'warm' })).status, 409);

  // Outside HOME, also through a link inside it, nothing is offered and nothing is made.
  for (const target of [join(outside, 'models'), join(home, 'escape', 'models'), join(scratch, 'home-and-more', 'x')]) {
    const offer = await call('POST', '/api/storage/locations', { path: target, tier: 'warm' });
    assert.deepEqual([offer.status, offer.json.canCreate], [404, false], target);
    assert.equal((await call('POST', '/api/storage/locations', { path: target, tier: 'warm', create: true })).status, 403, target);
    assert.equal(existsSync(target), false, target);
  }
  assert.equal((await call('POST', '/api/storage/locations', { path: 'drives/rel', tier: 'warm', create: true })).status, 400);
  assert.equal((await call('POST', '/api/storage/locations', { path: join(home, 'x'), tier: 'lukewarm' })).status, 400);

  const id = encodeURIComponent(made.json.location.id);
  assert.equal((await call('PATCH', `/api/storage/locations/${id}`, { reserveBytes: 5 * GIB })).status, 200);
  assert.equal((await call('PATCH', `/api/storage/locations/${id}`, { reserveBytes: -1 })).status, 400);
  assert.equal((await call('PATCH', `/api/storage/locations/${id}`, { label: 'A', tier: 'warm' })).status, 400);
  assert.equal((await call('PATCH', '/api/storage/locations/usb', { acceptVolumeChange: true })).status, 200);
  assert.equal(
    (await call('PUT', '/api/storage/categories/hot-cache', { locations: [{ locationId: made.json.location.id, capBytes: 20 * GIB }] }))
      .status,
    200,
  );
  assert.equal(
    (await call('PUT', '/api/storage/categories/hot-cache', { locations: [{ locationId: 'nvme', capBytes: 1000 }] })).status,
    400,
  );

  const overview = (await call('GET', '/api/storage')).json;
  const added = overview.locations.find((/** @type {any} */ location) => location.path === wanted);
  assert.deepEqual([added.label, added.reserveBytes], ['Fast', 5 * GIB]);
  assert.equal(overview.locations.find((/** @type {any} */ location) => location.id === 'usb').status.volumeChanged, false);
  assert.deepEqual(
    overview.assignments
      .filter((/** @type {any} */ entry) => entry.category === 'hot-cache')
      .map((/** @type {any} */ entry) => [entry.locationId, entry.capBytes]),
    [[added.id, 20 * GIB]],
  );
  assert.deepEqual((await call('GET', '/api/storage/resolve?category=hot-cache')).json.chosen, { path: wanted, label: 'Fast' });

  assert.equal((await call('DELETE', `/api/storage/locations/${id}`)).status, 200);
  assert.ok(existsSync(wanted), 'removing a location never deletes its folder');
});

test('placement: a copy runs to its end, the only copy stays, leftovers need their path twice', async () => {
  const fixtures = fixturesWith('quick-copy', 'settings-storage', (fixture) => {
    fixture.copy = { copyMs: 150, verifyMs: 100, finishMs: 50 };
    fixture.failures = { 'POST /api/storage/locations/nvme/measure': { status: 503, json: { error: 'the drive is busy' } } };
  });
  const call = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures, HOME: join(scratch, 'home') }));
  const gemma = 'gemma-3-27b/q5_k_m';
  const from = '/mnt/archive/Lumvale/models/gemma-3-27b-it-Q5_K_M.gguf';

  assert.deepEqual(
    (await call('POST', '/api/storage/models/move/plan', { modelId: gemma, fromPath: from, toLocationId: 'archive' })).json.ok,
    false,
  );
  assert.deepEqual(
    (await call('POST', '/api/storage/models/move/plan', { modelId: gemma, fromPath: from, toLocationId: 'usb' })).json.ok,
    false,
  );
  assert.equal(
    (await call('POST', '/api/storage/models/move/plan', { modelId: gemma, fromPath: from.toUpperCase(), toLocationId: 'nvme' })).status,
    400,
  );
  const plan = (await call('POST', '/api/storage/models/move/plan', { modelId: gemma, fromPath: from, toLocationId: 'nvme' })).json;
  assert.deepEqual([plan.ok, plan.toPath, plan.targetLabel], [true, '/mnt/nvme/Lumvale/models/gemma-3-27b-it-Q5_K_M.gguf', 'Fast NVMe']);

  assert.equal((await call('POST', '/api/storage/models/copies/remove', { modelId: gemma, path: from, confirm: from })).status, 409);
  assert.equal((await call('POST', '/api/storage/models/move', { modelId: gemma, fromPath: from, toLocationId: 'nvme' })).status, 200);
  assert.equal((await call('POST', '/api/storage/models/move', { modelId: gemma, fromPath: from, toLocationId: 'nvme' })).status, 409);
  await until(async () => (await call('GET', '/api/storage/models')).json.job.state === 'succeeded');
  const copies = (await call('GET', '/api/storage/models')).json.models.find((/** @type {any} */ model) => model.id === gemma).copies;
  assert.deepEqual(
    copies.map((/** @type {any} */ copy) => copy.locationId),
    ['archive', 'nvme'],
  );
  assert.equal((await call('POST', '/api/storage/models/move/cancel', {})).status, 409);
  assert.equal(
    (await call('POST', '/api/storage/models/copies/remove', { modelId: gemma, path: from, confirm: '/elsewhere' })).status,
    400,
  );
  assert.equal((await call('POST', '/api/storage/models/copies/remove', { modelId: gemma, path: from, confirm: from })).status, 200);

  assert.equal(
    (await call('PUT', '/api/storage/pins', { category: 'models', itemKind: 'model', itemId: gemma, locationId: 'usb' })).status,
    409,
  );
  assert.equal(
    (await call('PUT', '/api/storage/pins', { category: 'hot-cache', itemKind: 'model', itemId: gemma, locationId: 'nvme' })).status,
    200,
  );
  const pinned = (await call('GET', '/api/storage/models')).json.models.find((/** @type {any} */ model) => model.id === gemma);
  assert.deepEqual(pinned.pins.hotCache, { locationId: 'nvme' });

  const { items } = (await call('GET', '/api/storage/unreferenced')).json;
  const [partial, runtime] = items;
  assert.equal((await call('POST', '/api/storage/unreferenced/delete', { path: runtime.path, confirm: runtime.path })).status, 409);
  assert.equal((await call('POST', '/api/storage/unreferenced/delete', { path: partial.path, confirm: partial.path + ' ' })).status, 400);
  assert.equal((await call('POST', '/api/storage/unreferenced/delete', { path: partial.path, confirm: partial.path })).status, 200);
  assert.deepEqual(
    (await call('GET', '/api/storage/unreferenced')).json.items.map((/** @type {any} */ item) => item.path),
    [runtime.path],
  );
  assert.deepEqual(await call('POST', '/api/storage/locations/nvme/measure', {}), { status: 503, json: { error: 'the drive is busy' } });
});

test('serving: low reserves need the acknowledgement, leases refuse or release, and stops report what they left running', async () => {
  const fixtures = fixturesWith('outlived', 'settings-serving', (fixture) => {
    fixture.tressolan.running = true;
    fixture.tressolan.stopOutlived = true;
  });
  // LM Studio was started by the user, outside Corvane.
  const services = [
    { id: 'llamaserver', healthy: true },
    { id: 'ollama', healthy: false },
    { id: 'lmstudio', healthy: true, owned: false },
  ];
  writeFileSync(join(fixtures, 'provider-services.json'), JSON.stringify({ services }));
  const call = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures }));

  assert.equal((await call('PUT', '/api/memory-guardrail', { patch: { vramReserveMiB: 32 } })).status, 409);
  assert.equal((await call('PUT', '/api/memory-guardrail', { patch: { vramReserveMiBByLane: { gpu0: 16 } } })).status, 409);
  assert.equal((await call('PUT', '/api/memory-guardrail', { patch: { vramReserveMiBByLane: { gpu9: 512 } } })).status, 400);
  assert.equal((await call('PUT', '/api/memory-guardrail', { patch: { vramReserveMiB: 32 }, acknowledgeLowReserve: true })).status, 200);
  assert.equal((await call('GET', '/api/memory-guardrail')).json.policy.vramReserveMiB, 32);
  const preview = (
    await call('POST', '/api/memory-guardrail/preview', { modelId: 'qwen3-coder-30b-a3b/q4_k_m', patch: { vramReserveMiB: 4096 } })
  ).json;
  assert.deepEqual([preview.current.admitted, preview.proposed.admitted], [true, false]);
  assert.equal((await call('PUT', '/api/memory-guardrail', { patch: { vramReserveMiB: null } })).json.policy.vramReserveMiB, 1024);

  assert.equal((await call('PUT', '/api/gpu-placement', { patch: { maxLoadedModels: 65 }, by: 'settings-page' })).status, 400);
  const placed = (
    await call('PUT', '/api/gpu-placement', {
      patch: { measureSpeed: 'off', perModel: { 'gemma-3-27b/q5_k_m': null } },
      by: 'settings-page',
    })
  ).json;
  assert.deepEqual([placed.settings.measureSpeed, placed.settings.perModel, placed.history.at(-1).by], ['off', {}, 'settings-page']);
  assert.equal((await call('POST', '/api/gpu-placement/bench', {})).status, 409);

  assert.equal((await call('DELETE', `/api/gpu-placement/lease/${encodeURIComponent('lease-render/9')}`)).status, 409);
  assert.equal((await call('DELETE', '/api/gpu-placement/lease/lease-voice-17')).status, 200);
  const [lane] = (await call('GET', '/api/gpu-placement/lanes')).json.lanes;
  assert.deepEqual(
    [lane.holders.map((/** @type {any} */ holder) => holder.id), lane.leasedMiB, 'refuse' in lane.holders[0]],
    [['lease-render/9'], 6144, false],
  );

  assert.deepEqual((await call('POST', '/api/v1/providers/tressolan/stop')).json, { ok: true, released: false });
  assert.equal((await call('GET', '/api/v1/providers/tressolan/status')).json.running, true);

  const stopped = await call('POST', '/api/provider-services/stop', { services: ['lmstudio'] });
  assert.deepEqual(stopped.json.stopped, [{ service: 'lmstudio', stopped: false }]);
  assert.equal((await call('POST', '/api/provider-services/ensure', { services: ['ollama'] })).status, 200);
  assert.equal((await call('POST', '/api/provider-services/stop', { services: ['ollama'] })).json.stopped[0].stopped, true);
  assert.equal((await call('POST', '/api/provider-services/reset', { services: ['ollama'] })).status, 200);
  const health = Object.fromEntries(
    (await call('GET', '/api/provider-services/status')).json.services.map((/** @type {any} */ service) => [service.id, service.healthy]),
  );
  assert.deepEqual([health.lmstudio, health.ollama], [true, true]);

  const gemma = encodeURIComponent('gemma-3-27b/q5_k_m');
  const refused = await call('POST', `/api/model-tuning/${gemma}/load`);
  assert.deepEqual([refused.status, refused.json.suggestedSettings], [409, { contextLength: 16384, kvCacheType: 'q8_0', gpuLayers: 62 }]);
  assert.equal(
    (await call('POST', `/api/model-tuning/${gemma}/apply-suggested`, { suggestion: refused.json.suggestedSettings })).status,
    200,
  );
  assert.equal((await call('GET', `/api/model-tuning/${gemma}/fit`)).json.fits, true);
  assert.equal((await call('POST', `/api/model-tuning/${gemma}/load`)).status, 200);
});
