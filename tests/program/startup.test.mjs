import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, readFileSync, existsSync, readdirSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, dirname } from 'node:path';
import { withSession, waitFor, sleep, program, childrenOf, slowProviderStop } from './lib/harness.mjs';
import { corvanesOf, readyThroughTheBridge } from './lib/instances.mjs';
import { journalEntries } from './lib/journal.mjs';

const tree = dirname(program);

// Processes of the session `s` running a script of this installation tree (tests run side
// by side, each with its own services).
function treeProcesses(s) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (cmdline.includes(join(tree, 'dist-bundle')) &&
          readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${s.home}`)) {
        found.push(Number(entry));
      }
    } catch {}
  }
  return found;
}

// Exists and is not a zombie.
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !['Z', 'X'].includes(stat[stat.lastIndexOf(')') + 2]);
  } catch { return false; }
}

function dataFolder(s) {
  return join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane');
}

test('a complete start reaches Ready and writes its timing log', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver([], { CORVANE_STANDIN_JOURNAL: join(s.root, 'journal.jsonl') });
    assert.deepEqual(await readyThroughTheBridge(driver), { ready: true, phase: 'Ready' });
    const config = await driver.invoke('get_api_config');
    assert.match(config.value.base, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.match(config.value.token, /^[0-9a-f]{64}$/);

    const logs = join(dataFolder(s), 'desktop-logs');
    const timing = await waitFor(() => existsSync(join(logs, 'startup-timing.log')) && readFileSync(join(logs, 'startup-timing.log'), 'utf8'));
    const lines = timing.trimEnd().split('\n');
    assert.equal(lines[0], 'ms since the backend thread started, ms the phase took by itself, phase');
    assert.deepEqual(lines.slice(1).map((line) => line.trim().split(/\s+/).slice(-1)[0] === 'others)'
      ? line.trim().split(/\s+/)[1] : line.trim().split(/\s+/)[2]), [
      'node-resolve', 'bundle-checks', 'required-files', 'node-and-sqlite', 'bundle-manifest-hashes', 'install-record',
      'data-root-and-config', 'database-choice', 'spawn-controller', 'spawn-ui-server', 'spawn-runner',
      'publish-endpoint', 'controller-ready', 'workflow-admission', 'backend-ready', 'pellwick-engine',
    ]);
    const shellLog = readFileSync(join(logs, 'shell.log'), 'utf8');
    assert.match(shellLog, / pid=\d+ shell started; services starting\n/);
    const endpoint = JSON.parse(readFileSync(join(s.env.XDG_DATA_HOME, 'Lumvale/corvane-endpoint.json'), 'utf8'));
    assert.equal(typeof endpoint.pid, 'number');
  });
});

test('drain-and-quit waits for running work, then exits 0 with the exit lines last', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const runs = JSON.stringify([
      { id: 'a', status: 'running', finishAfterMs: 5000 },
      { id: 'b', status: 'running', finishAfterMs: 5000 },
    ]);
    const corvane = s.launch(['--minimized'], { CORVANE_STANDIN_UI_SERVER_RUNS: runs });
    const logs = join(dataFolder(s), 'desktop-logs');
    await waitFor(() => existsSync(join(logs, 'startup-timing.log')), { timeout: 60000, what: 'a complete start' });
    const asked = Date.now();
    await s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)');
    const { code } = await s.exitOf(corvane, 40000);
    const took = Date.now() - asked;
    assert.equal(code, 0);
    assert.ok(took >= 3000 && took < 30000, `the drain took ${took} ms`);
    const lines = readFileSync(join(logs, 'shell.log'), 'utf8').trimEnd().split('\n');
    assert.match(lines.at(-2), / pid=\d+ ExitRequested code=Some\(0\)$/);
    assert.match(lines.at(-1), / pid=\d+ Exit$/);
    await waitFor(() => treeProcesses(s).length === 0, { what: 'the services to end' });
    assert.equal(existsSync(join(s.env.XDG_DATA_HOME, 'Lumvale/corvane-endpoint.json')), false);
  });
});

test('cancel-and-quit, answered Yes, cancels the running run before the first poll and exits 0', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const runs = JSON.stringify([{ id: 'run-1', status: 'running', finishAfterMs: 60000 }]);
    const corvane = s.launch(['--minimized'], { CORVANE_STANDIN_UI_SERVER_RUNS: runs, CORVANE_STANDIN_JOURNAL: journal });
    await waitFor(() => existsSync(join(dataFolder(s), 'desktop-logs/startup-timing.log')), { timeout: 60000, what: 'a complete start' });
    await s.clickTrayItem('Cancel Runs & Paused Reviews, then Quit\u2026');
    await s.answerDialog('Cancel workflow work and quit?', 'alt+y');
    const { code } = await s.exitOf(corvane, 40000);
    assert.equal(code, 0);
    const requests = journalEntries(journal, { event: 'request' }).filter((entry) => !entry.preflight);
    const announce = requests.findIndex((r) => r.method === 'POST' && r.path === '/api/workflow-admission' &&
      r.body && r.body.state === 'draining');
    const cancelled = requests.findIndex((r) => r.method === 'POST' && r.path === '/api/workflow-runs/run-1/cancel');
    const firstPoll = requests.findIndex((r, i) => i > announce && r.method === 'GET' && r.path === '/api/workflow-admission');
    assert.ok(announce >= 0, 'the cancel was announced');
    assert.match(requests[announce].body.reason, /cancel-and-quit/);
    assert.ok(cancelled > announce && cancelled < firstPoll, `cancel ${cancelled} before the first poll ${firstPoll}`);
  });
});

test('SIGTERM (the session ending) is an exit request with code 0', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const corvane = s.launch(['--minimized']);
    const logs = join(dataFolder(s), 'desktop-logs');
    await waitFor(() => existsSync(join(logs, 'startup-timing.log')), { timeout: 60000, what: 'a complete start' });
    corvane.kill('SIGTERM');
    const { code } = await s.exitOf(corvane, 40000);
    assert.equal(code, 0);
    const lines = readFileSync(join(logs, 'shell.log'), 'utf8').trimEnd().split('\n');
    assert.match(lines.at(-2), /ExitRequested code=Some\(0\)$/);
    assert.match(lines.at(-1), / Exit$/);
    await waitFor(() => treeProcesses(s).length === 0, { what: 'the services to end' });
  });
});

test('kill -9 of the shell leaves no process of its tree, grandchildren included', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    // Two services each start a process of their own in their group, holding their pipes.
    const corvane = s.launch(['--minimized'], {
      CORVANE_STANDIN_JOURNAL: journal,
      CORVANE_STANDIN_CONTROLLER_SPAWN_GRANDCHILD: '1',
      CORVANE_STANDIN_RUNNER_SPAWN_GRANDCHILD: '1',
    });
    await waitFor(() => existsSync(join(dataFolder(s), 'desktop-logs/startup-timing.log')), { timeout: 60000, what: 'a complete start' });
    const grandchildren = journalEntries(journal, { event: 'grandchild' }).map((entry) => entry.grandchildPid);
    assert.equal(grandchildren.length, 2);
    const before = treeProcesses(s);
    assert.ok(before.length >= 5, `services and grandchildren: ${before}`);
    for (const pid of grandchildren) assert.ok(before.includes(pid), `grandchild ${pid} runs`);
    // Everything the shell itself started (services and its sentinel) is gone afterwards too.
    const direct = childrenOf(corvane.pid);
    corvane.kill('SIGKILL');
    await s.exitOf(corvane);
    await waitFor(() => treeProcesses(s).length === 0, { timeout: 10000, what: 'every service and grandchild to end' });
    await waitFor(() => direct.every((pid) => !running(pid)), { timeout: 10000, what: `the shell's children ${direct} to end` });
  });
});

// Opening a file works in a full folder too: only what is written, and synced, shows that
// nothing can be kept there.
test('a data folder that takes no writes, read-only or full, ends the start with the data-location dialog, before any service', { timeout: 180000 }, async (t) => {
  await withSession(async (s) => {
    const folder = dataFolder(s);
    mkdirSync(folder, { recursive: true });
    const root = process.getuid() === 0;
    const endsTheStart = async (kind) => {
      const corvane = s.launch(['--minimized']);
      await s.answerDialog('Corvane data location unavailable');
      const { code } = await s.exitOf(corvane, 30000);
      assert.equal(code, 1, kind);
      assert.deepEqual(treeProcesses(s), [], 'no service was started');
      assert.equal(existsSync(join(s.env.XDG_DATA_HOME, 'Lumvale/corvane-endpoint.json')), false, 'no endpoint record');
    };
    // A small tmpfs over the data folder; false when this root may not mount one.
    const mountSmall = (options) => {
      try {
        execFileSync('mount', ['-t', 'tmpfs', '-o', `${options},size=64k`, 'corvane-test', folder], { stdio: 'ignore' });
        return true;
      } catch {
        return false;
      }
    };

    // Root writes through permission bits: only a read-only mount stops it.
    await t.test('read-only', async (st) => {
      if (root && !mountSmall('ro')) return st.skip('running as root without the right to mount a folder');
      if (!root) chmodSync(folder, 0o500);
      try {
        await endsTheStart('read-only');
      } finally {
        if (root) execFileSync('umount', [folder]);
        else chmodSync(folder, 0o700);
      }
    });

    await t.test('full', { skip: !root && 'a full folder is a small tmpfs mount, which only root can make' }, async (st) => {
      if (!mountSmall('rw')) return st.skip('running as root without the right to mount a folder');
      try {
        // dd ends with "No space left on device" once the folder is full to its last page.
        assert.throws(() => execFileSync('dd', ['if=/dev/zero', `of=${join(folder, 'filler')}`, 'bs=4096'], { stdio: 'pipe' }),
          /No space left on device/);
        await endsTheStart('full');
      } finally {
        execFileSync('umount', [folder]);
      }
    });
  });
});

// A registry naming `database` as the active one, and that database with schema 78.
function writeRegistry(registryPath, database) {
  const script = `
    const Database = require(${JSON.stringify(join(tree, 'dist-bundle/node_modules/better-sqlite3'))});
    const db = new Database(${JSON.stringify(database)});
    db.exec('CREATE TABLE schema_migrations (version INTEGER); INSERT INTO schema_migrations VALUES (78);');
    db.close();
    const registry = new Database(${JSON.stringify(registryPath)});
    registry.exec("CREATE TABLE databases (id INTEGER PRIMARY KEY, path TEXT); " +
      "CREATE TABLE active_database (singleton INTEGER, database_id INTEGER, last_known_good_id INTEGER);");
    registry.prepare('INSERT INTO databases VALUES (1, ?)').run(${JSON.stringify(database)});
    registry.exec('INSERT INTO active_database VALUES (1, 1, 1)');
    registry.close();`;
  execFileSync(join(tree, 'dist-bundle/runtime/node'), ['-e', script]);
}

test('switch_database replies null; a new instance starts on the database the registry names', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const driver = await s.webdriver([], { CORVANE_STANDIN_JOURNAL: journal, ...slowProviderStop(s) });
    await readyThroughTheBridge(driver);
    const [first] = corvanesOf(s);
    assert.ok(first);
    mkdirSync(join(s.env.XDG_DATA_HOME, 'Lumvale'), { recursive: true });
    const chosen = join(s.root, 'chosen.db');
    writeRegistry(join(s.env.XDG_DATA_HOME, 'Lumvale/bootstrap.db'), chosen);

    assert.deepEqual(await driver.invoke('switch_database'), { ok: true, value: null });
    const second = await waitFor(() => corvanesOf(s).find((pid) => pid !== first), { timeout: 60000, what: 'the new instance' });
    try {
      await waitFor(() => !corvanesOf(s).includes(first), { timeout: 60000, what: 'the old instance to end' });
      const environ = readFileSync(`/proc/${second}/environ`, 'utf8');
      // Started with the old instance's pid to wait for (its initial environment).
      assert.ok(environ.split('\0').includes(`CORVANE_RELAUNCH_WAIT_PID=${first}`));
      // The controller the new instance started was given the registry's database.
      await waitFor(() => existsSync(journal) && readFileSync(journal, 'utf8').includes(chosen), {
        timeout: 60000, what: 'a service started on the chosen database',
      });
    } finally {
      try { process.kill(second, 'SIGTERM'); } catch {}
      await waitFor(() => !corvanesOf(s).includes(second), { timeout: 40000, what: 'the new instance to end' }).catch(() => {});
    }
  });
});
