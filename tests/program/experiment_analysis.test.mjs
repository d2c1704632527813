// The experiment analysis, cohort and schedule tabs in the real window against the UI-server
// stand-in, in one program start: a catalogue query narrowed by a filter and drilled into, its
// CSV saved to the download folder, a cohort registered and dispatched, and a promotion
// applied and reverted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';


test('analysis, cohorts and schedule in the real window: filter, drill-down, CSV, cohort dispatch, promotion', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const downloads = join(s.home, 'Downloads');
    mkdirSync(downloads, { recursive: true });
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal } });
    const choose = async (select, value) => {
      await page.click(select);
      await page.click(await driver.execute('return [...arguments[0].options].find((option) => option.value === arguments[1])', [select, value]));
    };

    await t.test('a filter narrows every query; an outcome drills down to its records', async () => {
      await page.click('link', 'Experiments');
      await page.click('link', 'SQL analysis');
      await page.waitForText('Pipeline outcomes', { timeout: 20000 });
      await page.findByRole('heading', 'Pipeline outcomes');
      await page.waitForText('Denominator: 72 · Exclusions: 21');
      await page.click('button', /^Identity and date filters/);
      await page.type(await page.findByRole('textbox', 'Arm ID'), 'candidate');
      await page.waitForText('Denominator: 24 · Exclusions: 21 · Taxonomy: coding-ladder@v1 · Evidence class: all classes · Query outcome_counts v3');
      const outcome = standinRequests(journal, 'ui-server').filter((r) => r.path.startsWith('/api/v1/experiments/analysis/outcome_counts')).at(-1);
      assert.equal(outcome.path, '/api/v1/experiments/analysis/outcome_counts?limit=200&suiteId=text-to-sql&armId=candidate');
      assert.equal(outcome.token, 'ok');

      await page.click('button', 'pass');
      await page.findByRole('heading', 'Records: Outcome: pass');
      await page.waitForText(/case-\d{3} · run run-candidate-1 · pass · [0-9a-f]{12}/);
      const drill = standinRequests(journal, 'ui-server').find((r) => r.path.includes('/item_drilldown'));
      assert.equal(drill.path, '/api/v1/experiments/analysis/item_drilldown?suiteId=text-to-sql&armId=candidate&outcome=pass&limit=200');
      assert.equal(drill.status, 200);
    });

    await t.test('a result exports as CSV into the download folder', async () => {
      await page.click('button', 'Export CSV: Pipeline outcomes');
      const file = join(downloads, 'outcome_counts-3.csv');
      const text = await waitFor(() => existsSync(file) && readFileSync(file, 'utf8'), { what: 'the CSV download' });
      const lines = text.split('\n');
      assert.equal(lines[0], 'query_id,query_version,filters_json,denominator,exclusions,label,count,successes');
      assert.match(lines[1], /^outcome_counts,3,"\{""suiteId"":""text-to-sql"",""armId"":""candidate""\}",24,21,pass,\d+,\d+$/);
      assert.ok(lines.length >= 2);
    });

    await t.test('a cohort is registered over a frozen dataset and dispatched', async () => {
      await page.click('link', 'Author cohorts');
      await page.waitForText('Create an experiment cohort', { timeout: 20000 });
      // A select's label holds its options, so its name is matched by its start.
      await choose(await page.findByRole('combobox', /^Frozen dataset/), 'spider-dev@v2');
      await page.waitForText('Frozen dataset hash: sha256:5f1c9a0e77d2b6c4a1e8');
      await page.type(await page.findByRole('textbox', 'Cohort ID'), 'spider-window-ab');
      await page.type(await page.findByRole('textbox', 'Run ID prefix'), 'swab');
      const templates = await page.queryAllByRole('combobox', /^Registered template/);
      assert.equal(templates.length, 2);
      await choose(templates[0], 'sql-baseline@3');
      await choose(templates[1], 'sql-schema-cot@2');
      await page.click('radio', 'Choose task classes');
      await page.click('checkbox', 'join');
      await page.click('button', 'Register immutable cohort');
      await page.findByRole('heading', 'Cohort registered');
      await page.waitForText(/spider-window-ab\s*text-to-sql · 2 expected runs/);
      const registration = standinRequests(journal, 'ui-server').find((r) => r.method === 'POST' && r.path === '/api/v1/experiments/cohorts');
      assert.equal(registration.status, 201);
      assert.deepEqual(registration.body, {
        cohortId: 'spider-window-ab', runIdPrefix: 'swab', evidenceClass: 'diagnostic',
        arms: [{ armId: 'control', templateId: 'sql-baseline', templateVersion: 3 }, { armId: 'candidate', templateId: 'sql-schema-cot', templateVersion: 2 }],
        taskClasses: ['join'],
      });

      await page.click('button', 'Preflight and dispatch cohort');
      await page.findByRole('heading', 'SQL-backed dispatch result');
      await page.waitForText('"run-swab-control"');
      const dispatch = standinRequests(journal, 'ui-server').find((r) => r.method === 'POST' && r.path === '/api/v1/experiments/cohorts/spider-window-ab/dispatch');
      assert.equal(dispatch.status, 200);
      assert.deepEqual(dispatch.body, { execute: true });
    });

    await t.test('the dispatched runs are queued; a promotion is applied, then reverted', async () => {
      await page.click('link', 'Schedule');
      await page.findByRole('heading', 'Schedule');
      await page.findByRole('button', 'Cancel run-swab-control');
      await page.click('button', 'Apply promo-sql-writer');
      await page.waitForText('Applied promo-sql-writer');
      await page.waitForText('sql-writer: rez-coder-default → cloud-deepseek-flash (applied)');
      await page.click('button', 'Revert promo-sql-writer');
      await page.waitForText('Reverted promo-sql-writer');
      await page.waitForText('sql-writer: rez-coder-default → cloud-deepseek-flash (reverted)');
      const decisions = standinRequests(journal, 'ui-server').filter((r) => r.path.startsWith('/api/v1/schedule/promotions/'));
      assert.deepEqual(decisions.map((r) => [r.method, r.path, r.status, r.body]), [
        ['POST', '/api/v1/schedule/promotions/promo-sql-writer/apply', 200, {}],
        ['POST', '/api/v1/schedule/promotions/promo-sql-writer/revert', 200, {}],
      ]);
      assert.deepEqual(await page.queryAllByRole('alert'), []);
    });
  });
});
