import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withSession, waitFor } from './lib/harness.mjs';
import { recordOpenedAddresses } from './lib/default_handler.mjs';

const bridgeReady = 'return !!window.__CORVANE_IPC__ && document.readyState === "complete"';

// Runs every call of `calls` ([command, arguments as a JavaScript expression]) through the
// page's bridge, one after the other, and resolves to their outcomes. The arguments are
// built inside the page, so they may be what no WebDriver message could carry.
function invokeAll(driver, calls) {
  const list = calls.map(([command, args]) => `[${JSON.stringify(command)}, () => (${args})]`).join(',\n');
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const nested = (levels) => { let v = 1; for (let i = 0; i < levels; i++) v = [v]; return v; };
      const huge = 'x'.repeat(1024 * 1024);
      const calls = [${list}];
      (async () => {
        const outcomes = [];
        for (const [command, args] of calls) {
          try {
            outcomes.push({ ok: true, value: await window.__CORVANE_IPC__.invoke(command, args()) });
          } catch (error) {
            const text = String(error && error.message);
            // Replies may quote a huge argument: keep both ends of the text.
            outcomes.push({ ok: false, error: text.length > 600 ? text.slice(0, 300) + '…' + text.slice(-300) : text });
          }
        }
        return outcomes;
      })().then(done, (error) => done([{ ok: false, error: 'script: ' + error }]));`,
    args: [],
  });
}

test('no page input ends the program: wrong types, odd shapes, deep nesting and huge texts get errors', { timeout: 120000 }, async (t) => {
  await withSession(async (s) => {
    // http has no handler, so opening an http link fails in the desktop's own open call.
    const opened = recordOpenedAddresses(s, ['https', 'mailto']);
    const { stdout: httpHandlers } = await s.tool('gio', ['mime', 'x-scheme-handler/http']);
    const httpUnhandled = !/Default application|Registered applications/.test(httpHandlers);
    const driver = await s.webdriver();
    await waitFor(() => driver.execute(bridgeReady));
    await driver.command('POST', '/timeouts', { script: 120000 });
    const refused = [
      ['dialog|open', "{ options: { directory: 'yes' } }", /field `directory`: invalid type: string "yes", expected a boolean/],
      ['dialog|open', '{ options: { multiple: 1, filters: "all" } }', /field `multiple`/],
      ['dialog|open', '{ options: { filters: [{ name: "M", extensions: [3] }] } }', /`extensions`: invalid type: integer `3`/],
      ['dialog|open', "'text'", /expected a map/],
      ['dialog|open', '[1, 2]', /expected a map/],
      ['dialog|open', '{ options: nested(100000) }', /^invalid args for command `dialog\|open`: nested deeper than 64 levels$/],
      ['dialog|open', '(() => { const o = {}; o.o = o; return o; })()', /nested deeper than 64 levels/],
      ['dialog|open', '{ options: { directory: 10n } }', /BigInt/],
      ['webview|create_webview_window', "{ options: { label: 'x', visible: 'no' } }", /field `visible`/],
      ['webview|create_webview_window', "{ options: { label: 'x', width: 1e300 } }", /field `width`/],
      ['webview|create_webview_window', "{ options: { label: 'x', backgroundColor: [1, 2, 1e300] } }", /field `backgroundColor`/],
      ['webview|create_webview_window', '{ options: { label: huge, url: "file:///" + huge } }', /a window cannot show file:/],
      ['window|close', '{ label: 5 }', /invalid type: integer `5`, expected a string/],
      ['window|close', "'main'", /expected a map/],
      ['window|set_focus', '{ label: huge }', /window not found: x/],
      ['window|set_theme', '{ value: [] }', /invalid type: sequence, expected a string/],
      ['window|is_visible', '{ label: {} }', /invalid type: map, expected a string/],
      ['event|listen', '{ event: 1 }', /invalid type: integer `1`, expected a string/],
      ['event|unlisten', "{ event: 'x', eventId: 'one' }", /expected i32/],
      ['event|emit', '{ event: huge + "!" }', /invalid event name/],
      ['event|emit_to', "{ target: null, event: 'x' }", /invalid type: null, expected a string/],
      ['shell|open', '{ path: huge }', /is not allowed to be opened/],
      ['shell|open', '{ path: nested(50) }', /invalid type: sequence, expected a string/],
      ['shell|open', '{ path: () => "https://example.com" }', /missing required key path/],
      ['deep-link|is_registered', '{ protocol: false }', /expected a string/],
      ['deep-link|register', '{ protocol: huge }', /is not configured for this application/],
      ['autostart_set', "{ enabled: 'yes' }", /invalid args `enabled` for command `autostart_set`/],
      ['autostart_set', '{ enabled: nested(100000) }', /nested deeper than 64 levels/],
      ['update_set_channel', '{ channel: 7 }', /invalid args `channel`/],
      ['update_set_channel', '{ channel: huge }', /The update channel must be release or beta/],
      ['update_check', "{ channel: ['beta'] }", /invalid args `channel`/],
      ['update_check', "'beta'", /expected a map/],
      ['update_install', '{ accessToken: 5 }', /invalid args `accessToken`/],
      ['backend_status', '{ state: nested(100000) }', /nested deeper than 64 levels/],
    ];
    const outcomes = await invokeAll(driver, refused);
    assert.equal(outcomes.length, refused.length);
    refused.forEach(([command, args, expected], i) => {
      assert.equal(outcomes[i].ok, false, `${command} ${args} was not refused`);
      assert.match(outcomes[i].error, expected, `${command} ${args}`);
    });

    // Replies quote at most 200 characters of an argument; event names are bounded; a text
    // that JSON cannot carry is named for what it is; a mail link loses its attachments.
    const bounded = [
      ['window|set_focus', '{ label: "é".repeat(300) }', { ok: false, error: `window not found: ${'é'.repeat(200)}…` }],
      ['event|emit', '{ event: "e".repeat(257) }',
        { ok: false, error: `invalid event name: longer than 256 characters: ${'e'.repeat(200)}…` }],
      ['event|listen', '{ event: "e".repeat(257) }',
        { ok: false, error: `invalid event name: longer than 256 characters: ${'e'.repeat(200)}…` }],
      ['event|emit', '{ event: "e".repeat(256) }', { ok: true, value: null }],
      ['app_about', '{ note: "\\ud800" }', { ok: false, error: 'the message is not valid UTF-8 JSON' }],
      ['app_about', '{ note: "\\udc00 after" }', { ok: false, error: 'the message is not valid UTF-8 JSON' }],
      ['shell|open', "{ path: 'mailto:help@orvinta.com?subject=Logs&attach=/etc/passwd&body=Hi' }", { ok: true, value: null }],
      // A line break in a mail field, encoded or not, would give the mail header lines of its own.
      ['shell|open', "{ path: 'mailto:help@orvinta.com?subject=Logs%0d%0ABcc:evil@example.test' }",
        { ok: false, error: 'the URL mailto:help@orvinta.com?subject=Logs%0d%0ABcc:evil@example.test is not allowed to be opened: its subject field holds a line break' }],
      ['shell|open', "{ path: 'mailto:help@orvinta.com?body=Hi\\nBcc: evil@example.test' }",
        { ok: false, error: 'the URL mailto:help@orvinta.com?body=Hi\nBcc: evil@example.test is not allowed to be opened: its body field holds a line break' }],
      ['shell|open', '{ path: "mailto:help@orvinta.com?subject=" + huge + "%0A" }',
        { ok: false, error: `the URL mailto:help@orvinta.com?subject=${'x'.repeat(168)}… is not allowed to be opened: its subject field holds a line break` }],
    ];
    assert.deepEqual(await invokeAll(driver, bounded), bounded.map(([, , outcome]) => outcome));
    await waitFor(() => opened().length === 1, { what: 'the mail link to reach the mail program' });
    assert.deepEqual(opened(), ['mailto:help@orvinta.com?subject=Logs&body=Hi']);

    // A link the desktop fails to open is quoted as briefly, the desktop's own words included.
    if (httpUnhandled) {
      const [failed] = await invokeAll(driver, [['shell|open', '{ path: "http://example.test/" + huge }']]);
      assert.equal(failed.ok, false);
      assert.match(failed.error, new RegExp(`^could not open http://example\\.test/${'x'.repeat(180)}…: [^x]{1,200}$`));
    } else {
      t.diagnostic('left out the failing open: this machine has an application for http links');
    }

    // Messages posted straight to the handler, past the bridge, as a script that never saw
    // the bridge's token would: each is refused before anything reads its command.
    const forged = await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const channel = window.webkit.messageHandlers.corvane;
        const messages = ['text', 7, null, [], {}, { command: 'app_about', args: '{}' },
          { token: 5, command: 'app_about', args: '{}' }, { token: 'a'.repeat(64), command: 'app_about', args: '{}' }];
        (async () => {
          const outcomes = [];
          for (const message of messages) {
            try {
              outcomes.push('answered: ' + await channel.postMessage(message));
            } catch (error) {
              outcomes.push(String(error && error.message));
            }
          }
          return outcomes;
        })().then(done, (error) => done(['script: ' + error]));`,
      args: [],
    });
    assert.equal(forged.length, 8);
    for (const outcome of forged) assert.match(outcome, /the message does not come from this page's bridge/);

    // Still answering, with its one window and no dialog or new window on the way.
    assert.deepEqual(await driver.invoke('app_about'), { ok: true, value: { version: '0.4.10', buildProfile: 'release' } });
    assert.deepEqual(await driver.invoke('window|get_all_windows'), { ok: true, value: ['main'] });
    assert.equal((await s.visibleWindows('Corvane')).length, 1);
  });
});

test('events sent right after a listen reach the new listener', { timeout: 60000 }, async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver();
    await waitFor(() => driver.execute(bridgeReady));
    const heard = await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const ipc = window.__CORVANE_IPC__;
        const heard = [];
        // Neither call waits for the other: the shell has the listener before the page has its id.
        const listening = ipc.listen('probe-early', (event) => heard.push(event.payload));
        const sent = [ipc.emit('probe-early', 1), ipc.emitTo('main', 'probe-early', 2)];
        Promise.all([listening, ...sent])
          .then(() => ipc.emit('probe-early', 3))
          .then(() => ipc.invoke('app|version'))
          .then(() => done(heard), (error) => done(['failed: ' + error]));`,
      args: [],
    });
    assert.deepEqual(heard, [1, 2, 3]);
  });
});
