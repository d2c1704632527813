import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withSession, waitFor, sleep } from './lib/harness.mjs';
import { standinRequests } from './lib/journal.mjs';

const dataFolder = (s) => join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane');

const visible = (s) => s.visibleWindows().then((w) => w.length > 0);

// The item's IconPixmap as gdbus prints it: [{width, height, bytes}], the bytes counted.
const pixmapsOf = (printed) =>
  [...printed.matchAll(/\((\d+), (\d+), (?:@ay )?\[(?:byte )?([^\]]*)\]\)/g)].map(([, width, height, data]) => ({
    width: Number(width),
    height: Number(height),
    bytes: data.trim() === '' ? 0 : data.split(',').length,
  }));

test('the tray lists its items in order, offers its icon at every size and by its theme name, and a left click reveals a --minimized window', async () => {
  await withSession(async (s) => {
    // The application's icon installed in the user's icon theme, as a package installs it.
    const themed = join(s.env.XDG_DATA_HOME, 'icons/hicolor/48x48/apps');
    mkdirSync(themed, { recursive: true });
    copyFileSync(fileURLToPath(new URL('../../app/icons/48x48.png', import.meta.url)), join(themed, 'com.orvinta.corvane.png'));
    const corvane = s.launch(['--minimized']);
    const menu = await s.trayMenu();
    assert.deepEqual(menu.map((item) => item.label), [
      'Open Corvane',
      'Drain Active Work & Quit (keep paused reviews)',
      'Cancel Runs & Paused Reviews, then Quit\u2026',
    ]);
    const props = await s.trayCall('/StatusNotifierItem', 'org.freedesktop.DBus.Properties.GetAll', 'org.kde.StatusNotifierItem');
    assert.match(props, /'ItemIsMenu': <false>/);
    assert.match(props, /'Title': <'Corvane'>/);
    assert.match(props, /'IconName': <'com\.orvinta\.corvane'>/);
    // A panel picks the size it draws: none has to be scaled up from 16 px.
    const printed = await s.trayCall('/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'IconPixmap');
    assert.deepEqual(
      pixmapsOf(printed),
      [16, 22, 24, 32, 48].map((size) => ({ width: size, height: size, bytes: size * size * 4 })),
    );
    await sleep(6000);
    assert.equal(await visible(s), false);
    await s.clickTrayIcon();
    await waitFor(() => visible(s), { what: 'the revealed window' });
    assert.equal(corvane.exitCode, null);
  });
});

test('closing the main window hides it while a tray host shows the tray; once the host is gone it quits through the exit path', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    const watcher = await s.startTrayWatcher();
    const journal = join(s.root, 'journal.jsonl');
    const corvane = s.launch([], { CORVANE_STANDIN_JOURNAL: journal });
    const [id] = await waitFor(() => s.visibleWindows().then((w) => w.length && w), { what: 'the main window' });
    await s.closeWindow(id);
    await waitFor(() => visible(s).then((v) => !v), { what: 'the window to hide' });
    await sleep(500);
    assert.equal(corvane.exitCode, null);
    await s.clickTrayItem('Open Corvane');
    await waitFor(() => visible(s), { what: 'the window again' });

    // The panel goes away: the same close now ends the program as the tray's drain item does.
    await waitFor(() => existsSync(join(dataFolder(s), 'desktop-logs/startup-timing.log')), { timeout: 60000, what: 'a complete start' });
    await s.endChild(watcher);
    const [again] = await s.visibleWindows();
    await s.closeWindow(again);
    const { code } = await s.exitOf(corvane, 40000);
    assert.equal(code, 0);
    const lines = readFileSync(join(dataFolder(s), 'desktop-logs/shell.log'), 'utf8').trimEnd().split('\n');
    assert.match(lines.at(-2), / ExitRequested code=Some\(0\)$/);
    assert.match(lines.at(-1), / Exit$/);
    const requests = standinRequests(journal, null, { method: 'POST' }).map((r) => r.path);
    assert.ok(requests.includes('/api/workflow-admission'), 'the drain was announced');
    assert.ok(requests.includes('/api/provider-services/stop'), 'the provider services were stopped');
  });
});

test('with a watcher but no tray host, closing the main window quits with code 0', { timeout: 120000 }, async () => {
  await withSession(async (s) => {
    await s.startTrayWatcher({ host: false });
    const corvane = s.launch();
    const [id] = await waitFor(() => s.visibleWindows().then((w) => w.length && w), { what: 'the main window' });
    await s.closeWindow(id);
    const { code } = await s.exitOf(corvane, 40000);
    assert.equal(code, 0);
  });
});

test('quit-drain ends the program with code 0', async () => {
  await withSession(async (s) => {
    const corvane = s.launch(['--minimized']);
    await s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)');
    const { code } = await s.exitOf(corvane, 40000);
    assert.equal(code, 0);
  });
});

test('quit-cancel asks first: No keeps the program running, Yes ends it with code 0', async () => {
  await withSession(async (s) => {
    const corvane = s.launch(['--minimized']);
    const title = 'Cancel workflow work and quit?';
    await s.clickTrayItem('Cancel Runs & Paused Reviews, then Quit\u2026');
    await s.answerDialog(title, 'alt+n');
    await sleep(1000);
    assert.equal(corvane.exitCode, null);
    assert.deepEqual(await s.visibleWindows(title), []);
    await s.clickTrayItem('Cancel Runs & Paused Reviews, then Quit\u2026');
    await s.answerDialog(title, 'alt+y');
    const { code } = await s.exitOf(corvane, 40000);
    assert.equal(code, 0);
  });
});
