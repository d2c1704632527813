import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { existsSync, linkSync, mkdirSync, readdirSync, readFileSync, symlinkSync, unlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { withSession, waitFor, program } from './lib/harness.mjs';
import { corvanesOf, readyThroughTheBridge } from './lib/instances.mjs';

const stillInUse = '[corvane] the Pellwick port is still in use after 20 s; restarting anyway';

// Another program's listener on a free loopback port, given to the shell as the engine port.
async function holdPort() {
  const server = createServer((socket) => socket.destroy());
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

const shellLog = (s) => join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs/shell.log');
const occurrences = (text, line) => text.split('\n').filter((l) => l.includes(line)).length;

test('a database switch while another program holds the engine port restarts after 20 s, saying so once', { timeout: 180000 }, async () => {
  const holder = await holdPort();
  try {
    await withSession(async (s) => {
      const driver = await s.webdriver([], { PELLWICK_ENGINE_PORT: String(holder.address().port) });
      await readyThroughTheBridge(driver);
      const [first] = corvanesOf(s);
      assert.ok(first);
      const asked = Date.now();
      assert.deepEqual(await driver.invoke('switch_database'), { ok: true, value: null });
      const second = await waitFor(() => corvanesOf(s).find((pid) => pid !== first), { timeout: 60000, what: 'the new instance' });
      assert.ok(Date.now() - asked >= 20000, 'the replacement waited for the engine port');
      assert.ok(readFileSync(`/proc/${second}/environ`, 'utf8').split('\0').includes(`CORVANE_RELAUNCH_WAIT_PID=${first}`));
      await waitFor(() => !corvanesOf(s).includes(first), { timeout: 60000, what: 'the old instance to end' });
      assert.equal(occurrences(s.logText(), stillInUse), 1);
    });
  } finally {
    holder.close();
  }
});

// An installation of the session's own: the program hard-linked, so that it can be removed
// while it runs, and links to the shared tree's other entries.
function ownInstallation(s) {
  const folder = join(s.root, 'installation');
  mkdirSync(folder);
  const tree = dirname(program);
  for (const entry of readdirSync(tree)) {
    if (entry !== 'corvane') symlinkSync(join(tree, entry), join(folder, entry));
  }
  linkSync(program, join(folder, 'corvane'));
  return join(folder, 'corvane');
}

test('a replacement that cannot be started is reported, and the shell leaves through its exit path with code 1', { timeout: 180000 }, async () => {
  const holder = await holdPort();
  try {
    await withSession(async (s) => {
      const executable = ownInstallation(s);
      // The held port keeps the relaunch waiting while its program is taken away.
      const driver = await s.webdriver([], { PELLWICK_ENGINE_PORT: String(holder.address().port) }, executable);
      await readyThroughTheBridge(driver);
      const [first] = corvanesOf(s, executable);
      assert.ok(first);
      assert.deepEqual(await driver.invoke('switch_database'), { ok: true, value: null });
      unlinkSync(executable);
      await waitFor(() => !corvanesOf(s, executable).includes(first), { timeout: 90000, what: 'the shell to end' });
      const logs = s.logText();
      assert.equal(occurrences(logs, stillInUse), 1);
      assert.equal(occurrences(logs, '[corvane] could not start the replacement after the database switch: No such file or directory'), 1);
      const lines = readFileSync(shellLog(s), 'utf8').trimEnd().split('\n');
      assert.match(lines.at(-2), new RegExp(` pid=${first} ExitRequested code=Some\\(1\\)$`));
      assert.match(lines.at(-1), new RegExp(` pid=${first} Exit$`));
      assert.equal(existsSync(join(s.env.XDG_DATA_HOME, 'Lumvale/corvane-endpoint.json')), false);
      assert.deepEqual(corvanesOf(s, executable), []);
    });
  } finally {
    holder.close();
  }
});
