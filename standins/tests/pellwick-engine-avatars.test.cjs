'use strict';
// The engine stand-in's avatar routes, against the real process.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const engineScript = path.join(__dirname, '..', 'pellwick-engine', 'engine.cjs');
const PAGE = 'corvane-app://localhost';
const running = new Set();
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-engine-avatars-'));

after(async () => {
  for (const child of running) child.kill('SIGTERM');
  await Promise.all([...running].map((child) => (child.exitCode === null ? new Promise((resolve) => child.once('exit', resolve)) : null)));
  fs.rmSync(root, { recursive: true, force: true });
});

/** Starts an engine with the given knobs; resolves to its base URL once it listens. */
function startEngine(knobs = {}) {
  const child = spawn(process.execPath, [engineScript], {
    env: {
      PATH: process.env.PATH,
      NODE_PATH: process.env.NODE_PATH,
      HOME: root,
      PELLWICK_PORT: '0',
      CORVANE_PARENT_PID: String(process.pid),
      ...Object.fromEntries(Object.entries(knobs).map(([name, value]) => [`CORVANE_STANDIN_PELLWICK_ENGINE_${name}`, value])),
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  running.add(child);
  child.once('exit', () => running.delete(child));
  return new Promise((resolve, reject) => {
    let output = '';
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /listening (\d+)/.exec(output);
      if (found) resolve(`http://127.0.0.1:${found[1]}`);
    });
    child.once('exit', (code) => reject(new Error(`engine stand-in exited with ${code}`)));
  });
}

const jsonOf = async (response) => ({ status: response.status, body: await response.json() });

function gltfJson(bytes) {
  assert.equal(bytes.subarray(0, 4).toString('ascii'), 'glTF');
  assert.equal(bytes.readUInt32LE(8), bytes.length, 'the header gives the file length');
  const length = bytes.readUInt32LE(12);
  return JSON.parse(bytes.subarray(20, 20 + length).toString('utf8'));
}

test('the avatar setting is read and saved, and a body without a flag is refused', async () => {
  const base = await startEngine();
  const settings = `${base}/v1/avatar-settings`;
  assert.deepEqual(await jsonOf(await fetch(settings)), { status: 200, body: { enabled: true } });
  const put = (body) => fetch(settings, { method: 'PUT', headers: { 'content-type': 'application/json' }, body });
  assert.deepEqual(await jsonOf(await put('{"enabled":false}')), { status: 200, body: { enabled: false } });
  assert.deepEqual(await jsonOf(await fetch(settings)), { status: 200, body: { enabled: false } });
  for (const bad of ['{"enabled":"yes"}', '{}', 'not json', 'null']) {
    assert.deepEqual(await jsonOf(await put(bad)), { status: 400, body: { detail: 'enabled must be true or false' } }, bad);
  }
  assert.deepEqual((await jsonOf(await fetch(settings))).body, { enabled: false });
});

test('the models are listed and served as VRM files; an unknown name is 404', async () => {
  const base = await startEngine();
  const { body } = await jsonOf(await fetch(`${base}/v1/avatar/vrm`));
  assert.deepEqual(
    body.models.map((model) => model.filename),
    ['pellwick.vrm', 'pellwick-mint.vrm'],
  );
  assert.ok(body.models.every((model) => typeof model.name === 'string' && model.name !== ''));

  const response = await fetch(`${base}/v1/avatar/vrm/pellwick-mint.vrm`);
  assert.equal(response.status, 200);
  assert.equal(response.headers.get('content-type'), 'model/gltf-binary');
  const json = gltfJson(Buffer.from(await response.arrayBuffer()));
  assert.deepEqual(json.extensionsUsed, ['VRMC_vrm']);
  assert.equal(json.extensions.VRMC_vrm.specVersion, '1.0');
  assert.equal(json.extensions.VRMC_vrm.meta.name, 'Pellwick (mint)');
  for (const bone of ['hips', 'spine', 'head', 'leftUpperArm', 'rightUpperArm', 'leftUpperLeg', 'rightFoot']) {
    assert.equal(typeof json.extensions.VRMC_vrm.humanoid.humanBones[bone].node, 'number', bone);
  }

  for (const name of ['missing.vrm', '..%2Fpellwick.vrm', '%E0%A4%A']) {
    const refused = await fetch(`${base}/v1/avatar/vrm/${name}`);
    assert.equal(refused.status, 404, name);
    assert.match((await refused.json()).detail, /^no avatar model named /);
  }
});

test('the page may read the routes across origins; other origins get no permission', async () => {
  const base = await startEngine();
  const preflight = (origin) =>
    fetch(`${base}/v1/avatar-settings`, {
      method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'PUT', 'access-control-request-headers': 'content-type' },
    });
  const allowed = await preflight(PAGE);
  assert.equal(allowed.status, 204);
  assert.equal(allowed.headers.get('access-control-allow-origin'), PAGE);
  assert.match(allowed.headers.get('access-control-allow-methods'), /PUT/);
  assert.equal((await preflight('http://elsewhere.test')).status, 403);

  for (const route of ['/v1/avatar-settings', '/v1/avatar/vrm', '/v1/avatar/vrm/pellwick.vrm']) {
    const fromPage = await fetch(base + route, { headers: { origin: PAGE } });
    assert.equal(fromPage.headers.get('access-control-allow-origin'), PAGE, route);
    const fromElsewhere = await fetch(base + route, { headers: { origin: 'http://elsewhere.test' } });
    assert.equal(fromElsewhere.headers.get('access-control-allow-origin'), null, route);
  }
});

test('the knobs: a setting that starts off, no models, files without VRM data, a save that fails', async () => {
  const off = await startEngine({ AVATAR_ENABLED: '0' });
  assert.deepEqual((await jsonOf(await fetch(`${off}/v1/avatar-settings`))).body, { enabled: false });

  const none = await startEngine({ AVATAR_MODE: 'no-models' });
  assert.deepEqual((await jsonOf(await fetch(`${none}/v1/avatar/vrm`))).body, { models: [] });

  const plain = await startEngine({ AVATAR_MODE: 'not-vrm' });
  const json = gltfJson(Buffer.from(await (await fetch(`${plain}/v1/avatar/vrm/pellwick.vrm`)).arrayBuffer()));
  assert.equal(json.extensionsUsed, undefined);
  assert.equal(json.extensions, undefined);

  const readOnly = await startEngine({ AVATAR_MODE: 'save-fails' });
  const saved = await fetch(`${readOnly}/v1/avatar-settings`, { method: 'PUT', body: '{"enabled":false}' });
  assert.deepEqual(await jsonOf(saved), { status: 503, body: { detail: 'avatar settings are read-only in this engine' } });
  assert.deepEqual((await jsonOf(await fetch(`${readOnly}/v1/avatar-settings`))).body, { enabled: true });
});
