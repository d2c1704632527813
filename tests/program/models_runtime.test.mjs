// The model catalog and runtime tabs in the real window against the UI-server stand-in: the
// role selectors offer only the models a role accepts, a default assignment is saved and read
// back after the page reloads the catalog, and a model is loaded and a tuned copy saved and
// selected on the runtime tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const property = (driver, element, name) => driver.execute('return arguments[0][arguments[1]]', [element, name]);
const optionTexts = (driver, select) => driver.execute('return [...arguments[0].options].map((o) => o.textContent)', [select]);
const selectedText = (driver, select) => driver.execute('return arguments[0].selectedOptions[0]?.textContent ?? null', [select]);

// Picks an option as the select's own change would: WebKit's option menus take no WebDriver
// clicks, so the value is set through the element's setter and its change event is sent.
async function choose(page, select, text) {
  const chosen = await page.driver.execute(`const select = arguments[0];
    const option = [...select.options].find((o) => o.textContent === arguments[1]);
    if (!option) return false;
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, option.value);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;`, [select, text]);
  assert.ok(chosen, `no option ${text}`);
  await waitFor(async () => (await selectedText(page.driver, select)) === text, { what: `${text} chosen` });
}

// A real click on a control that may sit below the fold of the scrolled workspace.
async function press(page, role, name) {
  const element = typeof role === 'string' ? await page.findByRole(role, name) : role;
  await page.driver.execute('arguments[0].scrollIntoView({ block: "center" })', [element]);
  return page.click(element);
}

test('the model catalog and runtime: role filters, a saved assignment read back, a load and a tuned copy', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal } });

    await t.test('the catalog offers each role only the models it accepts', async () => {
      await page.click('link', 'Models');
      await page.click('link', 'Master model catalog');
      await page.findByRole('heading', 'Model catalog', { timeout: 20000 });
      await page.waitForText('Save model defaults', { timeout: 20000 });
      const coding = await page.findByRole('combobox', 'Coding', { timeout: 20000 });
      const codingOptions = await optionTexts(driver, coding);
      assert.ok(codingOptions.includes('Ollama · qwen3:32b'), codingOptions.join(' | '));
      assert.ok(!codingOptions.some((text) => /nomic-embed/.test(text)), codingOptions.join(' | '));
      assert.deepEqual(await optionTexts(driver, await page.findByRole('combobox', 'Embedding')), ['No default', 'Ollama · nomic-embed-text']);
      assert.deepEqual(await optionTexts(driver, await page.findByRole('combobox', 'Ollama General')),
        ['General: no provider default', 'General: qwen3:32b']);
      assert.equal((await page.queryAllByRole('combobox', 'Ollama Coding')).length, 0);
      await page.waitForText('Location: /srv/models/qwen-nomtp-4b1f0c9e.gguf (exact registered file)');
      await page.findByRole('button', 'Retire profiles with missing files (1)');
    });

    await t.test('a default assignment is saved and read back from the catalog', async () => {
      await choose(page, await page.findByRole('combobox', 'Coding'), 'Ollama · qwen3:32b');
      await press(page, 'button', 'Save model defaults');
      await page.waitForText('Model default assignments saved.');
      const put = standinRequests(journal, 'ui-server').find((r) => r.method === 'PUT' && r.path === '/api/llama-models/defaults');
      assert.deepEqual(put.body, {
        defaults: { coding: 'qwen3:32b', general: 'gemma-3-27b/q5_k_m', embedding: 'nomic-embed-text:latest' },
        providerDefaults: { ollama: { general: 'qwen3:32b' } },
      });
      // Away and back: the catalog is read again from the stand-in.
      await page.click('link', 'Files');
      await page.findByRole('heading', 'Model files');
      await page.waitForText('qwen-nomtp-4b1f0c9e.gguf');
      const reads = standinRequests(journal, 'ui-server').filter((r) => r.path === '/api/models/catalog').length;
      await page.click('link', 'Catalog');
      await waitFor(() => standinRequests(journal, 'ui-server').filter((r) => r.path === '/api/models/catalog').length > reads, { what: 'the catalog read again' });
      const coding = await page.findByRole('combobox', 'Coding', { timeout: 20000 });
      await waitFor(async () => (await selectedText(driver, coding)) === 'Ollama · qwen3:32b', { what: 'the saved Coding default' });
      const loop = await page.findByRole('list', 'Corvane loop assignments');
      assert.match(await property(driver, loop, 'innerText'), /Ollama · qwen3:32b\s+App-wide: Coding\s*Ollama fallback: General/);
    });

    await t.test('the runtime tab loads a model, releasing the other, and saves a tuned copy that is then selected', async () => {
      await page.click('link', 'Runtime');
      await page.findByRole('heading', 'Model Tuning', { timeout: 20000 });
      await page.waitForText('Running now: llama-server · qwen3-coder-30b-a3b/q4_k_m', { timeout: 20000 });
      await press(page, 'button', 'Gemma 3 27B');
      const newId = await page.findByRole('textbox', 'New Model profile ID');
      await waitFor(async () => (await property(driver, newId, 'value')) === 'gemma-3-27b/q5_k_m-tuned', { what: 'the editor on Gemma' });
      await press(page, 'button', 'Load');
      await page.waitForText('Load request completed for gemma-3-27b.');
      await page.waitForText('Running now: llama-server · gemma-3-27b/q5_k_m (released: qwen3-coder-30b-a3b/q4_k_m)');
      const start = standinRequests(journal, 'ui-server').find((r) => r.method === 'POST' && r.path === '/api/v1/models/gemma-3-27b%2Fq5_k_m/start');
      assert.deepEqual(start.body, {});

      const save = await page.findByRole('button', 'Save new model profile with this assignment');
      await page.type(newId, 'gemma-3-27b/q5_k_m', { clear: true });
      assert.equal(await property(driver, save, 'disabled'), true);
      await page.type(newId, 'gemma-3-27b-fast', { clear: true });
      await waitFor(async () => !(await property(driver, save, 'disabled')), { what: 'the save enabled' });
      await press(page, save);
      await page.waitForText('Saved new Model profile “gemma-3-27b-fast” with runtime settings and the coding_bugfix inference assignment.');
      const copy = await page.findByRole('button', 'Gemma 3 27B (tuned)');
      const row = await driver.execute('return arguments[0].closest("tr")', [copy]);
      await waitFor(async () => (await driver.execute('return arguments[0].getAttribute("aria-selected")', [row])) === 'true', { what: 'the copy selected' });
      const posted = standinRequests(journal, 'ui-server').find((r) => r.method === 'POST' && r.path === '/api/model-tuning/gemma-3-27b%2Fq5_k_m/profile');
      assert.equal(posted.body.saveAs, 'gemma-3-27b-fast');
      assert.equal(posted.body.note, 'Inference preset provider_default assigned to coding_bugfix in Model Tuning UI');
      assert.deepEqual(posted.body.taskPresets, { coding_bugfix: { temperature: 1, topK: 64, topP: 0.95 } });
    });
  });
});
