// Corvane Chat against the UI-server stand-in's own chat page: the address it reports is
// framed in the main window, answers a message, and opens in the pop-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { recordOpenedAddresses } from './lib/default_handler.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

test('Corvane Chat frames the stand-in\'s chat page, which answers, and pops out', { timeout: 240000 }, async () => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const opened = recordOpenedAddresses(s);
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal } });
    await page.click('link', 'Corvane Chat');
    await page.findByRole('heading', 'Corvane Chat');
    const frame = await waitFor(() => driver.execute('return document.querySelector("iframe[title=\'Corvane Chat\']")'), { what: 'the chat frame' });
    const address = await driver.execute('return arguments[0].getAttribute("src")', [frame]);
    assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/chat\/$/);
    // Another origin's page: it runs and opens links in the browser, but it cannot navigate the window.
    const sandbox = (await driver.execute('return arguments[0].getAttribute("sandbox")', [frame])).split(/\s+/);
    assert.deepEqual(sandbox.filter((token) => token.startsWith('allow-top-navigation')), []);
    for (const token of ['allow-scripts', 'allow-forms', 'allow-same-origin', 'allow-popups', 'allow-popups-to-escape-sandbox']) {
      assert.ok(sandbox.includes(token), token);
    }
    await driver.execute('window.__samePage = true');
    const newTab = await page.findByRole('link', /Open in new tab/);
    assert.deepEqual(await driver.execute('return [arguments[0].getAttribute("href"), arguments[0].target]', [newTab]), [address, '_blank']);

    // Inside the frame: a message box, and the stand-in's reply to what was typed.
    await driver.command('POST', '/frame', { id: frame });
    try {
      const box = await page.findByRole('textbox', 'Message', { timeout: 30000 });
      // WebKitWebDriver will not send keys into a frame of another origin; the message is
      // put in the box by script, and sent with a real click.
      await driver.execute('arguments[0].value = arguments[1]', [box, 'hello from the test']);
      await page.click('button', 'Send');
      await page.waitForText('(stand-in) You wrote 4 words: "hello from the test". A real model would answer here.', { timeout: 30000 });

      // Its links reach the browser, the one aimed at the window as well: the window stays.
      await driver.execute(`const links = document.createElement('p');
        links.innerHTML = '<a href="' + location.origin + '/replaced" target="_top">Replace the window</a> <a href="https://example.test/chat-docs" target="_blank">Chat docs</a>';
        document.body.prepend(links);`);
      await page.click('link', 'Replace the window');
      await page.click('link', 'Chat docs');
      await waitFor(() => opened().length === 2, { what: 'the chat page\'s links at the default browser' });
    } finally {
      await driver.command('POST', '/frame/parent', {});
    }

    assert.deepEqual(opened().sort(), [`${new URL(address).origin}/replaced`, 'https://example.test/chat-docs']);
    assert.deepEqual(await driver.execute('return [window.__samePage === true, location.origin]'), [true, 'corvane-app://localhost']);
    assert.deepEqual(standinRequests(journal, 'ui-server', { path: /^\/replaced/ }), []);

    await page.click('button', /Pop out/);
    await waitFor(() => s.visibleWindows('Corvane Chat').then((w) => w.length === 1), { what: 'the chat pop-out' });
    await waitFor(() => standinRequests(journal, 'ui-server', { method: 'GET', path: /^\/chat\/$/ }).length >= 2,
      { what: 'the pop-out loading the chat page' });
  });
});
