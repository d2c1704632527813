// The model laboratory in the real window against the UI-server stand-in: an Ollama pull
// streamed as server-sent events to its verified end, an LM Studio download whose status
// reading resumes after the page is reloaded, and a campaign queued from the planner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const user = { email: 'ada@example.test', password: 'torture-gate-90', id: 'user-ada', emailVerified: true };
const PULL_KEY = 'corvane:model-lab:ollama-pull:v1';
const DOWNLOAD_KEY = 'corvane:model-lab:lm-studio-download:v1';

const property = (driver, element, name) => driver.execute('return arguments[0][arguments[1]]', [element, name]);

test('the model laboratory: a streamed pull, a download resumed after a reload, a queued campaign', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { users: [user], env: { CORVANE_STANDIN_JOURNAL: journal } });
    await page.click('link', 'Models');
    await page.click('link', 'Model laboratory');
    await page.waitForText('live local model mapping, torture gates, promotion evidence, and worker+judge loop testing', { timeout: 20000 });
    await page.findByRole('heading', 'Model Laboratory');
    await page.waitForText('Evidence Matrix', { timeout: 20000 });

    await t.test('an Ollama pull streams its progress to a verified end', async () => {
      const model = await page.findByRole('textbox', 'Ollama model');
      await page.type(model, 'qwen3:8b');
      await page.click('button', 'Pull Model');
      await page.findByRole('dialog', 'Review model download');
      await page.waitForText('Compatibility: Fits');
      await page.click('button', 'Start download');
      await page.waitForText('Ollama: downloading', { timeout: 10000 });
      const seen = new Set();
      await waitFor(async () => {
        const text = await page.text();
        for (const match of text.matchAll(/(\d+)% · [\d.]+ [KMG]iB \/ 4\.87 GiB/g)) seen.add(Number(match[1]));
        return text.includes('Ollama model pulled and verified (');
      }, { timeout: 30000, interval: 100, what: 'the pull to finish' });
      assert.ok(seen.size >= 2, `several progress steps were shown: ${[...seen]}`);
      await page.waitForText('qwen3:8b is installed at http://127.0.0.1:11434');
      assert.equal((await page.storage())[PULL_KEY], undefined, 'the pull record is gone once verified');
      assert.equal(await property(driver, await page.findByRole('textbox', 'Ollama model'), 'value'), '');
      const pulls = standinRequests(journal, 'ui-server').filter((r) => r.path === '/api/model-lab/ollama/pull/stream');
      assert.deepEqual(pulls.map((r) => [r.body, r.token, r.status]), [[{ endpoint: 'http://127.0.0.1:11434', model: 'qwen3:8b' }, 'ok', 200]]);
    });

    await t.test('an LM Studio download keeps being followed after the page is reloaded', async () => {
      await page.type(await page.findByRole('textbox', 'Catalog ID or Hugging Face URL'), 'qwen/qwen3-8b');
      await page.click('button', 'Review LM Studio download');
      await page.click('button', 'Download with LM Studio');
      const status = await page.findByRole('region', 'LM Studio download status');
      assert.match(await property(driver, status, 'innerText'), /LM Studio download: downloading/);
      await page.waitForText(/\(\d+%\) · 180\.00 MiB\/s/, { timeout: 10000 });
      const record = JSON.parse((await page.storage())[DOWNLOAD_KEY]);
      assert.match(record.job.jobId, /^job_/);
      assert.equal(record.endpoint, 'http://127.0.0.1:1234/v1');

      await page.seedStorage({}, { reload: true });
      await page.findByRole('heading', 'Model Laboratory', { timeout: 30000 });
      await page.waitForText('LM Studio download complete.', { timeout: 30000 });
      const reads = standinRequests(journal, 'ui-server').filter((r) => r.path.startsWith(`/api/model-lab/lm-studio/download/${record.job.jobId}?`));
      assert.ok(reads.length >= 3, `status read ${reads.length} times`);
      assert.equal(reads.at(-1).reply.job.status, 'completed');
      assert.ok(reads.every((r) => new URL(r.path, 'http://x').searchParams.get('endpoint') === 'http://127.0.0.1:1234/v1' && r.token === 'ok'));
    });

    await t.test('the planner queues a campaign, which then shows among the tracked campaigns', async () => {
      await page.waitForText('This custom campaign plans 4 local benchmark job(s) across 1 model(s) and 4 suite(s). The queue cap will submit 4.');
      await page.click('button', 'Queue Campaign');
      const post = await waitFor(() => standinRequests(journal, 'ui-server').find((r) => r.method === 'POST' && r.path === '/api/model-lab/campaign'), { what: 'the campaign request' });
      await page.waitForText(`Campaign queued ${post.reply.campaign.queuedJobs.length} of ${post.reply.campaign.requestedJobs} planned benchmark jobs.`);
      assert.deepEqual(post.body, { modelScope: 'unmeasured', preset: 'custom', suiteScope: 'all', promptProfileIds: ['baseline'], mode: 'triage', maxJobs: 20, includeCloud: false });
      await page.waitForText('2 tracked');
    });
  });
});
