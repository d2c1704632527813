// The settings screen's local AI sections in the real window against the UI-server stand-in:
// llama-server chosen as the provider brings up "Local AI", its runtime installs to ready
// while the page polls, and a GGUF file the test writes, picked in the native file picker,
// is validated, registered and then offered by the model assignments editor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const require = createRequire(import.meta.url);
const { ggufBytes } = require('../../standins/ui-server/gguf.cjs');

const property = (driver, element, name) => driver.execute('return arguments[0][arguments[1]]', [element, name]);
const optionTexts = (driver, select) => driver.execute('return [...arguments[0].options].map((o) => o.textContent)', [select]);
const selectedText = (driver, select) => driver.execute('return arguments[0].selectedOptions[0]?.textContent ?? null', [select]);

// A real click on a control that may sit below the fold of the long settings page.
async function press(page, role, name) {
  const element = typeof role === 'string' ? await page.findByRole(role, name) : role;
  await page.driver.execute('arguments[0].scrollIntoView({ block: "center" })', [element]);
  return page.click(element);
}

test('settings: llama-server chosen, its runtime installed through polling, and a picked GGUF model registered and offered', { timeout: 420000 }, async (t) => {
  await withSession(async (s) => {
    const models = join(s.root, 'models');
    mkdirSync(models);
    const modelFile = join(models, 'tiny-coder-q4_k_m.gguf');
    writeFileSync(modelFile, ggufBytes({ 'general.architecture': 'qwen2', 'general.name': 'Tiny Coder', 'general.file_type': 15 }, 64 * 1024));
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal } });
    await page.click('link', 'Settings');
    await page.findByRole('heading', 'Settings', { timeout: 30000 });
    const requests = () => standinRequests(journal, 'ui-server');

    await t.test('choosing llama-server as the provider brings up the Local AI section', async () => {
      await page.findByRole('radiogroup', 'Local AI provider', { timeout: 20000 });
      await waitFor(async () => property(driver, await page.findByRole('radio', 'Use Ollama'), 'checked'), { what: 'Ollama as the saved choice' });
      await waitFor(async () => (await page.queryAllByRole('heading', 'Local AI')).length === 0, { what: 'Local AI hidden for Ollama' });
      await page.waitForText('Running · v0.9.2 · 3 models');
      await press(page, 'radio', 'Use llama-server');
      await page.findByRole('heading', 'Local AI', { timeout: 20000 });
      assert.equal(await property(driver, await page.findByRole('radio', 'Use llama-server'), 'checked'), true);
      const saves = requests().filter((r) => r.method === 'PUT' && r.path === '/api/providers/choice');
      assert.deepEqual(saves.map((r) => [r.body, r.status, r.token]), [[{ provider: 'llama-server' }, 200, 'ok']]);
    });

    await t.test('the runtime is reviewed, then installs to ready while the page polls its status', async () => {
      await press(page, 'button', 'Set up local AI');
      await page.findByRole('dialog', 'Review local AI setup', { timeout: 20000 });
      await page.waitForText('Best match for your computer: NVIDIA CUDA 12. An NVIDIA GeForce RTX 4090 with driver 560 was found.');
      await page.waitForText('Disk check: enough space.');
      await press(page, 'button', 'Download and install');
      await page.waitForText(/(Downloading|Unpacking|Checking it works) the local AI runtime/, { timeout: 20000 });
      await page.waitForText('Local AI is ready. llama.cpp build b5210 (NVIDIA CUDA 12).', { timeout: 60000 });
      const install = requests().find((r) => r.method === 'POST' && r.path === '/api/runtime/install');
      assert.deepEqual([install.body, install.status], [{}, 202]);
      // Every step the stand-in went through reached the page by a status read.
      const after = requests().filter((r) => r.method === 'GET' && r.path === '/api/runtime/status' && r.at >= install.at);
      const phases = [...new Set(after.map((r) => r.reply?.job?.progress?.phase ?? (r.reply?.active ? 'ready' : 'none')))];
      assert.deepEqual(phases, ['downloading', 'extracting', 'checking', 'ready']);
    });

    await t.test('a GGUF file picked in the native picker is validated and registered, and the assignments editor offers it', async () => {
      await press(page, 'button', 'Choose GGUF file');
      const [picker] = await waitFor(() => s.visibleWindows('Choose a GGUF model').then((ids) => ids.length > 0 && ids), { what: 'the file picker' });
      // The path goes into the picker's location field (Ctrl+L, the old text selected and
      // typed over), then Return. The field completes names as their folders load, which can
      // take keys typed meanwhile; so, until the picker has gone, the path is typed again.
      await waitFor(async () => {
        if ((await s.visibleWindows('Choose a GGUF model')).length === 0) return true;
        await s.tool('xdotool', ['windowfocus', '--sync', picker, 'key', 'ctrl+l', 'ctrl+a', 'type', '--delay', '25', modelFile]).catch(() => undefined);
        await s.tool('xdotool', ['windowfocus', '--sync', picker, 'key', 'Return']).catch(() => undefined);
        return waitFor(async () => (await s.visibleWindows('Choose a GGUF model')).length === 0, { timeout: 5000, interval: 200 }).catch(() => false);
      }, { timeout: 60000, what: 'the file picker to take the path' });
      const field = await page.findByRole('textbox', 'GGUF model file');
      await waitFor(async () => (await property(driver, field, 'value')) === modelFile, { timeout: 20000, what: 'the picked path in the field' });
      await press(page, 'button', 'Validate model');
      await page.waitForText('Model artifact verified. Tiny Coder · tiny-coder-q4_k_m.gguf · 1 MiB · qwen2 · Q4_K_M.', { timeout: 20000 });
      await press(page, 'checkbox', 'Coding');
      await press(page, 'button', 'Register model and save defaults');
      await page.waitForText('Model registered and the llama-server router preset was refreshed. Start local AI when you are ready to load it.', { timeout: 20000 });
      const registered = requests().find((r) => r.method === 'POST' && r.path === '/api/llama-models/register');
      assert.deepEqual([registered.body, registered.status], [{ path: modelFile, roles: ['coding'] }, 200]);
      const modelId = registered.reply.modelId;
      assert.match(modelId, /^tiny-coder@sha256-[0-9a-f]{12}$/);

      // The editor reloads on the catalog signal: the new model is offered, and is the Coding default.
      const coding = await page.findByRole('combobox', 'Coding', { timeout: 20000 });
      await waitFor(async () => (await optionTexts(driver, coding)).includes('llama-server · tiny-coder'), { timeout: 20000, what: 'the registered model among the Coding choices' });
      await waitFor(async () => (await selectedText(driver, coding)) === 'llama-server · tiny-coder', { what: 'the registered model as the Coding default' });
      assert.equal(await driver.execute('return arguments[0].value', [coding]), modelId);
      await press(page, 'button', 'Check llama-server readiness');
      await page.waitForText('llama-server is ready.', { timeout: 20000 });
    });
  });
});
