import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withSession, waitFor, sleep } from './lib/harness.mjs';

const visible = (s) => s.visibleWindows().then((w) => w.length > 0);

test('the tray lists its items in order, and a left click reveals a --minimized window', async () => {
  await withSession(async (s) => {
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
    await sleep(6000);
    assert.equal(await visible(s), false);
    await s.clickTrayIcon();
    await waitFor(() => visible(s), { what: 'the revealed window' });
    assert.equal(corvane.exitCode, null);
  });
});

test('closing the main window hides it; the tray item "open" brings it back', async () => {
  await withSession(async (s) => {
    const corvane = s.launch();
    const [id] = await waitFor(() => s.visibleWindows().then((w) => w.length && w), { what: 'the main window' });
    await s.closeWindow(id);
    await waitFor(() => visible(s).then((v) => !v), { what: 'the window to hide' });
    await sleep(500);
    assert.equal(corvane.exitCode, null);
    await s.clickTrayItem('Open Corvane');
    await waitFor(() => visible(s), { what: 'the window again' });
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
