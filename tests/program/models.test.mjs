// The Models workspace in the real window against the UI-server stand-in: the landing page's
// links, an intake run followed to its results, a cloud connection created and verified, and a
// DeepSeek key saved, applied to the chat runtime, and never seen again in clear.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const digest = (text) => `sha256:${createHash('sha256').update(text, 'utf8').digest('hex')}`;
const user = { email: 'lin@example.test', password: 'fit-gate-24g', id: 'user-lin', emailVerified: true };

const attribute = (driver, element, name) => driver.execute('return arguments[0].getAttribute(arguments[1])', [element, name]);
const property = (driver, element, name) => driver.execute('return arguments[0][arguments[1]]', [element, name]);

test('the Models workspace: hub links, an intake run, a verified connection and a key applied to REZ', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { users: [user], env: { CORVANE_STANDIN_JOURNAL: journal } });

    await t.test('the sidebar leads to the landing page, whose links open the workspace tabs', async () => {
      await page.click('link', 'Models');
      await page.findByRole('heading', 'Models');
      await page.waitForText('Find suitable models, inspect measured capability, and manage local runtime connections.');
      const qualify = await page.findByRole('navigation', 'Discover and qualify');
      assert.ok(qualify);
      await page.findByRole('navigation', 'Runtime and connections');
      await page.click('link', 'Master model catalog');
      const catalogTab = await page.findByRole('link', 'Catalog');
      assert.equal(await attribute(driver, catalogTab, 'aria-current'), 'page');
      await page.findByRole('navigation', 'Models workspace');
      await page.click('link', 'Models');
      await page.click('link', 'Model intake');
      assert.equal(await attribute(driver, await page.findByRole('link', 'Intake'), 'aria-current'), 'page');
      await page.findByRole('heading', 'Model Intake');
    });

    await t.test('an intake run is followed to its results, and its models then count as measured', async () => {
      await page.waitForText('RTX 4090 · 24 GB · ceiling ×1.3', { timeout: 20000 });
      await page.waitForText('VRAM ceiling (31.2 GB = 24 × 1.3)');
      await page.findByRole('list', 'Models');
      const run = await page.findByRole('button', 'Run Intake (2)', { timeout: 20000 });
      await page.click(run);
      await page.waitForText('Intake run —');
      await page.waitForText('Map updated.', { timeout: 30000 });
      const results = await page.queryAllByRole('listitem');
      const texts = await Promise.all(results.map((item) => property(driver, item, 'innerText')));
      assert.equal(texts.filter((text) => /^(qwen3:32b|gemma3:12b)/.test(text) && /\d+% \(\d+\/10\)/.test(text)).length, 4, texts.join('\n'));
      await page.waitForText('1 now dominated — run corvane prune');
      await page.findByRole('link', '→ Leaderboard');
      // The reload after the run: nothing new is left to benchmark.
      await waitFor(async () => (await page.queryAllByRole('button', 'Run Intake')).length === 1, { timeout: 20000, what: 'Run Intake without new models' });
      assert.equal(await property(driver, await page.findByRole('button', 'Run Intake'), 'disabled'), true);
      const calls = standinRequests(journal, 'ui-server');
      const post = calls.find((r) => r.method === 'POST' && r.path === '/api/intake/run');
      assert.deepEqual(post.body, { refreshMeasured: false });
      assert.ok(calls.some((r) => r.path === `/api/intake/run/${post.reply.id}/status` && r.reply.state === 'done'));
      assert.ok(calls.some((r) => r.path === '/api/intake?refresh=true' && r.token === 'ok'));
    });

    const secret = 'sk-deepseek-5d1f0c9a7e3b';
    await t.test('a DeepSeek connection is added with its key, which then asks for REZ to be restarted', async () => {
      await page.click('link', 'Connections');
      await page.findByRole('heading', 'Connections');
      const deepseek = await page.findByRole('listitem', 'DeepSeek');
      assert.match(await property(driver, deepseek, 'innerText'), /Not configured/);
      await page.click(await driver.execute(
        'return [...arguments[0].querySelectorAll("button")].find((b) => b.textContent.trim() === "Set Up")', [deepseek]));
      await page.findByRole('dialog', 'New Connection');
      assert.equal(await property(driver, await page.findByRole('textbox', 'Label'), 'value'), 'DeepSeek');
      const key = await page.findByRole('textbox', 'Provider API Key');
      assert.equal(await attribute(driver, key, 'type'), 'password');
      await page.type(key, secret);
      await page.click('button', 'Add Connection');
      await page.waitForText('Connection added. Key saved. Click Apply to REZ to use it.');
      await waitFor(async () => (await page.queryAllByRole('dialog')).length === 0, { what: 'the panel to close' });
      await waitFor(async () => /Configured/.test(await property(driver, await page.findByRole('listitem', 'DeepSeek'), 'innerText')),
        { what: 'the DeepSeek card to show its connection' });
    });

    await t.test('verifying the connection discovers its models', async () => {
      const deepseek = await page.findByRole('listitem', 'DeepSeek');
      await page.click(await driver.execute(
        'return [...arguments[0].querySelectorAll("button")].find((b) => b.textContent.trim() === "Configure")', [deepseek]));
      await page.findByRole('dialog', 'Edit Connection');
      assert.equal(await property(driver, await page.findByRole('textbox', 'Provider API Key'), 'value'), '', 'the saved key is not shown');
      await page.waitForText('A key is saved. It cannot be viewed here.');
      await page.click('button', 'Verify');
      await page.waitForText('Connected! Found 2 models.');
      await page.findByRole('checkbox', 'deepseek-v4-flash (DeepSeek V4 Flash)');
      await page.findByRole('checkbox', 'deepseek-v4-pro (DeepSeek V4 Pro)');
    });

    await t.test('Apply to REZ asks before restarting over running jobs, then restarts with the key', async () => {
      await page.waitForText('REZ chat: running without the key');
      const apply = await page.findByRole('button', 'Apply to REZ');
      assert.equal(await property(driver, apply, 'disabled'), false);
      await page.click(apply);
      await page.waitForText('1 job(s) are running (job-2041). Restart anyway?');
      await page.click('button', 'Restart anyway');
      await page.waitForText('REZ restarted with the saved key.');
      await page.waitForText('REZ chat: has key');
      await waitFor(async () => property(driver, await page.findByRole('button', 'Apply to REZ'), 'disabled'), { what: 'Apply to REZ to be disabled' });
      const resets = standinRequests(journal, 'ui-server').filter((r) => r.path === '/api/provider-services/reset');
      assert.deepEqual(resets.map((r) => [r.body, r.status]), [
        [{ services: ['rez-manual'] }, 409],
        [{ services: ['rez-manual'], force: true }, 200],
      ]);
    });

    await t.test('the key went to the server once and is nowhere in clear: page, storage, journal, logs', async () => {
      const saves = standinRequests(journal, 'ui-server').filter((r) => r.method === 'POST' && r.path === '/api/provider-credentials/deepseek');
      assert.deepEqual(saves.map((r) => [r.body, r.token, r.status]), [[{ apiKey: digest(secret) }, 'ok', 200]]);
      const added = standinRequests(journal, 'ui-server').find((r) => r.method === 'POST' && r.path === '/api/admin/connections');
      assert.deepEqual(added.body, { providerId: 'deepseek', label: 'DeepSeek', apiKeyEnv: 'DEEPSEEK_API_KEY',
        baseUrl: 'https://api.deepseek.com/anthropic', enabled: true });
      assert.equal(await driver.execute('return document.documentElement.outerHTML.includes(arguments[0])', [secret]), false);
      const fields = await driver.execute('return [...document.querySelectorAll("input")].map((input) => input.value)');
      assert.equal(fields.some((value) => value.includes(secret)), false);
      for (const store of [await page.storage(), await page.storage({ session: true })]) {
        assert.equal(JSON.stringify(store).includes(secret), false);
      }
      assert.equal(readFileSync(journal, 'utf8').includes(secret), false);
      assert.equal(s.logText().includes(secret), false);
    });
  });
});
