// Live activity and the agent pages in the real window against the UI-server stand-in: a
// running job's trace arriving call by call, the archive of old runs paged by the server, a delegated job watched in the chat page, which
// frames the local chat UI, the launch page's local chat and its launch link handed to the
// desktop, and a laboratory design saved and exported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';
import { signIn, startAccountStandin } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const owner = { email: 'owner@example.test', password: 'live-and-agents', id: 'user-owner', emailVerified: true };
const SESSION = 'session-3f8a2c1e-7b4d-4e9a-9c21-5d6e7f8a9b0c';

// The local chat UI: a page on a loopback port that records what the frames asked for.
async function startChatUi() {
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(request.url);
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><title>REZ chat</title><h1>REZ chat</h1>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const close = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  });
  return { origin: `http://127.0.0.1:${server.address().port}`, asked, close };
}

// A recording program as the desktop's handler of corvane-launch links, in the session's own XDG folders.
function installLaunchHandler(s) {
  const applications = join(s.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(s.env.XDG_CONFIG_HOME, { recursive: true });
  const record = join(s.root, 'launcher-received.txt');
  const script = join(s.root, 'record-launcher.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(applications, 'corvane-test-launcher.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test launcher', `Exec=${script} %u`, 'NoDisplay=true',
    'MimeType=x-scheme-handler/corvane-launch;', '',
  ].join('\n'));
  writeFileSync(join(s.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/corvane-launch=corvane-test-launcher.desktop\n');
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

async function goTo(driver, path) {
  await driver.execute("history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", [path]);
}

// Picks an option of a select the way a user does: a real click on it.
async function choose(page, driver, value) {
  const option = await driver.execute('return [...document.querySelectorAll("option")].find((o) => o.value === arguments[0]) || null', [value]);
  assert.ok(option, `no option ${value}`);
  await page.click(option);
}

const attribute = (driver, element, name) => driver.execute('return arguments[0].getAttribute(arguments[1])', [element, name]);
const calls = (driver) => driver.execute('return document.querySelectorAll(".live-event--call").length');

test('live activity and the agent pages in the real window', { timeout: 300000 }, async (t) => {
  const chat = await startChatUi();
  try {
    await withSession(async (s) => {
      const journal = join(s.root, 'journal.jsonl');
      const fixtures = join(s.root, 'fixtures');
      mkdirSync(fixtures, { recursive: true });
      writeFileSync(join(fixtures, 'jobs.json'), JSON.stringify({ chatUiUrl: `${chat.origin}/` }));
      writeFileSync(join(fixtures, 'chat.json'), JSON.stringify({
        deepseekAvailable: true,
        selection: { provider: 'local', modelConfigurationId: 'qwen3-coder-30b' },
        launchUrl: `${chat.origin}/`,
        configurations: [{ id: 'qwen3-coder-30b', label: 'Qwen3 Coder 30B', model: 'qwen3-coder:30b', provider: 'llama-server', resident: true }],
      }));
      const launched = installLaunchHandler(s);
      const accountOrigin = await startAccountStandin(s, [owner]);
      const driver = await s.webdriver([], {
        CORVANE_DEV_AUTH_SERVER: accountOrigin,
        CORVANE_STANDIN_JOURNAL: journal,
        CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures,
      });
      const page = new Page(driver);
      await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), { what: 'the page and its bridge' });
      await signIn(page, owner);
      await page.findByRole('heading', 'Studio', { timeout: 60000 });
      const requests = () => standinRequests(journal, 'ui-server');

      await t.test('a running job shows in the Live tab and its trace arrives call by call', async () => {
        await goTo(driver, '/runs');
        await page.click('link', 'Live');
        await page.findByRole('heading', 'Live activity');
        await page.findByRole('button', 'Running job fix-parser-1', { timeout: 20000 });
        await waitFor(async () => (await calls(driver)) >= 1, { what: 'the first call of the trace' });
        const first = await calls(driver);
        await waitFor(async () => (await calls(driver)) > first, { timeout: 20000, what: 'a later call arriving' });
        const traces = requests().filter((r) => r.path === '/api/live/jobs/rez-trace-fix-parser-0001');
        assert.ok(traces.length >= 2, 'the trace is asked after each feed refresh');
        assert.ok(traces.every((r) => r.token === 'ok' && r.status === 200));
        await page.findByRole('status', /^live · \d+ jobs$/);
        assert.match(await driver.execute('return document.querySelector(\'[aria-label="Detected GPU 0"]\').innerText'), /Detected GPU 0 · NVIDIA GeForce RTX 4090/);
      });

      await t.test('the archive of old runs is paged by the server and a new sort starts at its first page', async () => {
        await page.click('button', 'Old runs');
        const archived = () => requests().filter((r) => r.path.startsWith('/api/live/archive?')).map((r) => ({ query: new URLSearchParams(r.path.split('?')[1]), status: r.status, token: r.token }));
        // The rows shown: the id behind each pick box and the Started and Calls cells.
        const rows = () => driver.execute(`return [...document.querySelectorAll('table[aria-label="Old runs"] tbody tr')].map((tr) => ({
          id: tr.querySelector('input[type=checkbox]').getAttribute('aria-label').replace(/^Pick /, ''),
          started: tr.cells[1].innerText.trim(),
          calls: Number(tr.cells[6].innerText),
        }))`);
        const disabled = async (name) => driver.execute('return arguments[0].disabled', [await page.findByRole('button', name)]);

        await page.findByRole('status', '1–25 of 36');
        const first = await rows();
        assert.equal(first.length, 25);
        assert.equal(await disabled('Previous'), true);
        assert.equal(await disabled('Next'), false);
        const opening = archived().at(-1);
        assert.deepEqual([opening.query.get('limit'), opening.query.get('offset'), opening.query.get('sort'), opening.query.get('dir'), opening.status, opening.token],
          ['25', '0', 'startedAt', 'desc', 200, 'ok']);

        await page.click('button', 'Next');
        await page.findByRole('status', '26–36 of 36');
        const second = await rows();
        assert.equal(second.length, 11);
        assert.equal(await disabled('Next'), true);
        assert.equal(await disabled('Previous'), false);
        assert.equal(archived().at(-1).query.get('offset'), '25');
        // The second page goes on where the first stopped: no row twice, newest first throughout.
        const ids = [...first, ...second].map((row) => row.id);
        assert.equal(new Set(ids).size, 36);
        const started = [...first, ...second].map((row) => row.started);
        assert.deepEqual(started, [...started].sort().reverse());

        await page.click('button', 'Previous');
        await page.findByRole('status', '1–25 of 36');
        assert.deepEqual((await rows()).map((row) => row.id), first.map((row) => row.id));

        // From the second page, a new sort asks for the first page of the new order.
        await page.click('button', 'Next');
        await page.findByRole('status', '26–36 of 36');
        await page.click('button', 'Calls');
        await waitFor(() => archived().some((r) => r.query.get('sort') === 'toolCalls'), { what: 'the archive sorted by calls' });
        const sorted = archived().filter((r) => r.query.get('sort') === 'toolCalls');
        assert.deepEqual([...new Set(sorted.map((r) => [r.query.get('dir'), r.query.get('offset'), r.status].join()))], ['desc,0,200']);
        await page.findByRole('status', '1–25 of 36');
        await waitFor(async () => (await rows()).map((row) => row.id).join() !== first.map((row) => row.id).join(), { what: 'the rows in the new order' });
        const calls = (await rows()).map((row) => row.calls);
        assert.equal(calls.length, 25);
        assert.deepEqual(calls, [...calls].sort((a, b) => b - a));
        assert.equal(await disabled('Previous'), true);

        await page.click('button', 'Live');
      });

      await t.test('a delegated job is watched in the chat page, which frames the local chat UI', async () => {
        await page.click('button', /^running dlg-4471/);
        await page.click('link', 'Watch in chat');
        await page.findByRole('heading', 'Corvane Chat');
        // The frame comes after the heading, once the chat's address has been read.
        const frame = await waitFor(() => driver.execute('return document.querySelector("iframe[title=\'Corvane Chat\']")'), { what: 'the chat frame' });
        assert.equal(await driver.execute('return location.pathname + location.search'), `/corvane-chat?session=${SESSION}`);
        assert.equal(await attribute(driver, frame, 'src'), `${chat.origin}/corvane-chat/open?session=${SESSION}`);
        await waitFor(() => chat.asked.includes(`/corvane-chat/open?session=${SESSION}`), { what: 'the frame loading the session page' });
        // A label's name here takes in its select's options too, so the start names it.
        const selector = await page.findByRole('combobox', /^Chat model /);
        assert.equal(await driver.execute('return arguments[0].value', [selector]), 'local:qwen3-coder-30b');
      });

      await t.test('the launch page opens a local chat and hands its launch link to the desktop', async () => {
        await page.click('link', 'Launch Chat GUI');
        const kind = await page.findByRole('combobox', /^Corvane /);
        assert.equal(await driver.execute('return arguments[0].value', [kind]), 'rez');
        await waitFor(() => driver.execute('return !!document.querySelector("option[value=\'local:qwen3-coder-30b\']")'), { what: 'the local models' });
        await choose(page, driver, 'local:qwen3-coder-30b');
        await page.click('button', 'Open REZ chat');
        await page.findByRole('status', /^REZ chat is open below on rez-qwen3-coder-30b\./);
        await waitFor(() => chat.asked.includes('/?model=qwen3-coder-30b'), { what: 'the embedded REZ chat' });
        const launch = requests().find((r) => r.method === 'POST' && r.path === '/api/rez/manual/launch');
        assert.deepEqual([launch.status, launch.body], [200, { modelConfigurationId: 'qwen3-coder-30b' }]);

        await choose(page, driver, 'claude');
        const folder = await page.findByRole('textbox', 'Folder');
        await page.type(folder, "/tmp/it's here", { clear: true });
        const willRun = "cd '/tmp/it'\\''s here' && corvane providers launch claude-deepseek-pro";
        await waitFor(async () => (await driver.execute('return document.querySelector("[aria-label=\'Will run\']").textContent')) === willRun, { what: 'the run line' });
        await driver.execute('window.__samePage = true');
        await page.click('button', 'Launch Claude Code');
        await waitFor(() => launched().length > 0, { what: 'the launch link at its handler' });
        assert.deepEqual(launched(), ['corvane-launch://launch?profile=claude-deepseek-pro&cwd=%2Ftmp%2Fit%27s+here']);
        await page.findByRole('status', /^Launched at .+ see below\.$/);
        assert.equal(await driver.execute('return window.__samePage === true && location.pathname'), '/launch');
      });

      await t.test('a laboratory design is saved as a draft and exported as a file', async () => {
        await goTo(driver, '/corvane-laboratory');
        const exportButton = await page.findByRole('button', 'Export design');
        assert.equal(await driver.execute('return arguments[0].disabled', [exportButton]), true);
        await page.type(await page.findByRole('textbox', 'Objective'), 'Fix the flaky login test');
        await page.click('button', 'Save draft');
        await page.findByRole('status', 'Saved');
        const stored = JSON.parse((await page.storage())['corvane-laboratory-draft']);
        assert.equal(stored.objective, 'Fix the flaky login test');
        const downloads = join(s.home, 'Downloads');
        await page.click(exportButton);
        const file = join(downloads, 'untitled-corvane-design.json');
        await waitFor(() => existsSync(file) && readFileSync(file, 'utf8').endsWith('}'), { what: 'the exported design' });
        const exported = JSON.parse(readFileSync(file, 'utf8'));
        assert.deepEqual([exported.version, exported.kind, exported.design.objective, exported.design.roles.length], [1, 'corvane-design', 'Fix the flaky login test', 3]);
      });
    });
  } finally {
    await chat.close();
  }
});
