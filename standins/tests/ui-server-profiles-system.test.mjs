// The stand-in's profiles and system routes: writes change what the next read answers, a
// bundle round-trips through export and import, and node secrets reach neither a reply nor
// the journal in clear.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-ui-server-profiles-system-');

test('profiles: saves and lifecycle change the lists, and an exported bundle imports back with its conflicts', async () => {
  const call = uiServerClient(await start(), { jsonAlways: true });
  assert.equal((await call('PUT', '/api/run-profiles/Upper', { modelConfigurationId: 'm' })).status, 400);
  const saved = await call('PUT', '/api/run-profiles/coder-default-copy', {
    id: 'coder-default-copy',
    label: 'Copy',
    modelConfigurationId: 'local/gemma-3-27b-q5',
    rezMode: 'PTC mode',
  });
  assert.equal(saved.status, 200);
  const runs = (await call('GET', '/api/run-profiles')).json.profiles;
  assert.deepEqual(runs.find((/** @type {any} */ p) => p.id === 'coder-default-copy').rezMode, 'PTC mode');
  assert.equal(runs.find((/** @type {any} */ p) => p.id === 'coder-default').label, 'Local coder');

  assert.equal((await call('PUT', '/api/model-sampling-profiles/precise', { label: 'x', settings: {} })).status, 409);
  assert.equal((await call('PUT', '/api/model-sampling-profiles/mine', { label: 'Mine', settings: [] })).status, 400);
  assert.equal((await call('PUT', '/api/run-profiles/coder-default/lifecycle', { action: 'restore' })).status, 409);
  assert.equal((await call('PUT', '/api/run-profiles/legacy-ptc/lifecycle', { action: 'restore' })).status, 200);
  const restored = (await call('GET', '/api/run-profiles')).json.profiles.find((/** @type {any} */ p) => p.id === 'legacy-ptc');
  assert.deepEqual([restored.archived, restored.enabled], [false, false]);

  assert.equal((await call('PUT', '/api/run-profile-assignments', { slot: 'chat:main', runProfileId: 'coder-default-copy' })).status, 200);
  assert.equal((await call('PUT', '/api/run-profile-assignments', { slot: 'local-coder:large', runProfileId: null })).status, 200);
  assert.deepEqual((await call('GET', '/api/run-profile-assignments')).json.assignments.map((/** @type {any} */ a) => a.slot).sort(), [
    'chat:main',
    'local-coder:default',
  ]);

  const bundle = (await call('GET', '/api/configuration-bundle')).json;
  const fresh = {
    ...bundle,
    runProfiles: [
      ...bundle.runProfiles,
      { id: 'imported-one', label: 'Imported', modelConfigurationId: 'local/gemma-3-27b-q5', rezMode: 'Minimal mode' },
    ],
  };
  const preview = await call('POST', '/api/configuration-bundle/import', {
    bundle: fresh,
    apply: false,
    replaceConflicts: false,
    endpointMappings: {},
    artifactPathMappings: {},
  });
  assert.equal(preview.json.dryRun, true);
  assert.ok(preview.json.conflicts.some((/** @type {any} */ c) => c.id === 'coder-default'));
  assert.ok(
    !(await call('GET', '/api/run-profiles')).json.profiles.some((/** @type {any} */ p) => p.id === 'imported-one'),
    'a dry run changes nothing',
  );
  assert.equal(
    (await call('POST', '/api/configuration-bundle/import', { bundle: fresh, apply: true, replaceConflicts: false })).status,
    409,
  );
  const applied = await call('POST', '/api/configuration-bundle/import', {
    bundle: fresh,
    apply: true,
    replaceConflicts: true,
    endpointMappings: { 'http://127.0.0.1:8085/v1': 'http://10.0.0.2:8085/v1' },
  });
  assert.equal(applied.json.dryRun, false);
  assert.ok((await call('GET', '/api/run-profiles')).json.profiles.some((/** @type {any} */ p) => p.id === 'imported-one'));
  const identities = (await call('GET', '/api/configuration-bundle')).json.modelIdentities;
  assert.equal(identities.find((/** @type {any} */ m) => m.id === 'local/gemma-3-27b-q5').endpoint, 'http://10.0.0.2:8085/v1');
  assert.equal((await call('POST', '/api/configuration-bundle/import', { bundle: { format: 'other' }, apply: false })).status, 400);
});

test('system: mesh node secrets are write-only and journalled as digests; preferences and nodes change', async () => {
  const journal = join(scratch, 'system-journal.jsonl');
  const call = uiServerClient(await start({ CORVANE_STANDIN_JOURNAL: journal }), { jsonAlways: true });
  const before = (await call('GET', '/api/worker-mesh/nodes')).json.nodes;
  assert.equal(before.find((/** @type {any} */ n) => n.id === 'gpu-tower').passwordConfigured, true);
  const save = await call('POST', '/api/worker-mesh/nodes', {
    id: 'lan/new',
    host: '10.0.0.9',
    runnerName: 'lan/new',
    password: 'hunter2',
    controllerAuthToken: 'tok-123',
    capabilityHints: {},
  });
  assert.equal(save.status, 200);
  assert.deepEqual(
    [save.json.node.passwordConfigured, save.json.node.controllerAuthTokenConfigured, 'password' in save.json.node],
    [true, true, false],
  );
  // A later save without the secret keeps it configured.
  const again = await call('POST', '/api/worker-mesh/nodes', { id: 'lan/new', host: '10.0.0.10', capabilityHints: {} });
  assert.equal(again.json.node.passwordConfigured, true);
  assert.equal((await call('POST', '/api/worker-mesh/nodes', { id: 'x', host: 'h', capabilityHints: [] })).status, 400);
  const guide = await call('GET', '/api/worker-mesh/nodes/lan%2Fnew/start-guide');
  assert.equal(guide.json.guide.nodeId, 'lan/new');
  assert.equal((await call('DELETE', '/api/worker-mesh/nodes/lan%2Fnew')).status, 200);
  assert.equal((await call('DELETE', '/api/worker-mesh/nodes/lan%2Fnew')).status, 404);

  assert.equal((await call('PUT', '/api/diagnostics-preferences', { crashDiagnosticsEnabled: 'yes' })).status, 400);
  await call('PUT', '/api/diagnostics-preferences', { crashDiagnosticsEnabled: true });
  assert.equal((await call('GET', '/api/diagnostics-preferences')).json.crashDiagnosticsEnabled, true);
  assert.equal((await call('GET', '/api/admin/history/rez-2026-12-15-a41f')).json.turns.length, 4);
  assert.ok((await call('GET', '/api/model-trends')).json.trends.every((/** @type {any} */ t) => Array.isArray(t.history)));

  const text = readFileSync(journal, 'utf8');
  assert.ok(!text.includes('hunter2') && !text.includes('tok-123'), 'no secret in clear');
  const digest = (/** @type {string} */ value) => 'sha256:' + createHash('sha256').update(value, 'utf8').digest('hex');
  const posted = text
    .split('\n')
    .filter(Boolean)
    .map((/** @type {string} */ line) => JSON.parse(line))
    .find((entry) => entry.method === 'POST' && entry.body?.id === 'lan/new');
  assert.deepEqual([posted.body.password, posted.body.controllerAuthToken], [digest('hunter2'), digest('tok-123')]);
});
