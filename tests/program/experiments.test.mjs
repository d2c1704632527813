// The Experiments workspace in the real window against the UI-server stand-in, in one program
// start: the landing page and its links, comparing two evaluations, deleting one (a refused
// delete keeps the row), running a benchmark until it shows in the history, and the coverage
// with its prune advice changing once the run's samples are in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const defaultFixture = fileURLToPath(new URL('../../standins/fixtures/ui-server/experiments.json', import.meta.url));
const APP_ORIGIN = 'corvane-app://localhost';

test('the experiments workspace in the real window: landing links, compare, delete, a benchmark run and coverage', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    // The default seed, with runs that finish at once so the history settles while we watch.
    const fixtures = join(s.root, 'fixtures');
    mkdirSync(fixtures);
    writeFileSync(join(fixtures, 'experiments.json'), JSON.stringify({ ...JSON.parse(readFileSync(defaultFixture, 'utf8')), runDurationMs: 2000 }));
    const script = join(s.root, 'ui-script.json');
    writeFileSync(script, '{}');
    const journal = join(s.root, 'journal.jsonl');
    const env = {
      CORVANE_STANDIN_JOURNAL: journal,
      CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures,
      CORVANE_STANDIN_UI_SERVER_SCRIPT: script,
    };
    const { driver, page } = await openWorkbench(s, { env });
    const attribute = (element, name) => driver.execute('return arguments[0].getAttribute(arguments[1])', [element, name]);
    const path = () => driver.execute('return location.pathname');

    await t.test('the sidebar leads to the landing page, whose links open the workspace screens', async () => {
      await page.click('link', 'Experiments');
      await page.findByRole('heading', 'Experiments');
      const evaluate = await page.findByRole('navigation', 'Evaluate');
      await page.findByRole('navigation', 'Review results');
      assert.equal(await driver.execute('return arguments[0].querySelectorAll("a").length', [evaluate]), 9);
      // Two columns side by side in a wide window.
      const [left, right] = await driver.execute(`return [...document.querySelectorAll('.hub__group')]
        .map((group) => Math.round(group.getBoundingClientRect().left));`);
      assert.ok(right > left, `the groups sit side by side (${left}, ${right})`);

      for (const [label, route, heading] of [['Leaderboard', '/leaderboard', 'Leaderboard'], ['Community board', '/board', 'Community Board'],
        ['SQL analysis', '/experiments/analysis', 'SQL analysis'], ['Evaluations', '/eval', 'Evals']]) {
        await page.click('link', 'Experiments');
        await page.findByRole('heading', 'Experiments');
        await page.click('link', label);
        await page.findByRole('heading', heading);
        assert.equal(await path(), route);
        await page.findByRole('navigation', 'Experiments workspace');
      }
      const current = await page.findByRole('link', 'Evaluations');
      assert.equal(await attribute(current, 'aria-current'), 'page');
    });

    await t.test('two evaluations compare into the server\'s JSON', async () => {
      await page.findByRole('list', 'Eval runs');
      await page.type(await page.findByRole('textbox', 'Run A'), 'eval-2026-12-15-qwen-coder');
      await page.type(await page.findByRole('textbox', 'Run B'), 'eval-2026-12-15-llama');
      await page.click('button', 'Compare');
      const text = await page.waitForText('"scoreDelta": -0.084');
      assert.match(text, /"task": "task-10"/);
      const compare = standinRequests(journal, 'ui-server').find((r) => r.path.startsWith('/api/evals/compare'));
      assert.equal(compare.path, '/api/evals/compare?a=eval-2026-12-15-qwen-coder&b=eval-2026-12-15-llama');
      assert.equal(compare.status, 200);
    });

    await t.test('a refused delete keeps the row with the server\'s text; an accepted one takes it away', async () => {
      const name = 'Reasoning ladder · deepseek-r1:14b';
      writeFileSync(script, JSON.stringify({
        'DELETE /api/evals/eval-2026-12-14-r1': { status: 409, json: { error: 'eval-2026-12-14-r1 is cited by a report' }, times: 1 },
      }));
      await page.click('button', `Delete ${name}`);
      await page.waitForText(`Delete eval ${name}?`);
      await page.click('button', 'Delete');
      await page.findByRole('alert', 'eval-2026-12-14-r1 is cited by a report');
      await page.findByRole('button', `Delete ${name}`);

      await page.click('button', `Delete ${name}`);
      await page.click('button', 'Delete');
      await waitFor(async () => (await page.queryAllByRole('button', `Delete ${name}`)).length === 0, { what: 'the row to go' });
      assert.deepEqual(await page.queryAllByRole('alert'), []);
      const deletes = standinRequests(journal, 'ui-server').filter((r) => r.method === 'DELETE');
      assert.deepEqual(deletes.map((r) => [r.path, r.status]), [['/api/evals/eval-2026-12-14-r1', 409], ['/api/evals/eval-2026-12-14-r1', 204]]);
      // The stand-in forgot it: a fresh load no longer lists it.
      await page.click('button', 'Refresh');
      await page.waitForText('Nightly coding suite · qwen3-coder:30b');
      assert.equal((await page.text()).includes(name), false);
    });

    await t.test('a benchmark run with the default local models joins the history and completes', async () => {
      await page.click('link', 'Benchmarks');
      await page.findByRole('heading', 'Benchmark');
      await page.findByRole('list', 'Benchmark runs');
      const models = await page.findByRole('button', 'Models (7 selected)');
      await page.click(models);
      await page.waitForText('Cloud (Paid — opt-in) anthropic/claude-sonnet-4-5 (anthropic)');
      const suite = await page.findByRole('combobox', 'Benchmark suite');
      await page.click(await driver.execute('return [...arguments[0].options].find((option) => option.value === "tool-calls")', [suite]));
      const [header] = await page.queryAllByRole('button', 'Run Benchmark');
      await page.click(header);
      // The screen does not poll: the run shows as started, then finished after a refresh.
      const cardText = () => driver.execute(`return [...document.querySelectorAll('[aria-label="Benchmark runs"] > li')]
        .map((card) => card.innerText.replace(/\\s+/g, ' ').trim()).find((text) => text.includes('tool-calls · 7 models')) || ''`);
      await waitFor(async () => (await cardText()) !== '', { what: 'the new run in the history' });
      const finished = await waitFor(async () => {
        const text = await cardText();
        if (text.includes('completed')) return text;
        await page.click('button', 'Refresh');
        return false;
      }, { timeout: 30000, interval: 500, what: 'the run to complete' });
      assert.match(finished, /^tool-calls · 7 models completed Suite: tool-calls@1\.4 Score: \d+\.\d% Tasks: 42/);
      const run = standinRequests(journal, 'ui-server').find((r) => r.method === 'POST' && r.path === '/api/admin/benchmark/run');
      assert.equal(run.status, 202);
      assert.equal(run.origin, APP_ORIGIN);
      assert.deepEqual(run.body, {
        suiteId: 'tool-calls',
        models: ['qwen3-coder:30b', 'llama3.3:70b', 'gemma3:27b', 'deepseek-r1:14b', 'mistral-small3.2:24b', 'phi4:14b', 'granite3.3:8b'],
      });
    });

    await t.test('coverage shows the run\'s samples: fewer unmeasured models and the prune advice', async () => {
      await page.click('link', 'Experiments');
      await page.findByRole('heading', 'Experiments');
      await page.click('link', 'Coverage');
      const toggle = await page.findByRole('button', /^Coverage and sample quality/);
      assert.equal(await attribute(toggle, 'aria-expanded'), 'true');
      await page.findByRole('img', /% measured, \d+\/\d+ cells$/);
      // granite has tool-use samples now: only the three cloud models are left unmeasured, and
      // granite's first cell already loses to another model's.
      await page.findByRole('heading', 'Unmeasured models (3)');
      const text = await page.waitForText('Strictly dominated (3)');
      assert.match(text, /granite3\.3:8b dominated by deepseek-r1:14b tool-use·short·24GB: 53% vs 73%/);
      assert.match(text, /mistral-small3\.2:24b dominated by/);
      assert.match(text, /Drop them with corvane prune --prune-config/);
      for (const call of standinRequests(journal, 'ui-server').filter((r) => r.path.startsWith('/api/'))) {
        assert.equal(call.token, 'ok', `${call.method} ${call.path}`);
      }
    });
  });
});
