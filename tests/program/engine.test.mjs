import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, statSync, readdirSync, readlinkSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { connect } from 'node:net';
import { join, dirname, basename } from 'node:path';
import { withSession, waitFor, program, freePort, slowProviderStop } from './lib/harness.mjs';
import { corvanesOf, readyThroughTheBridge } from './lib/instances.mjs';
import { journalEntries } from './lib/journal.mjs';

const tree = dirname(program);
const recordOf = (s) => join(s.env.XDG_DATA_HOME, 'Lumvale/pellwick-endpoint.json');
const logsOf = (s) => join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs');
const portBusyLine = (port) => `[corvane] port ${port} is already in use by another program; the Pellwick engine was ` +
  'not started (close the other engine and use Retry connection)';

function engineEntries(journal, event) {
  return journalEntries(journal, { service: 'pellwick-engine', event });
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port }, () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

// Engine processes of this tree started for this session.
function enginesOf(s) {
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map(Number).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(join(tree, 'dist-bundle/pellwick')) &&
        readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${s.home}`);
    } catch { return false; }
  });
}

function healthy(port) {
  return { available: true, compatible: true, version: '0.0.0-standin', protocol: 1, reason: null,
    host_url: `ws://127.0.0.1:${port}/pellwick/v1/host`, foreign_engine: false };
}

// shell.db with a saved engine port, as the settings screen leaves it.
function savePort(s, port) {
  const folder = join(s.env.XDG_CONFIG_HOME, 'corvane');
  mkdirSync(folder, { recursive: true });
  execFileSync(join(tree, 'dist-bundle/runtime/node'), ['-e', `
    const Database = require(${JSON.stringify(join(tree, 'dist-bundle/node_modules/better-sqlite3'))});
    const db = new Database(${JSON.stringify(join(folder, 'shell.db'))});
    db.exec("CREATE TABLE IF NOT EXISTS app_ports (role TEXT PRIMARY KEY, port INTEGER NOT NULL CHECK (port BETWEEN 1024 AND 65535), updated_at TEXT NOT NULL)");
    db.prepare("INSERT INTO app_ports VALUES ('pellwick-engine', ?, datetime('now'))").run(${port});
    db.close();`]);
}

test('once Ready the engine runs on its port with its record; discovery finds it; a crashed engine restarts', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const port = Number(s.env.PELLWICK_ENGINE_PORT);
    const driver = await s.webdriver([], { CORVANE_STANDIN_JOURNAL: journal });
    await readyThroughTheBridge(driver);
    await waitFor(() => existsSync(recordOf(s)), { timeout: 30000, what: 'the engine record' });
    const record = JSON.parse(readFileSync(recordOf(s), 'utf8'));
    assert.equal(record.baseUrl, `http://127.0.0.1:${port}`);
    assert.equal(record.hostUrl, `ws://127.0.0.1:${port}/pellwick/v1/host`);
    assert.deepEqual(corvanesOf(s), [record.pid]);
    assert.equal(statSync(recordOf(s)).mode & 0o777, 0o600);
    const started = await waitFor(() => engineEntries(journal, 'start')[0], { what: 'the engine to start' });
    assert.equal(started.env.PELLWICK_PORT, String(port));
    assert.equal(started.env.CORVANE_PARENT_PID, String(record.pid));
    assert.equal(started.cwd, join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane'));
    await waitFor(() => listening(port), { what: 'the engine to listen' });

    assert.deepEqual(await driver.invoke('discover_pellwick_engine'), { ok: true, value: healthy(port) });
    assert.deepEqual(await driver.invoke('discover_wendrel_engine'), { ok: true, value: healthy(port) });
    assert.deepEqual(await driver.invoke('get_pellwick_port_settings'), {
      ok: true, value: { current: port, saved: null, default: 8767, envOverride: true, running: port },
    });

    // The page answers the engine's challenge through the shell's signer, over the real
    // socket, with the secret the engine reads from the desktop keyring itself.
    const channel = await driver.command('POST', '/execute/async', {
      script: `const [url, done] = arguments;
        const socket = new WebSocket(url);
        const seen = [];
        socket.onerror = () => done({ seen, error: 'socket error' });
        socket.onmessage = async (event) => {
          const message = JSON.parse(event.data);
          seen.push(message.type);
          const send = (type, payload) => socket.send(JSON.stringify({ type, requestId: type, payload }));
          if (message.type === 'challenge') {
            try {
              send('authenticate', { response: await window.__CORVANE_IPC__.invoke('sign_pellwick_host_challenge',
                { challenge: message.payload.challenge }) });
            } catch (error) { done({ seen, error: String(error.message) }); }
          } else if (message.type === 'authenticated') {
            send('register', { instanceId: 'program-test' });
          } else {
            socket.close();
            done({ seen });
          }
        };`,
      args: [healthy(port).host_url],
    });
    assert.deepEqual(channel, { seen: ['challenge', 'authenticated', 'registered'] });
    assert.equal(engineEntries(journal, 'authenticate')[0].accepted, true);

    // A crash: nothing restarts the engine until the front end asks.
    process.kill(started.pid, 'SIGKILL');
    await waitFor(async () => !(await listening(port)), { what: 'the port to fall silent' });
    const gone = await driver.invoke('discover_pellwick_engine');
    assert.equal(gone.value.available, false);
    assert.equal(gone.value.reason, `Pellwick engine is not responding on localhost:${port}`);
    assert.deepEqual(await driver.invoke('restart_wendrel_engine'), { ok: true, value: healthy(port) });
    const starts = engineEntries(journal, 'start');
    assert.equal(starts.length, 2);
    assert.notEqual(starts[1].pid, started.pid);
    assert.match(readFileSync(join(logsOf(s), 'wendrel-engine.log'), 'utf8'), /\[exited: code None\]\n/);
  });
});

test('a held port: the start-up line and discovery name that port, the holder gets no secret, and restart takes the port once free', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const port = await freePort();
    savePort(s, port);
    // Another program on the port: it records everything it is sent and serves nothing.
    const received = [];
    const holder = createHttpServer((request, response) => {
      received.push({ method: request.method, url: request.url, headers: request.headers });
      response.writeHead(404).end();
    });
    holder.on('upgrade', (request, socket) => {
      received.push({ method: request.method, url: request.url, headers: request.headers, upgrade: true });
      socket.destroy();
    });
    await new Promise((resolve) => holder.listen(port, '127.0.0.1', resolve));
    let held = true;
    try {
      // No variable: the saved port is the one launched on.
      const driver = await s.webdriver([], { PELLWICK_ENGINE_PORT: '' });
      await readyThroughTheBridge(driver);
      await waitFor(() => s.logText().includes(portBusyLine(port)), { timeout: 30000, what: 'the port-busy line' });
      // Without a record, discovery asks the port the launch found busy, not 8767.
      assert.deepEqual(await driver.invoke('discover_pellwick_engine'), {
        ok: true,
        value: { available: false, compatible: false, version: null, protocol: null,
          reason: `Pellwick engine is not responding on localhost:${port}`,
          host_url: `ws://127.0.0.1:${port}/pellwick/v1/host`, foreign_engine: true },
      });
      assert.deepEqual(received.map((r) => [r.method, r.url]), [['GET', '/health']]);
      for (const { headers } of received) {
        for (const name of Object.keys(headers)) {
          assert.ok(['host', 'accept', 'connection', 'user-agent', 'content-length'].includes(name), `the holder was sent ${name}`);
        }
      }
      assert.deepEqual(await driver.invoke('get_pellwick_port_settings'), {
        ok: true, value: { current: port, saved: port, default: 8767, envOverride: false, running: null },
      });
      const name = basename(readlinkSync('/proc/self/exe'));
      assert.deepEqual(await driver.invoke('set_pellwick_engine_port', { port }), {
        ok: false,
        error: `Port ${port} (Corvane's Pellwick engine) is already in use by another program (${name}). Close that ` +
          'program and start Corvane again, or choose a free port in Settings > Ports (or set PELLWICK_ENGINE_PORT).',
      });

      await new Promise((resolve) => holder.close(resolve));
      held = false;
      assert.deepEqual(await driver.invoke('restart_pellwick_engine'), { ok: true, value: healthy(port) });
      const next = await freePort();
      assert.deepEqual(await driver.invoke('set_pellwick_engine_port', { port: next }), {
        ok: true, value: { current: next, saved: next, default: 8767, envOverride: false, running: port },
      });
    } finally {
      if (held) holder.close();
    }
  });
});

test('kill -9 of the shell leaves no engine running', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const port = Number(s.env.PELLWICK_ENGINE_PORT);
    const corvane = s.launch(['--minimized']);
    await waitFor(() => existsSync(join(logsOf(s), 'startup-timing.log')), { timeout: 60000, what: 'a complete start' });
    await waitFor(() => listening(port), { what: 'the engine to listen' });
    assert.equal(enginesOf(s).length, 1);
    corvane.kill('SIGKILL');
    await s.exitOf(corvane);
    await waitFor(() => enginesOf(s).length === 0, { what: 'the engine to end' });
    await waitFor(async () => !(await listening(port)), { what: 'the engine port to fall silent' });
  });
});

test('the database-switch relaunch stops the engine and the new instance starts its own on the same port', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const port = Number(s.env.PELLWICK_ENGINE_PORT);
    const driver = await s.webdriver([], { CORVANE_STANDIN_JOURNAL: journal, ...slowProviderStop(s) });
    await readyThroughTheBridge(driver);
    await waitFor(() => engineEntries(journal, 'listening').length === 1, { timeout: 30000, what: 'the first engine' });
    const [first] = corvanesOf(s);
    assert.deepEqual(await driver.invoke('switch_database'), { ok: true, value: null });
    const second = await waitFor(() => corvanesOf(s).find((pid) => pid !== first), { timeout: 60000, what: 'the new instance' });
    try {
      await waitFor(() => engineEntries(journal, 'listening').length === 2, { timeout: 90000, what: 'the new engine' });
      const [old, fresh] = engineEntries(journal, 'start');
      assert.equal(old.env.CORVANE_PARENT_PID, String(first));
      assert.equal(fresh.env.CORVANE_PARENT_PID, String(second));
      assert.equal(engineEntries(journal, 'listening')[1].port, port);
      assert.ok(!s.logText().includes(portBusyLine(port)), 'the new engine found its port free');
      const record = JSON.parse(readFileSync(recordOf(s), 'utf8'));
      assert.equal(record.pid, second);
    } finally {
      try { process.kill(second, 'SIGTERM'); } catch {}
      await waitFor(() => !corvanesOf(s).includes(second), { timeout: 40000, what: 'the new instance to end' }).catch(() => {});
    }
  });
});
