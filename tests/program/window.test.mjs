import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor, sleep, program } from './lib/harness.mjs';
import { corvanesOf } from './lib/instances.mjs';

test('the main window appears within the fallback, 1400 x 900, on the dark background', async () => {
  await withSession(async (s) => {
    const corvane = s.launch();
    // Timed from the tray's appearance, which the setup hook makes after starting the 5 s
    // fallback: the program's own start-up time on a loaded machine is not what is measured.
    await s.trayName();
    const started = Date.now();
    // The 5 s fallback, with room for a machine under load.
    const [id] = await waitFor(() => s.visibleWindows().then((w) => w.length && w), { timeout: 15000, what: 'the main window' });
    assert.ok(Date.now() - started < 15000);
    const geometry = await s.windowGeometry(id);
    assert.equal(geometry.width, 1400);
    assert.equal(geometry.height, 900);
    const shot = await s.screenshot();
    // Left edge, half-way down: the page's background, the window's colour #020617.
    assert.equal(await s.pixel(shot, geometry.x + 4, geometry.y + geometry.height - 4), 'srgb(2,6,23)');
    assert.equal(corvane.exitCode, null);
  });
});

test('--minimized keeps the window hidden after the page has loaded and after 6 s', async () => {
  await withSession(async (s) => {
    const corvane = s.launch(['--minimized']);
    await sleep(6500);
    assert.deepEqual(await s.visibleWindows(), []);
    assert.equal(corvane.exitCode, null);
  });
});

test('a second launch hands over, exits 0 at once, and the first keeps running', async () => {
  await withSession(async (s) => {
    const first = s.launch(['--minimized']);
    // Its tray is made after it has claimed the instance, so the second launch finds it.
    await s.trayName();
    const second = s.launch(['corvane://auth/callback?code=abc']);
    // A second launch that did not hand over would run on and never exit.
    const { code } = await s.exitOf(second, 30000);
    assert.equal(code, 0);
    // The hand-over reveals the window of the first instance.
    await waitFor(() => s.visibleWindows().then((w) => w.length === 1), { what: 'the revealed window' });
    assert.equal(first.exitCode, null);
  });
});

// Where no desktop is recognised (bare window managers, LXQt, LXDE), xdg-open reads the
// handler's entry itself and runs the first word of Exec as the program, literally: the
// way a browser hands a corvane: link back on such a desktop.
test('xdg-open in its generic mode hands a link to the running instance, and starts one when none runs', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver();
    await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'), {
      what: 'the page and its bridge',
    });
    assert.deepEqual(await driver.invoke('deep-link|register', { protocol: 'corvane' }), { ok: true, value: null });
    const executable = realpathSync(program);
    const entry = readFileSync(join(s.env.XDG_DATA_HOME, 'applications/com.orvinta.corvane.desktop'), 'utf8');
    assert.match(entry, new RegExp(`^Exec=${executable.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} %u$`, 'm'));
    assert.match(readFileSync(join(s.env.XDG_CONFIG_HOME, 'mimeapps.list'), 'utf8'),
      /^x-scheme-handler\/corvane=com\.orvinta\.corvane\.desktop$/m);
    // The session names no desktop, so xdg-open falls to its generic mode.
    assert.equal(s.env.XDG_CURRENT_DESKTOP, undefined);
    const xdgOpen = (link) => s.launch([link], {}, 'xdg-open');

    await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        window.__heardLinks = [];
        window.__CORVANE_IPC__.listen('deep-link://new-url', (e) => window.__heardLinks.push(...e.payload)).then(() => done(true));`,
      args: [],
    });
    // The second launch hands the link over and ends; xdg-open ends with it.
    const handedOver = 'corvane://auth/callback?code=handed-over&state=a%20b';
    assert.deepEqual(await s.exitOf(xdgOpen(handedOver), 60000), { code: 0, signal: null });
    assert.deepEqual(await waitFor(() => driver.execute('return window.__heardLinks.length && window.__heardLinks'),
      { what: 'the link to reach the page' }), [handedOver]);

    // With no instance running, the link starts one, which is then the running instance.
    const [first] = corvanesOf(s);
    process.kill(first, 'SIGTERM');
    await waitFor(() => corvanesOf(s).length === 0, { timeout: 60000, what: 'the first instance to end' });
    const started = 'corvane://auth/callback?code=started';
    const starting = xdgOpen(started);
    const [second] = await waitFor(() => {
      const found = corvanesOf(s, executable);
      return found.length === 1 && found;
    }, { what: 'an instance started by xdg-open' });
    assert.deepEqual(readFileSync(`/proc/${second}/cmdline`, 'utf8').split('\0').slice(1, -1), [started]);
    assert.match(await s.trayName(), new RegExp(`^org\\.kde\\.StatusNotifierItem-${second}-`));
    assert.deepEqual(await s.exitOf(xdgOpen('corvane://auth/callback?code=next'), 60000), { code: 0, signal: null },
      'a further link goes to the instance xdg-open started');
    assert.equal(starting.exitCode, null);
    process.kill(second, 'SIGTERM');
    assert.deepEqual(await s.exitOf(starting, 60000), { code: 0, signal: null }, 'xdg-open ends with the instance it started');
  });
});

test('an inline script without its hash does not run; the bridge works', async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver();
    await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), {
      what: 'the page and its bridge',
    });
    const about = await driver.invoke('app_about');
    assert.deepEqual(about, { ok: true, value: { version: '0.4.10', buildProfile: 'release' } });
    const status = await driver.invoke('backend_status');
    assert.equal(status.ok, true);
    assert.equal(typeof status.value.phase, 'string');
    const unknown = await driver.invoke('Backend_status');
    assert.deepEqual(unknown, { ok: false, error: 'Command Backend_status not found' });

    await driver.execute(`window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
      const s = document.createElement('script');
      s.textContent = 'document.title = "inline ran"';
      document.head.appendChild(s);`);
    const violations = await waitFor(() => driver.execute('return window.__violations.length && window.__violations'), {
      what: 'the policy violation report',
    });
    assert.match(violations[0], /^script-src/);
    assert.equal(await driver.title(), 'Corvane');
  });
});
