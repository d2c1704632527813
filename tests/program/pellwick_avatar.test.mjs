// The Pellwick avatar's peer as the real window sees it: the engine stand-in's avatar routes
// read across origins under the page's content-security policy, the model file arriving
// whole, and the setting saved through a preflighted PUT. Whether the window has WebGL is
// reported, since the 3D avatar shows "WebGL not available" without it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withSession, waitFor } from './lib/harness.mjs';

const FROM_THE_PAGE = `
const [base] = arguments;
const done = arguments[arguments.length - 1];
(async () => {
  const list = await fetch(base + '/v1/avatar/vrm', { cache: 'no-store' }).then((r) => r.json());
  const file = await fetch(base + '/v1/avatar/vrm/' + encodeURIComponent(list.models[0].filename), { cache: 'no-store' });
  const bytes = new Uint8Array(await file.arrayBuffer());
  const view = new DataView(bytes.buffer);
  const saved = await fetch(base + '/v1/avatar-settings', {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ enabled: false }),
  }).then((r) => r.json());
  const canvas = document.createElement('canvas');
  const webgl = canvas.getContext('webgl2') ? 'webgl2' : canvas.getContext('webgl') ? 'webgl' : 'none';
  done({
    ok: true,
    origin: location.origin,
    models: list.models,
    status: file.status,
    magic: String.fromCharCode(...bytes.slice(0, 4)),
    declaredLength: bytes.length >= 12 ? view.getUint32(8, true) : -1,
    length: bytes.length,
    saved,
    webgl,
  });
})().catch((error) => done({ ok: false, error: String(error && error.message || error) }));
`;

test('the page reads the avatar models and files from the engine and saves its avatar setting', { timeout: 180000 }, async (t) => {
  await withSession(async (s) => {
    const engine = `http://127.0.0.1:${s.env.PELLWICK_ENGINE_PORT}`;
    const driver = await s.webdriver();
    await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'));
    await waitFor(() => fetch(`${engine}/health`).then((r) => r.ok, () => false), { timeout: 60000, what: 'the engine stand-in' });

    const seen = await driver.command('POST', '/execute/async', { script: FROM_THE_PAGE, args: [engine] });
    assert.equal(seen.ok, true, seen.error);
    assert.equal(seen.origin, 'corvane-app://localhost');
    assert.deepEqual(seen.models.map((model) => model.filename), ['pellwick.vrm', 'pellwick-mint.vrm']);
    assert.equal(seen.status, 200);
    assert.equal(seen.magic, 'glTF');
    assert.equal(seen.length, seen.declaredLength, 'the whole model arrived');
    assert.deepEqual(seen.saved, { enabled: false });
    assert.deepEqual(await fetch(`${engine}/v1/avatar-settings`).then((r) => r.json()), { enabled: false });
    t.diagnostic(`WebGL in this window: ${seen.webgl}`);
  });
});
