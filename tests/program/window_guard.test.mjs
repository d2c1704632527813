// The windows of the workbench's pages stay on them: a link, a script, a form or a frame that
// aims the top frame at another origin sends web pages to the browser instead, drops anything
// else, and lets no request leave for that origin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { withSession, waitFor } from './lib/harness.mjs';
import { recordOpenedAddresses } from './lib/default_handler.mjs';
import { Page } from './lib/page.mjs';

// A loopback page server standing for a stranger's page: it records every request it gets.
async function startStranger() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    response.writeHead(200, { 'content-type': 'text/html' });
    const base = `http://127.0.0.1:${server.address().port}`;
    response.end(request.url === '/frame'
      ? `<!doctype html><title>Framed</title>
        <a href="${base}/top?from=frame" target="_top">Replace the window</a>
        <a href="${base}/inside">Stay in the frame</a>`
      : '<!doctype html><title>Sign in</title><h1>A fake sign-in page</h1>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

test('navigations of the main window to other origins reach the browser or nothing, and the page stays', { timeout: 180000 }, async () => {
  const stranger = await startStranger();
  try {
    await withSession(async (s) => {
      const opened = recordOpenedAddresses(s);
      const driver = await s.webdriver();
      const page = new Page(driver);
      await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), {
        what: 'the page and its bridge',
      });
      // Set once: a page that was replaced or reloaded would have lost it.
      await driver.execute('window.__samePage = true');
      const stillOnTheApp = () => driver.execute('return [window.__samePage === true, location.origin]');
      const { base } = stranger;
      await driver.execute(`const holder = document.createElement('div');
        holder.style.cssText = 'position:fixed;top:8px;left:8px;z-index:2147483647;background:#fff;padding:4px';
        holder.innerHTML = arguments[0];
        document.body.appendChild(holder);
        document.getElementById('assign').onclick = () => location.assign(arguments[1] + '/assigned?x=1');
        document.getElementById('data').onclick = () => location.assign('data:text/html,<h1>A fake sign-in page</h1>');`, [
        `<a href="${base}/link">Follow a link</a>
        <button id="assign">Assign the location</button>
        <form method="post" action="${base}/form"><input name="token" value="secret"><button>Post a form</button></form>
        <button id="data">Open a data page</button>
        <iframe title="Stranger" src="${base}/frame" style="width:300px;height:80px"></iframe>`,
        base,
      ]);

      // Each time from the top: the driver leaves a frame whose window began a navigation.
      const inTheFrame = async (act) => {
        await driver.command('POST', '/frame', { id: null });
        await driver.command('POST', '/frame', { id: await driver.execute('return document.querySelector("iframe[title=Stranger]")') });
        try {
          await act();
        } finally {
          await driver.command('POST', '/frame', { id: null });
        }
      };
      // Loaded before the window tries to leave: a top navigation that starts stops the loads
      // under way, the frame's as well.
      await inTheFrame(() => page.findByRole('link', 'Replace the window'));

      for (const [control, address] of [
        [['link', 'Follow a link'], `${base}/link`],
        [['button', 'Assign the location'], `${base}/assigned?x=1`],
        [['button', 'Post a form'], `${base}/form`],
      ]) {
        await page.click(...control);
        await waitFor(() => opened().includes(address), { what: `${address} at the default browser` });
        assert.deepEqual(await stillOnTheApp(), [true, 'corvane-app://localhost'], address);
      }

      // A frame of another origin (not sandboxed, the worst case) aims at the top: refused as
      // well, while the frame's own navigations go on.
      await inTheFrame(() => page.click('link', 'Replace the window'));
      await waitFor(() => opened().includes(`${base}/top?from=frame`), { what: 'the frame\'s top link at the default browser' });
      await inTheFrame(() => page.click('link', 'Stay in the frame'));
      await waitFor(() => stranger.requests.includes('GET /inside'), { what: 'the frame navigating itself' });
      assert.deepEqual(await stillOnTheApp(), [true, 'corvane-app://localhost']);

      // Any other scheme is dropped.
      await page.click('button', 'Open a data page');
      await waitFor(() => s.logText().includes('window main did not open data:text/html,'), { what: 'the dropped address in the log' });
      assert.deepEqual(await stillOnTheApp(), [true, 'corvane-app://localhost']);

      // Nothing but the frame's own pages ever left for the stranger, the form's secret least of all.
      assert.deepEqual(stranger.requests, ['GET /frame', 'GET /inside']);
      assert.deepEqual(opened(), [`${base}/link`, `${base}/assigned?x=1`, `${base}/form`, `${base}/top?from=frame`]);
      assert.equal((await s.visibleWindows('Corvane')).length, 1);

      // A document no load brings (about:blank) gets past the guard; the window goes back to the app.
      await driver.execute('location.assign("about:blank")');
      await waitFor(() => s.logText().includes('window main was made to show about:blank'), { what: 'the return in the log' });
      await waitFor(async () => {
        try {
          return await driver.execute('return location.href === "corvane-app://localhost/" && !!window.__CORVANE_IPC__');
        } catch {
          return false;  // between the two documents
        }
      }, { what: 'the app page back in the window' });
    });
  } finally {
    stranger.close();
  }
});
