// What the page hands to the desktop and what it may reach: links for other programs, web
// pages for the default browser, downloads, the secure context, windows it opened, and the
// content-security policy — all in the real window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';

// Makes two recording programs the desktop's default handlers inside the session's own XDG
// folders: one for web addresses (the "default browser"), one for corvane-launch links.
function installRecordingHandlers(s) {
  const handlers = { browser: ['http', 'https'], launcher: ['corvane-launch'] };
  const applications = join(s.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(s.env.XDG_CONFIG_HOME, { recursive: true });
  const records = {};
  let defaults = '[Default Applications]\n';
  for (const [name, schemes] of Object.entries(handlers)) {
    records[name] = join(s.root, `${name}-received.txt`);
    const script = join(s.root, `record-${name}.sh`);
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${records[name]}'\n`);
    chmodSync(script, 0o755);
    writeFileSync(join(applications, `corvane-test-${name}.desktop`), [
      '[Desktop Entry]', 'Type=Application', `Name=Test ${name}`, `Exec=${script} %u`, 'NoDisplay=true',
      `MimeType=${schemes.map((scheme) => `x-scheme-handler/${scheme};`).join('')}`, '',
    ].join('\n'));
    for (const scheme of schemes) defaults += `x-scheme-handler/${scheme}=corvane-test-${name}.desktop\n`;
  }
  writeFileSync(join(s.env.XDG_CONFIG_HOME, 'mimeapps.list'), defaults);
  const received = (name) => (existsSync(records[name]) ? readFileSync(records[name], 'utf8').split('\n').filter(Boolean) : []);
  return { received };
}

async function openPage(s, extraEnv) {
  const driver = await s.webdriver([], extraEnv);
  await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), {
    what: 'the page and its bridge',
  });
  return { driver, page: new Page(driver) };
}

// Puts a control on top of the page, where a click reaches it.
function addControl(driver, html) {
  return driver.execute(`const holder = document.createElement('div');
    holder.style.cssText = 'position:fixed;top:8px;left:8px;z-index:2147483647;background:#fff;padding:4px';
    holder.innerHTML = arguments[0];
    document.body.appendChild(holder);`, [html]);
}

test('links for other programs and web pages leave for the desktop; the window and its page stay', async () => {
  await withSession(async (s) => {
    const handlers = installRecordingHandlers(s);
    const { driver, page } = await openPage(s);
    await driver.execute('window.__samePage = true');
    const launch = 'corvane-launch://launch?profile=default&cwd=%2Ftmp';
    await addControl(driver, `<a href="${launch}">Launch</a>
      <a href="https://example.test/docs?x=1" target="_blank">Docs</a>
      <button id="open">Open</button>
      <a href="/elsewhere" target="_blank">In app</a>`);
    // Inline handlers are refused by the policy; a handler set from script is not.
    await driver.execute(`document.getElementById('open').onclick = () => {
      window.__opened = window.open('http://example.test/opened');
    };`);

    await page.click('link', 'Launch');
    await waitFor(() => handlers.received('launcher').length > 0, { what: 'the launch link at its handler' });
    assert.deepEqual(handlers.received('launcher'), [launch]);

    await page.click('link', 'Docs');
    await page.click('button', 'Open');
    await waitFor(() => handlers.received('browser').length === 2, { what: 'both web pages at the default browser' });
    assert.deepEqual(handlers.received('browser').sort(), ['http://example.test/opened', 'https://example.test/docs?x=1']);

    // An app page asked for in a new window opens nowhere.
    await page.click('link', 'In app');
    assert.equal(await driver.execute('return window.__samePage === true && location.pathname'), '/');
    assert.equal(await driver.execute('return window.__opened'), null);
    assert.equal((await driver.command('GET', '/window/handles')).length, 1);
    assert.deepEqual(await s.visibleWindows('Test browser'), []);
    assert.equal((await s.visibleWindows('Corvane')).length, 1);
    assert.equal(handlers.received('browser').length, 2);

    // A loopback page in a window of its own may send web pages to the browser, but it
    // cannot start other programs through their links.
    const chat = createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(`<!doctype html><title>Chat</title>
        <a href="corvane-launch://launch?profile=from-chat">Remote launch</a>
        <a href="https://example.test/from-chat" target="_blank">Chat docs</a>`);
    });
    await new Promise((resolve) => chat.listen(0, '127.0.0.1', resolve));
    try {
      const url = `http://127.0.0.1:${chat.address().port}/chat`;
      const created = await driver.invoke('webview|create_webview_window', {
        options: { label: 'corvane-chat-popout', url, title: 'Chat', width: 600, height: 400 },
      });
      assert.equal(created.ok, true);
      await waitFor(async () => {
        for (const handle of await driver.command('GET', '/window/handles')) {
          await driver.command('POST', '/window', { handle });
          if ((await driver.title()) === 'Chat') return true;
        }
        return false;
      }, { what: 'the chat window under WebDriver' });
      await page.click('link', 'Remote launch');
      await page.click('link', 'Chat docs');
      await waitFor(() => handlers.received('browser').length === 3, { what: 'the chat page\'s web link at the browser' });
      assert.equal(handlers.received('browser')[2], 'https://example.test/from-chat');
      assert.deepEqual(handlers.received('launcher'), [launch]);
      assert.match(await driver.execute('return location.href'), /\/chat$/);
    } finally {
      chat.close();
    }
  });
});

test('a Blob download lands in the download folder under its own name, never over a file there', async () => {
  await withSession(async (s) => {
    const downloads = join(s.home, 'Downloads');
    mkdirSync(downloads, { recursive: true });
    writeFileSync(join(downloads, 'report.txt'), 'kept');
    const { driver, page } = await openPage(s);
    await addControl(driver, '<button id="save">Save report</button>');
    await driver.execute(`let n = 0;
      document.getElementById('save').onclick = () => {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['report ' + (++n)], { type: 'text/plain' }));
        link.download = 'report.txt';
        document.body.appendChild(link);
        link.click();
        link.remove();
      };`);
    await page.click('button', 'Save report');
    await waitFor(() => existsSync(join(downloads, 'report (1).txt')) && readFileSync(join(downloads, 'report (1).txt'), 'utf8'),
      { what: 'the first download' });
    await page.click('button', 'Save report');
    await waitFor(() => existsSync(join(downloads, 'report (2).txt')) && readFileSync(join(downloads, 'report (2).txt'), 'utf8'),
      { what: 'the second download' });
    assert.equal(readFileSync(join(downloads, 'report.txt'), 'utf8'), 'kept');
    assert.equal(readFileSync(join(downloads, 'report (1).txt'), 'utf8'), 'report 1');
    assert.equal(readFileSync(join(downloads, 'report (2).txt'), 'utf8'), 'report 2');
    assert.deepEqual(readdirSync(downloads).sort(), ['report (1).txt', 'report (2).txt', 'report.txt']);
    assert.equal(await driver.execute('return location.pathname'), '/');
  });
});

test('the page starts at the root of a secure origin with Web Crypto and the clipboard', async () => {
  await withSession(async (s) => {
    const { driver, page } = await openPage(s);
    const facts = await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        (async () => {
          const key = await crypto.subtle.importKey('raw', new TextEncoder().encode('key'), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
          const mac = new Uint8Array(await crypto.subtle.sign('HMAC', key, new TextEncoder().encode('text')));
          return { href: location.href, secure: isSecureContext, uuid: crypto.randomUUID(),
            mac: [...mac].map((b) => b.toString(16).padStart(2, '0')).join(''),
            clipboard: typeof (navigator.clipboard && navigator.clipboard.writeText) };
        })().then(done, (error) => done({ error: String(error) }));`,
      args: [],
    });
    assert.equal(facts.href, 'corvane-app://localhost/');
    assert.equal(facts.secure, true);
    assert.match(facts.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // HMAC-SHA-256("key", "text"), as any other implementation computes it.
    assert.equal(facts.mac, '6afa9046a9579cad143a384c1b564b9a250d27d6f6a63f9f20bf3a7594c9e2c6');
    assert.equal(facts.clipboard, 'function');

    // Writing to the clipboard from a click works, and the text reads back.
    await addControl(driver, '<button id="copy">Copy</button><output id="copied"></output>');
    await driver.execute(`document.getElementById('copy').onclick = () => navigator.clipboard.writeText('copied text')
      .then(() => navigator.clipboard.readText())
      .then((text) => { document.getElementById('copied').textContent = 'clipboard: ' + text; },
            (error) => { document.getElementById('copied').textContent = 'clipboard failed: ' + error; });`);
    await page.click('button', 'Copy');
    await page.waitForText('clipboard: copied text');
  });
});

test('a page learns when the windows it opened are created and destroyed', async () => {
  await withSession(async (s) => {
    const { driver } = await openPage(s);
    await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        window.__heard = [];
        const ipc = window.__CORVANE_IPC__;
        Promise.all(['window://created', 'window://error', 'window://destroyed'].map((name) =>
          ipc.listen(name, (event) => window.__heard.push([name, event.payload])))).then(() => done(true));`,
      args: [],
    });
    const open = (label, title) => driver.invoke('webview|create_webview_window', {
      options: { label, url: '/?pellwick-popout=1', title, width: 440, height: 700 },
    });
    assert.deepEqual(await open('pellwick-popout', 'Corvane Pellwick'), { ok: true, value: null });
    const twice = await open('pellwick-popout', 'Corvane Pellwick');
    assert.equal(twice.ok, false);
    await waitFor(() => s.visibleWindows('Corvane Pellwick').then((w) => w.length === 1), { what: 'the pop-out window' });
    const heard = () => driver.execute('return window.__heard');
    await waitFor(async () => (await heard()).length >= 2, { what: 'the created and error notifications' });
    assert.deepEqual((await heard()).slice(0, 2), [
      ['window://created', { label: 'pellwick-popout' }],
      ['window://error', { label: 'pellwick-popout', error: 'a window with the label pellwick-popout already exists' }],
    ]);

    // Closed by the page, then one closed as its close button would.
    assert.deepEqual(await driver.invoke('window|close', { label: 'pellwick-popout' }), { ok: true, value: null });
    await waitFor(async () => (await heard()).length === 3, { what: 'the destroyed notification' });
    assert.deepEqual((await heard())[2], ['window://destroyed', { label: 'pellwick-popout' }]);

    assert.equal((await open('pellwick-popout', 'Corvane Pellwick')).ok, true);
    const [id] = await waitFor(() => s.visibleWindows('Corvane Pellwick').then((w) => w.length && w), { what: 'the pop-out again' });
    await s.closeWindow(id);
    await waitFor(async () => (await heard()).length === 5, { what: 'the second destroyed notification' });
    assert.deepEqual((await heard()).slice(3), [
      ['window://created', { label: 'pellwick-popout' }],
      ['window://destroyed', { label: 'pellwick-popout' }],
    ]);
    assert.deepEqual(await driver.invoke('window|get_all_windows'), { ok: true, value: ['main'] });
  });
});

test('the policy lets the page reach loopback peers and the account server, and nothing else', async () => {
  // A loopback peer that answers CORS for the app origin and serves a picture.
  const peer = createServer((request, response) => {
    response.writeHead(200, {
      'access-control-allow-origin': 'corvane-app://localhost',
      'content-type': request.url === '/picture.svg' ? 'image/svg+xml' : 'text/plain',
    });
    response.end(request.url === '/picture.svg'
      ? '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>' : 'peer');
  });
  await new Promise((resolve) => peer.listen(0, '127.0.0.1', resolve));
  const port = peer.address().port;
  try {
    await withSession(async (s) => {
      const { driver } = await openPage(s, { CORVANE_DEV_AUTH_SERVER: `http://127.0.0.1:${port}` });
      const outcome = await driver.command('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          const port = arguments[0];
          const violations = [];
          document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
          const reach = (url) => fetch(url).then((r) => r.text(), (e) => 'blocked');
          const picture = (src) => new Promise((resolve) => {
            const img = new Image();
            img.onload = () => resolve('shown');
            img.onerror = () => resolve('refused');
            img.src = src;
          });
          (async () => {
            const blob = URL.createObjectURL(new Blob(['<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>'], { type: 'image/svg+xml' }));
            const result = {
              authServer: window.CORVANE_AUTH_SERVER,
              loopback: await reach('http://127.0.0.1:' + port + '/x'),
              localhost: await reach('http://localhost:' + port + '/x'),
              ipv6: await reach('http://[::1]:' + port + '/x'),
              buildAccountServer: await reach('https://account.orvinta.com/auth/validate'),
              blobPicture: await picture(blob),
              dataPicture: await picture('data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>')),
              loopbackPicture: await picture('http://127.0.0.1:' + port + '/picture.svg'),
            };
            await new Promise((resolve) => setTimeout(resolve, 100));  // violation reports are queued tasks
            result.violations = violations.sort();
            return result;
          })().then(done, (error) => done({ error: String(error) }));`,
        args: [port],
      });
      assert.deepEqual(outcome, {
        authServer: `http://127.0.0.1:${port}`,
        loopback: 'peer',
        localhost: 'blocked',
        ipv6: 'blocked',
        buildAccountServer: 'blocked',
        blobPicture: 'shown',
        dataPicture: 'shown',
        loopbackPicture: 'refused',
        violations: [
          `connect-src http://[::1]:${port}/x`,
          `connect-src http://localhost:${port}/x`,
          'connect-src https://account.orvinta.com/auth/validate',
          `img-src http://127.0.0.1:${port}/picture.svg`,
        ].sort(),
      });
    });
  } finally {
    peer.close();
  }
});

test('a dev account server other than a loopback http origin is ignored', async () => {
  await withSession(async (s) => {
    const { driver } = await openPage(s, { CORVANE_DEV_AUTH_SERVER: 'http://localhost:4000' });
    assert.equal(await driver.execute('return window.CORVANE_AUTH_SERVER'), 'https://account.orvinta.com');
    assert.match(s.logText(), /CORVANE_DEV_AUTH_SERVER ignored/);
  });
});
