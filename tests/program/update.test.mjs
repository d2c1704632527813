import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor, sleep } from './lib/harness.mjs';
import { corvanesOf, readyThroughTheBridge } from './lib/instances.mjs';
import { updateServer } from './lib/update-server.mjs';

// The pid a program was told to wait for, from its initial environment.
function waitsFor(pid) {
  try {
    const entry = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((e) => e.startsWith('CORVANE_RELAUNCH_WAIT_PID='));
    return entry && entry.slice('CORVANE_RELAUNCH_WAIT_PID='.length);
  } catch {
    return undefined;
  }
}

const readLines = (path) => (existsSync(path) ? readFileSync(path, 'utf8').trimEnd().split('\n').filter(Boolean) : []);

test('an update is checked, downloaded with progress on the page, installed, and the relaunched program waits for the old one', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const offer = await updateServer(s);
    const installerJournal = join(s.root, 'installer.jsonl');
    // A run that is still going makes the old instance's exit path take a while.
    const runs = JSON.stringify([{ id: 'run-1', status: 'running', finishAfterMs: 15000 }]);
    const driver = await s.webdriver([], {
      CORVANE_UPDATER_SETTINGS_FILE: offer.settings, CORVANE_INSTALLER_JOURNAL: installerJournal,
      CORVANE_STANDIN_UI_SERVER_RUNS: runs,
    });
    await readyThroughTheBridge(driver);
    const [old] = corvanesOf(s);
    assert.ok(old);

    const check = await driver.invoke('update_check', { channel: 'release' });
    assert.equal(check.ok, true, check.error);
    assert.equal(check.value.status, 'available');
    assert.equal(check.value.latestVersion, '99.0.0');
    assert.equal(check.value.installerAvailable, true);

    // Listening and installing in one script: the page may be gone soon after the reply.
    const install = await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const progress = [];
        window.__CORVANE_IPC__.listen('update-progress', (event) => progress.push(event.payload))
          .then(() => window.__CORVANE_IPC__.invoke('update_install', {}))
          .then((value) => done({ ok: true, value, progress }), (error) => done({ ok: false, error: String(error && error.message), progress }));`,
      args: [],
    });
    assert.equal(install.ok, true, install.error);
    assert.deepEqual(install.value, { kind: 'restarting', message: 'Installing the update. The app will close and open again.', path: null });
    assert.ok(install.progress.length >= 3, JSON.stringify(install.progress));
    assert.deepEqual(install.progress.at(-1), { downloaded: offer.size, total: offer.size });
    for (let i = 1; i < install.progress.length; i += 1) {
      assert.ok(install.progress[i].downloaded > install.progress[i - 1].downloaded);
    }

    // The installer ran silently, told which instance to wait for, and started the program
    // again; while the old instance's exit path drains the run, the new one only waits.
    const [ran] = await waitFor(() => {
      const entries = readLines(installerJournal).map((line) => JSON.parse(line));
      return entries.length && entries;
    }, { timeout: 30000, what: 'the installer' });
    assert.deepEqual(ran.args, ['--silent']);
    assert.equal(ran.env.CORVANE_RELAUNCH_WAIT_PID, String(old));
    const relaunched = await waitFor(() => corvanesOf(s).find((pid) => pid !== old && waitsFor(pid) === String(old)),
      { what: 'the relaunched program' });
    const log = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs/shell.log');
    const startedLine = (pid) => readLines(log).some((line) => line.includes(` pid=${pid} shell started`));
    while (corvanesOf(s).includes(old)) {
      assert.equal(startedLine(relaunched), false, 'the relaunched program started while the old one still ran');
      await sleep(100);
    }
    const lines = readLines(log);
    const oldExit = lines.findIndex((line) => new RegExp(` pid=${old} Exit$`).test(line));
    assert.ok(oldExit >= 0, 'the old instance ran its exit path');
    assert.match(lines[oldExit - 1], new RegExp(` pid=${old} ExitRequested code=Some\\(0\\)$`));

    // The dying instance may still hold the single-instance lock for a moment after its pid
    // reads as ended: the relaunched program waits for the lock instead of handing over.
    await t.test('the relaunched program then starts', async () => {
      // A whole start with its installation checks, on a machine that may be loaded.
      await waitFor(() => startedLine(relaunched), { timeout: 120000, what: 'the relaunched program to start its services' })
        .catch((error) => {
          error.message += corvanesOf(s).includes(relaunched) ? ' (it still runs)' : ' (it has ended)';
          error.message += `; shell log:\n${readLines(log).slice(-25).join('\n')}`;
          throw error;
        });
    });
  });
});
