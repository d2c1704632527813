'use strict';
// The engine stand-in's health route and host channel, run under the test's own session bus
// (dbus-run-session) with a keyring of its own.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');

const engineScript = path.join(__dirname, '..', 'pellwick-engine', 'engine.cjs');
const SERVICE = 'com.orvinta.lumvale';
const USER = 'wendrel-host-secret';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let root;
let keyring;
const running = new Set();

function isolatedEnv(extra = {}) {
  return {
    PATH: process.env.PATH,
    NODE_PATH: process.env.NODE_PATH,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'home/.local/share'),
    XDG_CONFIG_HOME: path.join(root, 'home/.config'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
    CORVANE_PARENT_PID: String(process.pid),
    ...extra,
  };
}

async function waitFor(probe, what, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function storeSecret(secret, service = SERVICE) {
  return new Promise((resolve, reject) => {
    const store = spawn('secret-tool', ['store', '--label=host secret', 'service', service, 'user', USER, 'target', `${USER}@${service}`], {
      env: isolatedEnv(),
      stdio: ['pipe', 'ignore', 'pipe'],
    });
    let error = '';
    store.stderr.on('data', (chunk) => {
      error += chunk;
    });
    store.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`secret-tool store: ${error}`))));
    store.stdin.end(secret);
  });
}

function sign(secret, challenge) {
  return crypto.createHmac('sha256', Buffer.from(secret, 'utf8')).update(Buffer.from(challenge, 'ascii')).digest('hex');
}

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-engine-standin-'));
  fs.mkdirSync(path.join(root, 'home'), { recursive: true });
  fs.mkdirSync(path.join(root, 'runtime'), { mode: 0o700 });
  keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: isolatedEnv(),
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin.end('test');
  // Ready once it owns the Secret Service name on this bus.
  await waitFor(
    () =>
      storeSecret('probe', 'corvane.test.ready').then(
        () => true,
        () => false,
      ),
    'the keyring',
  );
});

after(async () => {
  for (const child of running) child.kill('SIGKILL');
  await Promise.all([...running].map((child) => new Promise((resolve) => child.once('exit', resolve))));
  if (keyring && keyring.exitCode === null) {
    const ended = new Promise((resolve) => keyring.once('exit', resolve));
    keyring.kill('SIGTERM');
    await ended;
  }
  fs.rmSync(root, { recursive: true, force: true });
});

// Starts the stand-in on a free port; resolves once it listens.
async function startEngine(extra = {}) {
  const journal = path.join(root, `journal-${crypto.randomUUID()}.jsonl`);
  const child = spawn(process.execPath, [engineScript], {
    env: isolatedEnv({ PELLWICK_PORT: '0', CORVANE_STANDIN_JOURNAL: journal, ...extra }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  child.once('exit', () => running.delete(child));
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^listening (\d+)\n/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`the stand-in ended with ${code}: ${stderr}`)));
  });
  const entries = () => (fs.existsSync(journal) ? fs.readFileSync(journal, 'utf8').trim().split('\n').map(JSON.parse) : []);
  return { child, port, entries };
}

async function stopEngine(engine) {
  const ended = new Promise((resolve) => engine.child.once('exit', resolve));
  engine.child.kill('SIGTERM');
  await ended;
}

// A host connection that collects every message the engine sends.
async function connect(port) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/pellwick/v1/host`);
  const received = [];
  const waiting = [];
  socket.on('message', (data) => {
    received.push(JSON.parse(String(data)));
    for (const wake of waiting.splice(0)) wake();
  });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  const next = async (predicate) => {
    for (;;) {
      const found = received.find(predicate);
      if (found) return found;
      await new Promise((resolve) => waiting.push(resolve));
    }
  };
  const request = (type, requestId, payload) => {
    socket.send(JSON.stringify({ type, requestId, payload }));
    return next((message) => message.requestId === requestId);
  };
  return { socket, received, next, request };
}

test('a challenge signed with the stored secret is accepted, then the host is acknowledged', async () => {
  const secret = ' ' + crypto.randomBytes(32).toString('hex') + ' ';
  await storeSecret(secret);
  const engine = await startEngine();
  try {
    const host = await connect(engine.port);
    const challenge = await host.next((m) => m.type === 'challenge');
    assert.match(challenge.payload.challenge, /^[A-Za-z0-9_-]{43}$/);
    const response = sign(secret, challenge.payload.challenge);
    assert.deepEqual(await host.request('authenticate', 'host-1', { response }), {
      type: 'authenticated',
      requestId: 'host-1',
      payload: {},
    });
    assert.deepEqual(await host.request('register', 'host-2', { instanceId: 'corvane-1', manifest: { appId: 'corvane' } }), {
      type: 'registered',
      requestId: 'host-2',
      payload: { instanceId: 'corvane-1' },
    });
    assert.equal((await host.request('context.update', 'host-3', { values: { route: '/studio' }, revision: 5 })).type, 'ack');
    assert.equal((await host.request('foreground.update', 'host-4', { foreground: true })).type, 'ack');
    host.socket.close();

    const journal = engine.entries();
    const authenticated = journal.find((e) => e.event === 'authenticate');
    assert.equal(authenticated.accepted, true);
    assert.equal(authenticated.response, `sha256:${crypto.createHash('sha256').update(response).digest('hex')}`);
    assert.ok(!JSON.stringify(journal).includes(response), 'the response is journaled only as a digest');
    assert.ok(!JSON.stringify(journal).includes(secret.trim()), 'the secret never reaches the journal');
    assert.deepEqual(journal.find((e) => e.event === 'context.update').payload, { values: { route: '/studio' }, revision: 5 });
    assert.deepEqual(journal.find((e) => e.event === 'foreground.update').payload, { foreground: true });
  } finally {
    await stopEngine(engine);
  }
});

test('responses that do not match the stored secret are refused, and nothing is acknowledged before one does', async () => {
  const secret = crypto.randomBytes(32).toString('hex');
  await storeSecret(secret);
  const cases = [
    { name: 'a response signed with another secret', mode: undefined, key: 'another secret', reason: 'invalid challenge response' },
    {
      name: 'the right response to an engine checking another secret',
      mode: 'wrong-secret',
      key: secret,
      reason: 'invalid challenge response',
    },
    {
      name: 'a secret under another service',
      mode: undefined,
      key: secret,
      service: 'com.example.elsewhere',
      reason: 'unauthorized: no host secret in the keyring',
    },
  ];
  for (const c of cases) {
    const extra = {};
    if (c.mode) extra.CORVANE_STANDIN_PELLWICK_ENGINE_MODE = c.mode;
    if (c.service) extra.PELLWICK_KEYRING_SERVICE = c.service;
    const engine = await startEngine(extra);
    try {
      const host = await connect(engine.port);
      assert.deepEqual(
        await host.request('register', 'host-0', { instanceId: 'early' }),
        { type: 'error', requestId: 'host-0', payload: { message: 'unauthorized: authenticate first' } },
        c.name,
      );
      const challenge = await host.next((m) => m.type === 'challenge');
      const reply = await host.request('authenticate', 'host-1', { response: sign(c.key, challenge.payload.challenge) });
      assert.deepEqual(reply, { type: 'error', requestId: 'host-1', payload: { message: c.reason } }, c.name);
      host.socket.close();
      assert.equal(engine.entries().find((e) => e.event === 'authenticate').accepted, false, c.name);
    } finally {
      await stopEngine(engine);
    }
  }
});

test('no-challenge sends nothing first; the health route and scripted answers', async () => {
  const script = path.join(root, 'script.json');
  fs.writeFileSync(script, JSON.stringify({ 'GET /health': { json: { healthy: true, protocol: 2 }, times: 1 } }));
  const engine = await startEngine({
    CORVANE_STANDIN_PELLWICK_ENGINE_MODE: 'no-challenge',
    CORVANE_STANDIN_PELLWICK_ENGINE_SCRIPT: script,
    CORVANE_STANDIN_PELLWICK_ENGINE_VERSION: '9.9.9',
  });
  try {
    const host = await connect(engine.port);
    const reply = await host.request('authenticate', 'host-1', { response: 'x'.repeat(64) });
    assert.deepEqual(host.received, [{ type: 'error', requestId: 'host-1', payload: { message: 'no challenge was sent' } }]);
    assert.equal(reply.type, 'error');
    host.socket.close();
    const health = async () => (await fetch(`http://127.0.0.1:${engine.port}/health`)).json();
    assert.deepEqual(await health(), { healthy: true, protocol: 2 });
    assert.deepEqual(await health(), { healthy: true, version: '9.9.9', protocol: 1 });
  } finally {
    await stopEngine(engine);
  }
});
