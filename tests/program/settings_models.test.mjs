// The settings page's delegation and model sections in the real window against the UI-server
// stand-in, in one program start: a delegation default read back after a reload, a refused save
// rolled back, a REZ plugin removed in two steps, a tool profile cloned and a loop setting cleared.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

// Client-side navigation, as a link inside the app would do it.
async function goTo(driver, path) {
  await driver.execute("history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", [path]);
}

const property = (driver, element, name) => driver.execute('return arguments[0][arguments[1]]', [element, name]);

test('settings in the real window: delegation defaults, REZ plugins, tool profiles and loop settings', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const script = join(s.root, 'ui-script.json');
    writeFileSync(script, '{}');
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal, CORVANE_STANDIN_UI_SERVER_SCRIPT: script } });

    const requests = (method, path) => standinRequests(journal, 'ui-server', { method, path });
    // A select's name from its label takes in its options too, so its start names it.
    const lane = () => page.findByRole('combobox', /^Default lane for jobs without an override/, { timeout: 30000 });
    const effort = () => page.findByRole('combobox', /^Effort/, { timeout: 30000 });
    async function choose(select, value) {
      const option = await driver.execute('return [...arguments[0].options].find((option) => option.value === arguments[1]) || null', [select, value]);
      assert.ok(option, `no option ${JSON.stringify(value)}`);
      await page.click(option);
    }
    async function reload() {
      await driver.command('POST', '/refresh', {});
      await waitFor(() => driver.execute('return document.readyState === "complete"'), { what: 'the reloaded page' });
      await page.findByRole('heading', 'Delegated coding', { timeout: 30000 });
    }

    await goTo(driver, '/settings');
    await page.findByRole('heading', 'Settings');

    await t.test('a delegation default is saved with every stored field and read back after a reload', async () => {
      await page.waitForText('Adopted local coder: qwen3-coder-30b-a3b · Qwen Worker · 19 of 20 coding tasks passed', { timeout: 30000 });
      assert.equal(await property(driver, await lane(), 'value'), 'local');
      await choose(await lane(), 'cloud');
      await waitFor(() => requests('PUT', /^\/api\/local-coder\/delegation-defaults$/).some((r) => r.status === 200), { what: 'the saved default' });
      const [saved] = requests('PUT', /^\/api\/local-coder\/delegation-defaults$/);
      assert.deepEqual(saved.body, {
        enabled: true, localModelConfigurationId: 'coder-default', defaultLane: 'cloud', maxAttempts: 3, reviewRequired: true,
        cloudProvider: 'anthropic', cloudModel: 'claude-sonnet-4-5', effort: 'high', actor: 'corvane-ui',
      });
      assert.equal(saved.token, 'ok');

      await reload();
      await waitFor(async () => (await property(driver, await lane(), 'value')) === 'cloud', { what: 'the lane read back as cloud' });
    });

    await t.test('a refused save puts the stored effort back and says why; the same pick then saves, and "Provider default" is saved as null', async () => {
      writeFileSync(script, JSON.stringify({ 'PUT /api/local-coder/delegation-defaults': { status: 500, json: { error: 'The delegation store is locked.' }, times: 1 } }));
      await waitFor(async () => (await property(driver, await effort(), 'value')) === 'high', { what: 'the stored effort' });
      await choose(await effort(), 'low');
      await page.findByRole('alert', 'The delegation store is locked.', { timeout: 20000 });
      await waitFor(async () => (await property(driver, await effort(), 'value')) === 'high', { what: 'the effort rolled back' });
      const saves = () => requests('PUT', /^\/api\/local-coder\/delegation-defaults$/).map((r) => [r.status, r.body.effort]);
      assert.deepEqual(saves().at(-1), [500, 'low']);

      // The same pick again goes through: the select answers it although code put its value back.
      await choose(await effort(), 'low');
      await waitFor(() => saves().length === 3, { what: 'the retried save' });
      assert.deepEqual(saves().at(-1), [200, 'low']);
      await choose(await effort(), '');
      await waitFor(() => saves().length === 4, { what: 'the provider default saved' });
      assert.deepEqual(saves().at(-1), [200, null]);
      await reload();
      await waitFor(async () => (await property(driver, await effort(), 'value')) === '', { what: 'the provider default read back' });
      assert.equal(await property(driver, await lane(), 'value'), 'cloud');
    });

    await t.test('a REZ plugin is removed only once the removal is confirmed', async () => {
      await page.click('button', 'Remove @acme/rez-lint', { timeout: 20000 });
      const confirm = await page.findByRole('button', 'Yes, remove @acme/rez-lint');
      assert.equal(requests('DELETE', /^\/api\/rez-plugins\//).length, 0);
      await page.click(confirm);
      await waitFor(async () => (await page.queryAllByRole('button', 'Enable @acme/rez-lint')).length === 0
        && (await page.queryAllByRole('button', 'Disable @acme/rez-lint')).length === 0, { what: 'the plugin gone' });
      await page.findByRole('button', 'Remove rez-notes');
      const removed = requests('DELETE', /^\/api\/rez-plugins\//);
      assert.deepEqual(removed.map((r) => [r.path, r.status, r.body]), [['/api/rez-plugins/%40acme%2Frez-lint', 200, { actor: 'corvane-ui' }]]);
    });

    await t.test('a built-in tool profile is cloned as {id}-copy and listed as the user\'s own', async () => {
      await page.click('button', 'Clone coding-standard', { timeout: 20000 });
      const id = await page.findByRole('textbox', 'Profile id');
      assert.equal(await property(driver, id, 'value'), 'coding-standard-copy');
      assert.equal(await property(driver, await page.findByRole('textbox', 'Allowed tools (comma separated)'), 'value'), 'read_file, edit_file, run_tests, list_dir');
      await page.click('button', 'Save profile');
      await page.findByRole('button', 'Edit coding-standard-copy', { timeout: 20000 });
      // The editor closes once the profile is saved (other sections keep forms of their own).
      assert.deepEqual(await page.queryAllByRole('form', 'New tool profile'), []);
      const [created] = requests('POST', /^\/api\/tool-profiles$/);
      assert.equal(created.status, 201);
      assert.deepEqual(created.body, {
        id: 'coding-standard-copy', label: 'Coding (standard)', description: 'Edits code in the workspace and runs its tests.',
        toolkit: ['read_file', 'edit_file', 'run_tests'], instructions: 'Work in small steps.\nRun the tests after every edit.',
        policy: { network: false, allowedTools: ['read_file', 'edit_file', 'run_tests', 'list_dir'] },
      });
    });

    await t.test('clearing a loop\'s settings sends a null patch and leaves its fields blank, after a reload too', async () => {
      const context = await page.findByRole('textbox', 'Context for Coding loop', { timeout: 20000 });
      assert.equal(await property(driver, context, 'value'), '65536');
      await page.click('button', 'Clear Coding loop');
      await waitFor(async () => (await property(driver, await page.findByRole('textbox', 'Context for Coding loop'), 'value')) === '', { what: 'the cleared context' });
      const [cleared] = requests('PUT', /^\/api\/loop-settings$/);
      assert.deepEqual([cleared.status, cleared.body], [200, { role: 'coding', patch: null }]);
      await reload();
      const after = await page.findByRole('textbox', 'Context for Coding loop', { timeout: 30000 });
      assert.equal(await property(driver, after, 'value'), '');
      assert.equal(await property(driver, await page.findByRole('textbox', 'GPU layers for Coding loop'), 'value'), '');
    });
  });
});
