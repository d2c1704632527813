// The System and Profiles workspaces in the real window against the UI-server stand-in: health
// shows its checks and saves a mesh node whose password is never shown again, metrics show
// their totals, trends draw their sparklines, a sampling profile is created and edited, and a
// configuration bundle is exported through the token fetch and imported back with conflicts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const owner = { email: 'owner@example.test', password: 'profiles-and-system', id: 'user-owner', emailVerified: true };

// Client-side navigation, as a link inside the app would do it.
async function goTo(driver, path) {
  await driver.execute("history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", [path]);
}

// The button with this text inside an element (the page's helpers search the whole page).
async function buttonIn(driver, element, text) {
  const found = await driver.execute(`return [...arguments[0].querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]) || null;`, [element, text]);
  assert.ok(found, `no button "${text}" there`);
  return found;
}

const textOf = (driver, element) => driver.execute('return arguments[0].innerText.replace(/\\s+/g, " ").trim()', [element]);

const digest = (text) => `sha256:${createHash('sha256').update(text, 'utf8').digest('hex')}`;

test('system and profiles in the real window: health, metrics, trends, sampling profiles and a bundle round trip', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { users: [owner], env: { CORVANE_STANDIN_JOURNAL: journal } });
    const requests = () => standinRequests(journal, 'ui-server');

    await t.test('health shows its checks, and a saved node keeps its password write-only', async () => {
      await goTo(driver, '/health');
      await page.findByRole('heading', 'Health');
      await page.waitForText('Needs attention');
      const text = await page.text();
      for (const expected of ['healthy', 'Leases: 4 active · 1 stale', 'Locks: 2 active · 1 orphaned', 'Receipts: 1873 total', 'Failed: 4 failed', 'Models: qwen3-coder-30b-a3b, gemma-3-27b', 'Active: 1 / 4']) {
        assert.ok(text.includes(expected), `health shows ${expected}`);
      }
      const runner = await page.findByRole('listitem', 'Runner local-runner');
      assert.match(await textOf(driver, runner), /GPU 0 · NVIDIA RTX 4090 · 24 GB · 6 GB free/);
      const tower = await page.findByRole('listitem', 'Node GPU tower');
      assert.match(await textOf(driver, tower), /192\.168\.1\.50:5986 · owner · gpu-tower/);
      assert.match(await textOf(driver, tower), /not registered/);
      for (const path of ['/api/health', '/api/worker/health', '/api/runners/status', '/api/worker-mesh/nodes', '/api/diagnostics-preferences', '/api/admin/lifecycle/doctor']) {
        assert.ok(requests().some((r) => r.path === path && r.status === 200 && r.token === 'ok'), `asked ${path} with the token`);
      }

      await page.click(await buttonIn(driver, tower, 'Edit'));
      const form = await page.findByRole('form', 'Node Profile');
      const password = await page.findByRole('textbox', 'Password');
      assert.equal(await driver.execute('return arguments[0].value', [password]), '');
      assert.equal(await driver.execute('return arguments[0].placeholder', [password]), 'configured');
      await page.type(password, 'tower-pass-9');
      await page.type(await page.findByRole('textbox', 'Notes'), 'Under the desk');
      await page.click(await buttonIn(driver, form, 'Save'));
      await waitFor(async () => (await textOf(driver, await page.findByRole('listitem', 'Node GPU tower'))).includes('Under the desk'), { what: 'the saved notes' });
      const save = requests().find((r) => r.method === 'POST' && r.path === '/api/worker-mesh/nodes');
      assert.equal(save.status, 200);
      assert.equal(save.body.password, digest('tower-pass-9'));
      assert.equal(save.body.runnerName, 'gpu-tower');
      assert.ok(!readFileSync(journal, 'utf8').includes('tower-pass-9'), 'the password is journalled only as a digest');
      await waitFor(async () => (await driver.execute('return arguments[0].value', [await page.findByRole('textbox', 'Password')])) === '', { what: 'an empty password field' });
    });

    await t.test('metrics show the run totals', async () => {
      await page.click('link', 'Metrics');
      await page.findByRole('heading', 'Metrics');
      await page.waitForText('Total Runs');
      const tiles = await driver.execute('return Object.fromEntries([...document.querySelectorAll(".system__metrics .tile")].map((t) => [t.querySelector("dt").textContent, t.querySelector("dd").textContent]))');
      assert.match(tiles['Total Runs'], /^3,1\d\d$/);
      assert.equal(tiles['Avg Duration'], '48.3s');
      assert.equal(tiles['Input Tokens'], '918,442,310');
      assert.match(tiles['Success Rate'], /^8\d\.\d%$/);
    });

    await t.test('trends draw a sparkline per model in the real layout', async () => {
      await page.click('link', 'Trends');
      const card = await page.findByRole('listitem', 'Trend qwen3-coder-30b-a3b');
      const chart = await driver.execute(`const svg = arguments[0].querySelector('svg.sparkline');
        const box = svg.getBoundingClientRect();
        return { width: box.width, height: box.height, dots: svg.querySelectorAll('circle').length, points: svg.querySelector('polyline').getAttribute('points').split(' ').length };`, [card]);
      assert.deepEqual(chart, { width: 320, height: 56, dots: 48, points: 48 });
      assert.match(await textOf(driver, card), /48 runs · latest \d+(\.\d)?%/);
      assert.match(await textOf(driver, await page.findByRole('listitem', 'Trend llama-3.3-70b')), /0pp/);
    });

    await t.test('a sampling profile is created and then edited', async () => {
      await goTo(driver, '/profiles/sampling');
      await page.findByRole('heading', 'Sampling profiles');
      const form = await page.findByRole('form', 'Sampling profile');
      await page.type(await page.findByRole('textbox', 'id (lowercase)'), 'team-steady');
      await page.type(await page.findByRole('textbox', 'label'), 'Team steady');
      await page.type(await page.findByRole('textbox', /^Settings JSON/), '{"temperature": 0.15, "top_p": 0.9}', { clear: true });
      await page.click(await buttonIn(driver, form, 'Save sampling profile'));
      let row = await page.findByRole('listitem', 'Sampling profile team-steady');
      assert.match(await textOf(driver, row), /team-steady Team steady user \{"temperature":0\.15,"top_p":0\.9\}/);

      await page.click(await buttonIn(driver, row, 'Edit'));
      await page.type(await page.findByRole('textbox', 'label'), 'Team steady (long)', { clear: true });
      await page.type(await page.findByRole('textbox', /^Settings JSON/), '{"temperature": 0.15, "max_tokens": 8192}', { clear: true });
      await page.click(await buttonIn(driver, form, 'Save sampling profile'));
      await waitFor(async () => (await textOf(driver, await page.findByRole('listitem', 'Sampling profile team-steady'))).includes('Team steady (long)'), { what: 'the edited label' });
      row = await page.findByRole('listitem', 'Sampling profile team-steady');
      assert.match(await textOf(driver, row), /"max_tokens":8192/);
      const puts = requests().filter((r) => r.method === 'PUT' && r.path === '/api/model-sampling-profiles/team-steady');
      assert.deepEqual(puts.map((r) => [r.status, r.body]), [
        [200, { label: 'Team steady', settings: { temperature: 0.15, top_p: 0.9 } }],
        [200, { label: 'Team steady (long)', settings: { temperature: 0.15, max_tokens: 8192 } }],
      ]);
    });

    await t.test('an exported bundle imports back: conflicts block the apply until replace is previewed', async () => {
      await page.click('link', 'Import / export');
      await page.findByRole('heading', 'Configuration transfer');
      // Keep what the page hands to the browser's download, to read the file it saves.
      await driver.execute(`const original = URL.createObjectURL.bind(URL);
        URL.createObjectURL = (blob) => { blob.text().then((text) => { window.__savedBundle = text; }); return original(blob); };
        HTMLAnchorElement.prototype.click = function () { window.__savedName = this.download; };`);
      await page.click('button', 'Export configuration bundle');
      await waitFor(() => driver.execute('return typeof window.__savedBundle === "string"'), { what: 'the exported file' });
      const saved = await driver.execute('return [window.__savedName, window.__savedBundle]');
      assert.equal(saved[0], 'corvane-configuration.json');
      assert.ok(saved[1].endsWith('}\n'));
      const bundle = JSON.parse(saved[1]);
      assert.ok(bundle.samplingProfiles.some((p) => p.id === 'team-steady'), 'the bundle holds the new sampling profile');
      assert.equal(requests().find((r) => r.path === '/api/configuration-bundle').token, 'ok');

      bundle.runProfiles.push({ id: 'imported-reviewer', label: 'Imported reviewer', modelConfigurationId: 'deepseek/deepseek-v4-flash', rezMode: 'Standard mode' });
      const file = join(s.root, 'moved-configuration.json');
      writeFileSync(file, JSON.stringify(bundle, null, 2));
      const input = await driver.execute('return document.querySelector(\'input[type="file"]\')');
      await page.type(input, file);
      await page.waitForText('Selected: moved-configuration.json');
      await page.waitForText('Bundle loaded and ready to preview.');

      await page.click('button', 'Preview import');
      await waitFor(() => driver.execute('const r = document.querySelector(\'[aria-label="Import result"]\'); return !!r && r.textContent.includes(\'"dryRun": true\')'), { what: 'the preview' });
      const apply = await page.findByRole('button', 'Apply previewed import');
      assert.equal(await driver.execute('return arguments[0].disabled', [apply]), true, 'conflicts block the apply');
      await page.click('checkbox', 'Replace entries with matching IDs');
      await page.click('button', 'Preview import');
      await waitFor(() => driver.execute('return !arguments[0].disabled', [apply]), { what: 'the apply to be allowed' });
      await page.click(apply);
      await waitFor(() => driver.execute('const r = document.querySelector(\'[aria-label="Import result"]\'); return !!r && r.textContent.includes(\'"dryRun": false\')'), { what: 'the applied import' });
      const imports = requests().filter((r) => r.method === 'POST' && r.path === '/api/configuration-bundle/import');
      assert.deepEqual(imports.map((r) => [r.status, r.body.apply, r.body.replaceConflicts]), [[200, false, false], [200, false, true], [200, true, true]]);

      await page.click('link', 'Run profiles');
      await page.findByRole('row', 'Run profile imported-reviewer');
    });
  });
});
