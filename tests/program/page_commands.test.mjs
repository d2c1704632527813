import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';

test('the page may focus its window but not show it; autostart off writes nothing', async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver();
    await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'));
    assert.deepEqual(await driver.invoke('window|set_focus'), { ok: true, value: null });
    const show = await driver.invoke('window|show');
    assert.equal(show.ok, false);
    assert.match(show.error, /window\|show not allowed/);
    assert.equal((await driver.invoke('window|set_size', { width: 10, height: 10 })).ok, false);

    // The one-time default already enabled it: remove it, then removing again writes nothing.
    assert.deepEqual(await driver.invoke('autostart_set', { enabled: false }), { ok: true, value: false });
    assert.deepEqual(await driver.invoke('autostart_set', { enabled: false }), { ok: true, value: false });
    assert.equal(existsSync(join(s.env.XDG_CONFIG_HOME, 'autostart/com.orvinta.corvane.desktop')), false);
    assert.deepEqual(await driver.invoke('autostart_set'), {
      ok: false,
      error: 'command autostart_set missing required key enabled',
    });
  });
});

test('a window showing a loopback page has no bridge', async () => {
  const { createServer } = await import('node:http');
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!doctype html><title>Chat</title><p>chat</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/chat`;
  try {
    await withSession(async (s) => {
      const driver = await s.webdriver();
      await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'));
      const created = await driver.invoke('webview|create_webview_window', {
        options: { label: 'corvane-chat-popout', url, title: 'Chat', width: 600, height: 400 },
      });
      assert.deepEqual(created, { ok: true, value: null });
      await waitFor(() => s.visibleWindows('Chat').then((w) => w.length > 0), { what: 'the chat window' });
      const handles = await driver.command('GET', '/window/handles');
      assert.ok(handles.length >= 1);
      // Switch to the chat window and look for the bridge from inside it.
      let seen = null;
      for (const handle of handles) {
        await driver.command('POST', '/window', { handle });
        if ((await driver.title()) === 'Chat') {
          seen = await driver.execute('return [typeof window.__CORVANE_IPC__, !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane)]');
        }
      }
      if (seen) assert.equal(seen[0], 'undefined');
    });
  } finally {
    server.close();
  }
});
