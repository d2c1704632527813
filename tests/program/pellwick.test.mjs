// Pellwick in the real window against the engine stand-in: the host channel connects through
// the shell's signer, comes back by itself when the engine drops it, and "Retry connection"
// restarts the engine after a foreign program held its port; a question gets a streamed,
// sanitised answer with its sources; the panel pops out into its own window and comes back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';
import { signIn, startAccountStandin } from './lib/account.mjs';
import { journalEntries } from './lib/journal.mjs';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const ENGINE_STOPPED = 'The Pellwick engine stopped.';
// The text names the port that was held: the session's own engine port.
const foreignText = (port) => `Another program is already using Pellwick's port (${port})`;

const engineEvents = (path, event) => journalEntries(path, { service: 'pellwick-engine', event });

// The floating window, opened from the launcher in the sidebar when it is not open yet.
async function openPellwick(page) {
  if ((await page.queryAllByRole('dialog', 'Pellwick')).length === 0) {
    // The dock loads after the first paint; its launcher goes into the sidebar's slot.
    const launcher = await waitFor(async () => {
      const found = await page.driver.execute('return [...document.querySelectorAll("[data-pellwick-launcher-slot] button")]');
      return found.length === 1 && found[0];
    }, { what: 'the launcher in the sidebar slot' });
    await page.click(launcher);
  }
  return page.findByRole('dialog', 'Pellwick');
}

async function badge(page) {
  return page.driver.execute('const b = document.querySelector(".pellwick-badge"); return b ? b.textContent : null');
}

test('the host channel, a streamed answer and the pop-out, in the real window', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const origin = await startAccountStandin(s);
    const path = join(s.root, 'journal.jsonl');
    const driver = await s.webdriver([], {
      CORVANE_DEV_AUTH_SERVER: origin,
      CORVANE_STANDIN_JOURNAL: path,
      // The engine drops the first host channel a while after it registered.
      CORVANE_STANDIN_PELLWICK_ENGINE_DROP_HOST_AFTER_MS: '3000',
    });
    const page = new Page(driver);
    await signIn(page);

    await t.test('the page registers over the host channel with the shell-signed challenge', async () => {
      const [first] = await waitFor(() => engineEvents(path, 'register').length > 0 && engineEvents(path, 'register'),
        { timeout: 60000, what: 'the first registration' });
      assert.match(first.payload.instanceId, /^corvane-[0-9a-f-]{36}$/);
      assert.equal(first.payload.manifest.appId, 'corvane');
      assert.equal(engineEvents(path, 'authenticate')[0].accepted, true);
      const context = await waitFor(() => engineEvents(path, 'context.update').find((e) => e.connection === first.connection),
        { what: 'the first context push' });
      assert.equal(context.payload.values.route, '/studio');

      // Until the page knows the engine's origin it reaches the engine through the local API.
      const forwarded = await driver.command('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          fetch('/api/pellwick/v1/generation-settings').then(async (r) => done({ status: r.status, body: await r.json() }),
            (e) => done({ error: String(e) }));`,
        args: [],
      });
      assert.deepEqual(forwarded, { status: 200, body: { providerId: 'deepseek', model: 'deepseek-v4-flash', reasoningMode: 'fast' } });
    });

    await t.test('a dropped channel comes back by itself with a new instance', async () => {
      await waitFor(() => engineEvents(path, 'host-dropped').length === 1, { timeout: 20000, what: 'the engine to drop the channel' });
      const registrations = await waitFor(() => engineEvents(path, 'register').length >= 2 && engineEvents(path, 'register'),
        { timeout: 20000, what: 'the page to register again' });
      assert.notEqual(registrations[1].connection, registrations[0].connection);
      assert.notEqual(registrations[1].payload.instanceId, registrations[0].payload.instanceId);
      await openPellwick(page);
      await waitFor(async () => (await badge(page)) === 'Ready', { what: 'the Ready badge' });
      assert.equal((await page.text()).includes(ENGINE_STOPPED), false);
      const latest = registrations.at(-1).connection;

      // Navigation while connected is reported once.
      await page.click('link', 'Runs');
      await waitFor(() => engineEvents(path, 'context.update').some((e) => e.connection === latest && e.payload.values.route === '/runs'),
        { what: 'the route change on the host channel' });
    });

    await t.test('a question gets a streamed, sanitised Markdown answer with its sources', async () => {
      const dialog = await openPellwick(page);
      const box = await page.findByRole('textbox', 'Ask Pellwick');
      await page.type(box, 'How do I change the engine port?\uE007');
      await page.waitForText('Done.', { timeout: 30000 });
      const answer = await driver.execute(`const md = [...document.querySelectorAll('.pellwick-markdown')].at(-1);
        return {
          heading: md.querySelector('h2') && md.querySelector('h2').textContent,
          strong: md.querySelector('strong') && md.querySelector('strong').textContent,
          cells: md.querySelectorAll('td').length,
          links: [...md.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')]),
          dangerous: md.querySelectorAll('script, iframe, style, form, input, img').length,
          handlers: [...md.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
          text: md.textContent,
          injected: window.__pellwickInjected === undefined ? null : window.__pellwickInjected,
          citations: [...document.querySelectorAll('.pellwick-citations code')].map((c) => c.textContent),
        };`);
      assert.deepEqual(answer.links, [['the port guide', 'https://docs.example.test/ports']]);
      assert.equal(answer.heading, 'Changing the engine port');
      assert.equal(answer.strong, 'Settings');
      assert.equal(answer.cells, 2);
      assert.equal(answer.dangerous, 0);
      assert.deepEqual(answer.handlers, []);
      assert.equal(answer.injected, null, 'no script of the answer ran');
      assert.ok(answer.text.includes('run the fix'), 'the javascript: link stays as plain words');
      assert.equal(answer.text.includes('[SOURCE'), false);
      assert.deepEqual(answer.citations, ['guide/pellwick.md#asking', 'guide/settings.md#ports']);
      const asked = engineEvents(path, 'explain');
      assert.deepEqual(asked.map((e) => [e.question, e.providerId, e.streamed]), [['How do I change the engine port?', 'corvane', true]]);
      assert.ok(dialog);
    });

    await t.test('the panel pops out into its own window and comes back when that window closes', async () => {
      await openPellwick(page);
      await page.click('button', 'Pop out Pellwick');
      const [popOut] = await waitFor(() => s.visibleWindows('Corvane Pellwick').then((w) => w.length > 0 && w),
        { timeout: 30000, what: 'the pop-out window' });
      await waitFor(async () => (await page.queryAllByRole('dialog', 'Pellwick')).length === 0, { what: 'the floating window to close' });
      assert.deepEqual(await page.queryAllByRole('textbox', 'Ask Pellwick'), [], 'the panel left the main window');

      // The pop-out's page: the panel alone, with the conversation asked in the main window.
      const main = await driver.command('GET', '/window');
      const handles = await driver.command('GET', '/window/handles');
      const other = handles.find((handle) => handle !== main);
      assert.ok(other, 'the pop-out is a window of the session: ' + JSON.stringify(handles));
      await driver.command('POST', '/window', { handle: other });
      try {
        const popOutPage = new Page(driver);
        await popOutPage.findByRole('textbox', 'Ask Pellwick', { timeout: 30000 });
        await popOutPage.waitForText('Changing the engine port');
        assert.deepEqual(await popOutPage.queryAllByRole('navigation', 'Main'), [], 'no layout in the pop-out');
        // Asked here, kept there: the main window's panel must not write over it on return.
        await popOutPage.type(await popOutPage.findByRole('textbox', 'Ask Pellwick'), 'Asked in the pop-out?\uE007');
        await waitFor(async () => (await popOutPage.text()).split('Done.').length === 3, { timeout: 30000, what: 'the pop-out answer' });
      } finally {
        await driver.command('POST', '/window', { handle: main });
      }

      // A second pop-out request brings the same window back instead of another one.
      await page.click(await page.findByRole('button', 'Open Pellwick'));
      assert.equal((await s.visibleWindows('Corvane Pellwick')).length, 1);
      assert.deepEqual(await page.queryAllByRole('dialog', 'Pellwick'), []);

      await s.closeWindow(popOut);
      const dialog = await page.findByRole('dialog', 'Pellwick', { timeout: 30000 });
      assert.ok(dialog[ELEMENT_KEY]);
      await page.findByRole('textbox', 'Ask Pellwick');
      await page.waitForText('Asked in the pop-out?');
      const stored = JSON.parse((await page.storage())['corvane:pellwick:conversation']);
      assert.deepEqual(stored.map((entry) => entry.question), ['How do I change the engine port?', 'Asked in the pop-out?']);
      assert.deepEqual(engineEvents(path, 'explain').map((e) => e.question), ['How do I change the engine port?', 'Asked in the pop-out?']);
    });
  });
});

test('"Retry connection" restarts the engine once a foreign program has let go of its port', { timeout: 240000 }, async () => {
  await withSession(async (s) => {
    const origin = await startAccountStandin(s);
    const path = join(s.root, 'journal.jsonl');
    const port = Number(s.env.PELLWICK_ENGINE_PORT);
    // Discovery asks the held port itself, so the holder has connections to drop when it lets go.
    const connections = new Set();
    const holder = createServer((socket) => {
      connections.add(socket);
      socket.on('close', () => connections.delete(socket));
    });
    const letGo = () => new Promise((resolve) => {
      holder.close(resolve);
      for (const socket of connections) socket.destroy();
    });
    await new Promise((resolve) => holder.listen(port, '127.0.0.1', resolve));
    let held = true;
    try {
      const driver = await s.webdriver([], { CORVANE_DEV_AUTH_SERVER: origin, CORVANE_STANDIN_JOURNAL: path });
      const page = new Page(driver);
      await signIn(page);
      await openPellwick(page);
      await page.waitForText(foreignText(port), { timeout: 60000 });
      assert.equal(await badge(page), 'Offline');
      assert.deepEqual(engineEvents(path, 'start'), [], 'the shell started no engine on a held port');

      await letGo();
      held = false;
      await page.click('button', 'Retry connection');
      await waitFor(() => engineEvents(path, 'register').length === 1, { timeout: 60000, what: 'the restarted engine to see the page' });
      assert.equal(engineEvents(path, 'listening')[0].port, port);
      await waitFor(async () => (await badge(page)) === 'Ready', { timeout: 30000, what: 'the Ready badge' });
      assert.equal((await page.text()).includes(foreignText(port)), false);
    } finally {
      if (held) await letGo();
    }
  });
});
