import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { withSession, waitFor, treeOf } from './lib/harness.mjs';
import { corvanesOf, readyThroughTheBridge } from './lib/instances.mjs';

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

test('a quit during the database-switch relaunch lets the relaunch finish and start the new instance', { timeout: 240000 }, async () => {
  // The relaunch and the quit both drain a run that never ends (30 s each, the quit's
  // starting later); then the relaunch alone waits 20 s for the engine port, which another
  // program keeps open. A quit that did not wait for the relaunch would end the process
  // long before the new instance is started.
  const holder = createServer();
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  const enginePort = String(holder.address().port);
  try {
    await withSession(async (s) => {
      const driver = await s.webdriver([], {
        PELLWICK_ENGINE_PORT: enginePort,
        CORVANE_STANDIN_UI_SERVER_RUNS: JSON.stringify([{ id: 'endless', status: 'running' }]),
      });
      await readyThroughTheBridge(driver);
      const [first] = corvanesOf(s);
      assert.ok(first);

      assert.deepEqual(await driver.invoke('switch_database'), { ok: true, value: null });
      await s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)');
      const shellLog = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs/shell.log');
      await waitFor(() => existsSync(shellLog) && readFileSync(shellLog, 'utf8').includes(`pid=${first} ExitRequested code=Some(0)`),
        { what: 'the quit to reach the old instance' });

      const second = await waitFor(() => corvanesOf(s).find((pid) => pid !== first), { timeout: 100000, what: 'the new instance' });
      try {
        assert.ok(readFileSync(`/proc/${second}/environ`, 'utf8').split('\0').includes(`CORVANE_RELAUNCH_WAIT_PID=${first}`));
        await waitFor(() => !corvanesOf(s).includes(first), { timeout: 20000, what: 'the old instance to end' });
        assert.match(s.logText(), /\[corvane\] the Pellwick port is still in use after 20 s; restarting anyway/);
      } finally {
        // Not started by the harness: end it, and wait for its whole tree (services, web processes).
        // (Its quit would drain the endless run for 30 s, so it is killed.)
        const tree = treeOf(second);
        tree.forEach((pid) => { try { process.kill(pid, 'SIGKILL'); } catch {} });
        await waitFor(() => !tree.some(alive), { timeout: 20000, what: 'the new instance and its processes to end' });
      }
    });
  } finally {
    holder.close();
  }
});

test('a relaunched program whose predecessor outlives the relaunch wait waits for it, then becomes the instance', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const dataFolder = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane');
    const endpoint = join(s.env.XDG_DATA_HOME, 'Lumvale/corvane-endpoint.json');
    const old = s.launch(['--minimized']);
    await waitFor(() => existsSync(join(dataFolder, 'desktop-logs/startup-timing.log')), { timeout: 60000, what: 'a complete start' });

    // The old instance is still running when the new one's 60 s wait ends.
    const relaunched = s.launch(['--minimized'], { CORVANE_RELAUNCH_WAIT_PID: String(old.pid) });
    await waitFor(() => s.logText().includes(`the previous instance (pid ${old.pid}) is still running after 60 s; starting anyway`),
      { timeout: 90000, interval: 250, what: 'the end of the relaunch wait' });
    await s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)');
    assert.equal((await s.exitOf(old, 40000)).code, 0);

    // Rather than hand its launch to the ending instance, it waited for it and runs now.
    await waitFor(() => {
      try { return JSON.parse(readFileSync(endpoint, 'utf8')).pid === relaunched.pid; } catch { return false; }
    }, { timeout: 60000, what: 'the relaunched instance to publish its endpoint record' });
    assert.equal(relaunched.exitCode, null);
  });
});
