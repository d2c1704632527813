// The services' ports and lives as the user and a stranger on the machine see them: no token
// for a port the shell's own service does not hold, no "Ready" over a dead service, and a quit
// that a dead or stopped service cannot hold up for long.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:net';
import { basename, join } from 'node:path';
import { withSession, waitFor, freePort } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { corvanesOf } from './lib/instances.mjs';
import { journalEntries } from './lib/journal.mjs';

// The pid of the session's service running `script` (controller.cjs, ui-server.cjs…).
function servicePid(s, script) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (argv[1]?.endsWith(`/${script}`) &&
          readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${s.home}`)) return Number(entry);
    } catch {}
  }
  return null;
}

// A listener of our own on `port` (waiting while another process still holds it): it keeps
// every byte it is sent.
async function listenRecording(port) {
  let received = '';
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('data', (chunk) => { received += chunk.toString('latin1'); });
    socket.on('close', () => sockets.delete(socket));
  });
  await waitFor(() => new Promise((resolve) => {
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => resolve(true));
  }), { what: `port ${port} to be free` });
  return {
    received: () => received,
    close: async () => {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The page's own fetch of an /api path: its status, the error it failed with, or "no answer"
// after 5 s (a listener that never replies holds it that long).
const pageFetch = (driver, path) => driver.command('POST', '/execute/async', {
  script: `const done = arguments[arguments.length - 1];
    setTimeout(() => done({ error: 'no answer' }), 5000);
    fetch(arguments[0]).then((r) => done({ status: r.status }), (e) => done({ error: String(e) }));`,
  args: [path],
});

const completeStart = (s) => join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs/startup-timing.log');
const gateText = (driver) => driver.execute(
  "const gate = document.querySelector('.backend-gate[role=alert]'); return gate && gate.textContent;");

test('a service killed after Ready closes the gate with its name and exit, the page sends nothing to its port, and the quit skips the dead UI server', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const { driver } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal } });
    const config = await driver.invoke('get_api_config');
    const { token } = config.value;
    const uiPort = Number(new URL(config.value.base).port);
    // While the services run, the banners poll with the token: their silence below means something.
    await waitFor(() => journalEntries(journal, { service: 'ui-server', event: 'request' })
      .filter((r) => r.path === '/api/gpu-queue/alerts' && !r.preflight && r.token === 'ok').length >= 2,
    { what: 'the banners to poll' });
    for (const [script, name] of [['controller.cjs', 'Corvane controller'], ['ui-server.cjs', 'Corvane workflow service']]) {
      const pid = servicePid(s, script);
      assert.ok(pid, `${script} runs`);
      process.kill(pid, 'SIGKILL');
      const text = `The ${name} stopped unexpectedly (exit code 137). Restart Corvane to continue.`;
      assert.equal(await waitFor(async () => (await gateText(driver)) === text && text, { what: `the gate to show "${text}"` }), text);
      const status = await driver.invoke('backend_status');
      assert.deepEqual(status.value, { ready: false, phase: 'Services stopped', error: text });
    }

    // Whoever binds the dead UI server's port hears nothing from the page: not from its
    // pollers, not from a fetch of its own, not after a reload, for 15 s.
    const stranger = await listenRecording(uiPort);
    try {
      const bound = Date.now();
      const fetched = [await pageFetch(driver, '/api/gpu-queue/alerts')];
      await new Promise((resolve) => setTimeout(resolve, 7500));
      await driver.command('POST', '/refresh', {});
      const stopped = 'The Corvane workflow service stopped unexpectedly (exit code 137). Restart Corvane to continue.';
      await waitFor(async () => (await gateText(driver)) === stopped, { timeout: 30000, what: 'the reloaded page\'s gate' });
      fetched.push(await pageFetch(driver, '/api/runs'));
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, bound + 15000 - Date.now())));
      const received = stranger.received();
      assert.equal(received.includes(token), false, 'the token reached the stranger');
      assert.doesNotMatch(received, /x-corvane-token|corvane-app:/i, 'a request of the page reached the stranger');
      // The page's own requests fail at once, with the reason, instead of going out.
      const refused = { error: 'TypeError: the local services are not ready' };
      assert.deepEqual(fetched, [refused, refused]);
    } finally {
      await stranger.close();
    }
    // A drain of the dead UI server would poll until its 30 s deadline.
    await s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)');
    await waitFor(() => corvanesOf(s).length === 0, { timeout: 25000, what: 'the quit to end the program' });
  });
});

test('a start clears a dead writer\'s leftover and sets a damaged shell.db aside; quitting with the UI server stopped costs the drain deadline once', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    // Left by a writer killed mid-write, and a shell.db a failing disk left unreadable.
    const family = join(s.env.XDG_DATA_HOME, 'Lumvale');
    mkdirSync(family, { recursive: true });
    const leftover = join(family, `corvane-endpoint.tmp-${spawnSync('true').pid}`);
    writeFileSync(leftover, '{"token":"half a rec');
    const settings = join(s.env.XDG_CONFIG_HOME, 'corvane');
    mkdirSync(settings, { recursive: true });
    writeFileSync(join(settings, 'shell.db'), 'not a database at all');

    const corvane = s.launch(['--minimized']);
    await waitFor(() => existsSync(completeStart(s)), { timeout: 60000, what: 'a complete start' });
    assert.equal(existsSync(leftover), false, 'the endpoint record\'s write removed the dead writer\'s leftover');
    const aside = readdirSync(settings).filter((name) => /^shell\.db\.corrupt-\d{8}T\d{6}Z$/.test(name));
    assert.equal(aside.length, 1, `set aside: ${readdirSync(settings)}`);
    assert.match(s.logText(), /\[corvane\] shell\.db was damaged; set it aside as .+ and started a new one/);

    const ui = servicePid(s, 'ui-server.cjs');
    assert.ok(ui);
    process.kill(ui, 'SIGSTOP');
    await s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)');
    // The drain's own bound is about 34 s (announce, 30 s of polls, one late poll); with the
    // provider-services stop waited out as well it took over 65 s.
    const { code } = await s.exitOf(corvane, 55000);
    assert.equal(code, 0);
  });
});

test('a stranger on the UI port gets no token, and start-up fails naming it', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const port = await freePort();
    const stranger = await listenRecording(port);
    try {
      const corvane = s.launch(['--minimized'], { LUMVALE_CAPTURE_MODE: '1', LUMVALE_CAPTURE_UI_PORT: String(port) });
      await s.answerDialog('Corvane workflow service is not ready');
      const { code } = await s.exitOf(corvane, 30000);
      assert.equal(code, 1);
      const holder = `${basename(readlinkSync('/proc/self/exe'))} (pid ${process.pid})`;
      assert.match(s.logText(), new RegExp(`\\[corvane\\] Port ${port} of the Corvane workflow service is held by ${holder.replace(/[()]/g, '\\$&')}\\. `));
      assert.doesNotMatch(stranger.received(), /x-corvane-token/i, 'no request with the token reached the stranger');
      const endpoint = join(s.env.XDG_DATA_HOME, 'Lumvale/corvane-endpoint.json');
      assert.equal(existsSync(endpoint), false, 'the record with the token is gone after the failed start');
    } finally {
      await stranger.close();
    }
  });
});
