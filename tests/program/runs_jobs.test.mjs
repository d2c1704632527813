// The runs tabs and the jobs workspace in the real window against the UI-server stand-in:
// a run opened with its task evidence and execution timeline, a task edited and saved, an approval decided, a composite followed to its final status, a
// job paused, resumed and cancelled, and a job template whose registered version cannot be replaced.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const owner = { email: 'owner@example.test', password: 'runs-and-jobs', id: 'user-owner', emailVerified: true };

// A composite that plans for a moment, runs its steps and passes within seconds of being opened.
function writeFixtures(folder) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'composites.json'), JSON.stringify({
    composites: [{
      id: 'cmp/quick',
      title: 'Quick composite',
      mode: 'planned',
      subtaskIds: ['quick-1', 'quick-2'],
      materializationStep: 'quick-merge',
      runId: 'run-quick',
      repo: 'web-shell',
      timeline: [
        { afterMs: 0, compositeStatus: 'planning' },
        { afterMs: 500, compositeStatus: 'running', active: ['quick-1'], waiting: ['quick-2'] },
        { afterMs: 8000, compositeStatus: 'pass' },
      ],
    }],
  }));
}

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

test('runs tabs and jobs in the real window: task, approval, composite, job and template', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const fixtures = join(s.root, 'fixtures');
    writeFixtures(fixtures);
    const { driver, page } = await openWorkbench(s, {
      users: [owner],
      env: { CORVANE_STANDIN_JOURNAL: journal, CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures },
    });
    const requests = () => standinRequests(journal, 'ui-server');

    await t.test('a run is opened with its task evidence and execution details; an id with a slash and a space is encoded', async () => {
      await goTo(driver, '/runs');
      // These sections load on their own above the run list and push it down when they
      // arrive: wait for them, so the row is not moved between finding and clicking it.
      await page.findByRole('heading', 'Operator Evidence');
      await page.findByRole('heading', 'Agentic Loops');
      await page.click('button', /^run-2026-12-15-flaky-ci Failed /);
      const title = await page.findByRole('heading', 'Run Evidence: run-2026-12-15-flaky-ci');
      const panel = await driver.execute('return arguments[0].closest("section")', [title]);
      await page.findByRole('list', 'Task evidence');
      const panelText = await textOf(driver, panel);
      assert.match(panelText, /Task pass rate 50% 1 passed \/ 2 pass-fail outcomes/);
      assert.match(panelText, /Outcomes 3 tasks 1 failed · 1 escalated · 0 canceled · 0 pending/);
      const detail = requests().filter((r) => r.method === 'GET' && r.path === '/api/runs/run-2026-12-15-flaky-ci');
      assert.deepEqual(detail.map((r) => [r.status, r.token, r.runId]), [[200, 'ok', 'run-2026-12-15-flaky-ci']]);

      const tasks = await driver.execute('return [...arguments[0].querySelectorAll("li.run-task")]', [panel]);
      assert.equal(tasks.length, 3);
      const failed = tasks[1];
      const failedText = await textOf(driver, failed);
      assert.match(failedText, /^Fix the race in the mock server fail /);
      assert.match(failedText, /Fingerprint: d15ea5e0011a Verification: not passed/);
      assert.match(failedText, /Checks: npm test \(fail\), npm run lint \(pass\)/);
      assert.match(failedText, /Closeout: rejected npm test failed; coverage dropped · checked 2026-12-15T10:09:10Z/);

      // The task's own lifecycle events and model calls, asked for by run and task.
      await page.click(await buttonIn(driver, failed, 'Show execution details'));
      const timeline = await page.findByRole('list', 'Execution timeline');
      const lines = (list) => driver.execute('return [...arguments[0].children].map((li) => li.innerText.replace(/\\s+/g, " ").trim())', [list]);
      assert.deepEqual(await lines(timeline), [
        'dispatch started 2026-12-15T10:02:31Z attempt 1',
        'verify failed 2026-12-15T10:06:00Z attempt 1 npm test failed',
        'verify failed 2026-12-15T10:09:05Z attempt 2 coverage dropped',
      ]);
      assert.deepEqual(await lines(await page.findByRole('list', 'Model calls')), [
        'Model completion ok 48210 ms Provider: anthropic Model: claude-opus-5 Purpose: patch',
        'tool.exec error 61000 ms Purpose: npm test',
      ]);
      const asked = (path) => requests().filter((r) => r.path.startsWith(path + '?')).map((r) => {
        const query = new URLSearchParams(r.path.split('?')[1]);
        return [query.get('runId'), query.get('taskId'), r.status];
      });
      assert.deepEqual(asked('/api/admin/observability/lifecycle'), [['run-2026-12-15-flaky-ci', 'ci-2', 200]]);
      assert.deepEqual(asked('/api/admin/observability/traces'), [['run-2026-12-15-flaky-ci', 'ci-2', 200]]);

      // Another run replaces the open one; its id travels as one path segment.
      await page.click('button', /^run\/nightly 7 /);
      await page.findByRole('heading', 'Run Evidence: run/nightly 7');
      await page.waitForText('No task evidence recorded.');
      assert.deepEqual(await page.queryAllByRole('heading', 'Run Evidence: run-2026-12-15-flaky-ci'), []);
      const nightly = requests().filter((r) => r.path === '/api/runs/run%2Fnightly%207');
      assert.deepEqual(nightly.map((r) => [r.status, r.runId]), [[200, 'run/nightly 7']]);
      const shown = await driver.execute('return arguments[0].closest("section")', [await page.findByRole('heading', 'Run Evidence: run/nightly 7')]);
      await page.click(await buttonIn(driver, shown, 'Close'));
      await waitFor(async () => (await page.queryAllByRole('heading', /^Run Evidence/)).length === 0, { what: 'the panel to close' });
    });

    await t.test('a task file is opened, edited and saved, and the server keeps the edit', async () => {
      await goTo(driver, '/tasks');
      await page.click('button', /^Write the changelog entry for 2\.4/);
      const editor = await page.findByRole('textbox', 'Task JSON');
      await waitFor(async () => (await driver.execute('return arguments[0].value', [editor])).includes('"CHANGELOG.md"'), { what: 'the full task' });
      const edited = { id: 'changelog-entry', title: 'Changelog for 2.4.0', taskType: 'docs', targetFile: 'CHANGELOG.md', maxAttempts: 1 };
      await page.type(editor, JSON.stringify(edited), { clear: true });
      await page.click('button', 'Save');
      await page.findByRole('status', 'Saved');
      const put = requests().find((r) => r.method === 'PUT' && r.path === '/api/tasks/docs%2Fchangelog-entry.json');
      assert.equal(put?.status, 200);
      assert.deepEqual(put.body, edited);
      assert.equal(put.token, 'ok');
      await page.click('button', 'Refresh tasks');
      await page.findByRole('button', /^Changelog for 2\.4\.0/);
    });

    await t.test('an approved card goes at once and no later refresh brings it back', async () => {
      await page.click('link', 'Approvals');
      const card = await page.findByRole('listitem', 'Approval appr-shell-0412');
      await page.click(await buttonIn(driver, card, 'Approve'));
      await waitFor(async () => (await page.queryAllByRole('listitem', 'Approval appr-shell-0412')).length === 0, { what: 'the card to go' });
      const decision = requests().find((r) => r.method === 'POST' && r.path === '/api/approvals/appr-shell-0412/decision');
      assert.deepEqual(decision.body, { decision: 'approve' });
      assert.equal(decision.status, 200);
      const seen = requests().filter((r) => r.path === '/api/approvals').length;
      await waitFor(() => requests().filter((r) => r.path === '/api/approvals').length >= seen + 1, { what: 'a refresh after the decision' });
      assert.deepEqual(await page.queryAllByRole('listitem', 'Approval appr-shell-0412'), []);
      await page.findByRole('listitem', 'Approval appr-net-0413');
    });

    await t.test('a composite opened from the list runs its steps and stops polling once it passes', async () => {
      await page.click('link', 'Workflows');
      await page.click('link', 'cmp/quick');
      await page.findByRole('heading', 'Quick composite');
      assert.equal(await driver.execute('return location.pathname'), '/composites/cmp%2Fquick');
      await waitFor(() => driver.execute(`return [...document.querySelectorAll('.composite__step')].map((s) => s.innerText.replace(/\\s+/g, ' ').trim()).join('|') === 'quick-1 active|quick-2 waiting|quick-merge pending'`),
        { timeout: 20000, what: 'the running steps' });
      await waitFor(() => driver.execute('return !!document.querySelector(\'[aria-label="Status pass"]\')'), { timeout: 30000, what: 'the final status' });
      const detail = () => requests().filter((r) => r.path === '/api/composites/cmp%2Fquick').length;
      const asked = detail();
      // Nothing to wait for: three polling periods pass without another request.
      await sleep(9000);
      assert.equal(detail(), asked, 'no request after the final status');
    });

    await t.test('a queued job is paused, resumed and cancelled', async () => {
      await page.click('link', 'Jobs');
      let row = await page.findByRole('listitem', 'Job job-sql-1041');
      await page.click(await buttonIn(driver, row, 'Pause'));
      await page.waitForText('pause requested for job-sql-1041');
      await waitFor(async () => (await textOf(driver, await page.findByRole('listitem', 'Job job-sql-1041'))).includes('job-sql-1041 · paused'), { what: 'the paused job' });
      row = await page.findByRole('listitem', 'Job job-sql-1041');
      await page.click(await buttonIn(driver, row, 'Resume'));
      await page.waitForText('resume requested for job-sql-1041');
      await waitFor(async () => (await textOf(driver, await page.findByRole('listitem', 'Job job-sql-1041'))).includes('job-sql-1041 · queued'), { what: 'the queued job' });
      row = await page.findByRole('listitem', 'Job job-sql-1041');
      await page.click(await buttonIn(driver, row, 'Cancel'));
      await page.waitForText('cancel requested for job-sql-1041');
      await waitFor(async () => (await textOf(driver, await page.findByRole('listitem', 'Job job-sql-1041'))).includes('job-sql-1041 · canceled'), { what: 'the cancelled job' });
      const actions = requests().filter((r) => r.method === 'POST' && r.path.startsWith('/api/jobs/job-sql-1041/'));
      assert.deepEqual(actions.map((r) => [r.path, r.status, r.body]), [
        ['/api/jobs/job-sql-1041/pause', 200, { actor: 'owner-ui' }],
        ['/api/jobs/job-sql-1041/resume', 200, { actor: 'owner-ui' }],
        ['/api/jobs/job-sql-1041/cancel', 200, { actor: 'owner-ui' }],
      ]);
      // A cancelled job offers no more actions.
      row = await page.findByRole('listitem', 'Job job-sql-1041');
      assert.deepEqual(await driver.execute('return [...arguments[0].querySelectorAll("button")].map((b) => b.textContent)', [row]), ['Attempt details']);
    });

    await t.test('a registered template version cannot be replaced; a new version registers', async () => {
      await page.click('link', 'Templates');
      await page.findByRole('listitem', 'Template sql-migration v3');
      await page.type(await page.findByRole('textbox', 'Template ID'), 'sql-migration');
      await page.type(await page.findByRole('spinbutton', 'Version'), '3', { clear: true });
      await page.type(await page.findByRole('textbox', 'Label'), 'Rewritten label');
      await page.type(await page.findByRole('textbox', 'Prompt template'), 'Do something else');
      await page.type(await page.findByRole('textbox', 'Allowed paths, one template per line'), 'migrations/**');
      await page.type(await page.findByRole('textbox', 'Verifier IDs, one per line'), 'npm-test');
      await page.click('button', 'Register template version');
      await page.findByRole('alert', 'template sql-migration v3 is registered already; versions are immutable');
      const v3 = await page.findByRole('listitem', 'Template sql-migration v3');
      assert.match(await textOf(driver, v3), /SQL migration with tests/);

      await page.type(await page.findByRole('spinbutton', 'Version'), '4', { clear: true });
      await page.click('button', 'Register template version');
      await page.findByRole('status', 'Saved immutable template sql-migration v4.');
      const v4 = await page.findByRole('listitem', 'Template sql-migration v4');
      assert.match(await textOf(driver, v4), /Rewritten label/);
      const posts = requests().filter((r) => r.method === 'POST' && r.path === '/api/job-templates');
      assert.deepEqual(posts.map((r) => [r.status, r.body.version]), [[409, 3], [201, 4]]);
    });
  });
});
