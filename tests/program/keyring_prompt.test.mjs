// A stored sign-in session in a login keyring that is locked, with the desktop's real unlock
// prompter: the page's first read of the session opens the prompt a moment after start, and it
// waits there for the user. Meanwhile the program must stay fully alive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor, childrenOf, keyringPassword } from './lib/harness.mjs';
import { standinRequests } from './lib/journal.mjs';

const storedSession = JSON.stringify({ accessToken: 'stored-access', refreshToken: 'stored-refresh' });
const sessionOptions = {
  keyring: 'locked',
  prompter: true,
  lockedItems: [{
    attributes: { service: 'com.orvinta.lumvale', user: 'shared-session', target: 'shared-session.com.orvinta.lumvale' },
    secret: storedSession,
  }],
};
// An engine that never asks to be signed for: the page's reads and writes of the session are
// then the only calls that reach the store, so each prompt belongs to a known command.
const quietEngine = { CORVANE_STANDIN_PELLWICK_ENGINE_MODE: 'no-challenge' };

const dataFolder = (s) => join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane');
const startedFully = (s) => existsSync(join(dataFolder(s), 'desktop-logs/startup-timing.log'));

function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !['Z', 'X'].includes(stat[stat.lastIndexOf(')') + 2]);
  } catch {
    return false;
  }
}

// How many colours the main window shows: one for a window that has never been painted.
async function windowColours(s) {
  const [id] = await s.visibleWindows();
  if (!id) return 0;
  const { x, y, width, height } = await s.windowGeometry(id);
  const shot = await s.screenshot('window.png');
  const { stdout } = await s.tool('/usr/bin/convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-format', '%k', 'info:']);
  return Number(stdout.trim());
}

test('while the unlock prompt waits, the window paints and answers and the tray menu acts; the prompt\'s answer is the command\'s', { timeout: 240000 }, async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver([], quietEngine);
    await waitFor(() => s.prompterWindows().then((w) => w.length > 0), { timeout: 60000, what: 'the unlock prompt of the page\'s first read' });

    // The prompt stays open throughout this block.
    await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), { what: 'the page' });
    assert.equal((await driver.invoke('backend_status')).ok, true);
    await waitFor(() => windowColours(s).then((n) => n > 16), { what: 'the window to paint the page' });
    const menu = await s.trayMenu();
    assert.equal(menu.length, 3);
    await s.clickTrayItem('Open Corvane');
    assert.equal((await s.prompterWindows()).length, 1, 'the prompt still waits');

    // Cancelled: the page's read has its answer (no session), and a write through the same
    // locked item gets the store's reason as its error.
    await s.cancelUnlockPrompt();
    const write = driver.invoke('write_shared_auth', { content: '{"accessToken":"a2","refreshToken":"r2"}' });
    await s.cancelUnlockPrompt();
    assert.deepEqual(await write, {
      ok: false,
      error: 'could not store the shared session in the credential store: the item is locked',
    });

    // Answered with the password: the reply that waited for it is the stored session.
    const read = await s.unlockFor(driver.invoke('read_shared_auth'), keyringPassword);
    assert.deepEqual(read, { ok: true, value: storedSession });
  }, sessionOptions);
});

// Every way out works at once while the prompt waits, and takes the usual exit path: the
// drain reaches the UI server, the log ends as always, the services end, the prompt goes.
const exits = [
  ['SIGTERM', (s, corvane) => corvane.kill('SIGTERM')],
  ['the tray\'s drain item', (s) => s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)')],
  // No tray host on this bus: closing the main window quits.
  ['closing the main window', async (s) => s.closeWindow((await s.visibleWindows())[0])],
];

for (const [way, quit] of exits) {
  test(`${way} ends the program and its services while the unlock prompt waits`, { timeout: 180000 }, async () => {
    await withSession(async (s) => {
      const journal = join(s.root, 'journal.jsonl');
      const corvane = s.launch([], { ...quietEngine, CORVANE_STANDIN_JOURNAL: journal });
      await waitFor(() => s.prompterWindows().then((w) => w.length > 0), { timeout: 60000, what: 'the unlock prompt' });
      await waitFor(() => startedFully(s), { timeout: 60000, what: 'a complete start' });
      await waitFor(() => s.visibleWindows().then((w) => w.length > 0), { what: 'the main window' });
      const children = childrenOf(corvane.pid);
      assert.ok(children.length >= 4, `the services and the engine run: ${children}`);

      await quit(s, corvane);
      const { code } = await s.exitOf(corvane, 40000);
      assert.equal(code, 0);
      const lines = readFileSync(join(dataFolder(s), 'desktop-logs/shell.log'), 'utf8').trimEnd().split('\n');
      assert.match(lines.at(-2), / ExitRequested code=Some\(0\)$/);
      assert.match(lines.at(-1), / Exit$/);
      const posted = standinRequests(journal, null, { method: 'POST' }).map((r) => r.path);
      assert.ok(posted.includes('/api/workflow-admission'), 'the drain was announced');
      await waitFor(() => children.every((pid) => !running(pid)), { timeout: 10000, what: `the services ${children} to end` });
      await waitFor(() => s.prompterWindows().then((w) => w.length === 0), { timeout: 10000, what: 'the dismissed prompt to close' });
    }, sessionOptions);
  });
}
