// The Studio's run panel in the real window against the UI-server stand-in: a run of the
// seeded workflow with the goal a new user types first pauses at its human review, continues
// once approved with a note to "passed", and its steps outline the canvas; the agent's diff is
// applied; after a reload the page reconnects to the stored last run; the run history lists
// the run with its steps. One program start serves every check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';


// The canvas's run-status label of a node ("" when it shows none).
const nodeStatus = (driver, nodeId) =>
  driver.execute('const n = document.querySelector(`[data-node-id="${arguments[0]}"] .node__status`); return n ? n.textContent : "";', [nodeId]);

test('a Studio run pauses for review, passes once approved, applies its diff, is found again after a reload and is in the run history', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal } });
    await page.findByRole('group', 'Coding agent · agent', { timeout: 30000 });

    let runId;
    await t.test('the run polls its way to the human review and waits there', async () => {
      await page.type(await page.findByRole('textbox', 'What should this workflow do?'), 'Fix the failing test');
      await page.click('button', 'Run this workflow');
      await page.findByRole('group', 'Pending review', { timeout: 30000 });
      await page.waitForText('Waiting for a person: review — nothing after it has run.');
      runId = standinRequests(journal, null, { method: 'POST', path: /^\/api\/workflows\/[^/]+\/runs$/ }).at(-1).reply.run.id;
      assert.equal(await nodeStatus(driver, 'agent'), 'passed');
      assert.equal(await nodeStatus(driver, 'review'), 'running');
      // The page found the review by polling the run it started.
      assert.ok(standinRequests(journal, null, { method: 'GET', path: new RegExp(`^/api/workflow-runs/${runId}$`) }).length >= 3);
    });

    await t.test('approving with a note continues the run to its end', async () => {
      await page.type(await page.findByRole('textbox', 'Optional note'), 'Checked the patch');
      await page.click('button', 'Approve and continue');
      await waitFor(async () => (await nodeStatus(driver, 'result')) === 'passed', { timeout: 30000, what: 'the result step' });
      await page.waitForText('phase completed');
      assert.equal(await nodeStatus(driver, 'agent'), 'passed');
      const review = standinRequests(journal, null, { method: 'POST', path: new RegExp(`^/api/workflow-runs/${runId}/reviews$`) }).at(-1);
      assert.deepEqual(review.body, { nodeId: 'review', decision: 'approved', note: 'Checked the patch' });
    });

    await t.test('the agent\'s diff is applied with the digest it came from', async () => {
      await page.click('button', 'Review the diff from agent');
      await page.findByRole('group', 'Diff from agent', { timeout: 30000 });
      await page.click('button', 'Apply to the project');
      await page.waitForText('Diff accepted. Patch your project with the text shown above.');
      assert.equal((await page.queryAllByRole('button', 'Applied')).length, 1);
    });

    await t.test('after a reload the page reconnects to the last run', async () => {
      const stored = await page.storage();
      assert.equal(stored['corvane:studio:last-run:wf-fix-failing-test'], runId);
      await page.seedStorage({}, { reload: true });
      await page.waitForText('Reconnected to the last workflow run.', { timeout: 60000 });
      await page.waitForText(`run ${runId}`);
    });

    await t.test('the run history lists the run as completed, its steps as passed tasks', async () => {
      await driver.execute("history.pushState(null, '', '/runs'); dispatchEvent(new PopStateEvent('popstate'));");
      await page.click('button', new RegExp(`^${runId} Completed `));
      const title = await page.findByRole('heading', `Run Evidence: ${runId}`);
      // The heading comes before the run's task evidence, which loads after it.
      const panel = await waitFor(async () => {
        const text = await driver.execute('return arguments[0].closest("section").innerText.replace(/\\s+/g, " ")', [title]);
        return !text.includes('Loading task evidence…') && text;
      }, { what: 'the run evidence loaded' });
      assert.match(panel, /Task pass rate 100% 5 passed \/ 5 pass-fail outcomes/);
      assert.match(panel, /Outcomes 5 tasks 0 failed · 0 escalated · 0 canceled · 0 pending/);
    });
  });
});
