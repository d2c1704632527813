// The Studio's run panel in the real window against the UI-server stand-in: a run of the
// seeded workflow pauses at its human review, continues once approved with a note, and its
// steps outline the canvas; the agent's diff is applied; after a reload the page reconnects
// to the stored last run. One program start serves every check.
// Kept out of the program-test folder until the Studio page mounts the run panel; it belongs
// next to the other program tests then (its imports are written for that place).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';

const accountServerScript = fileURLToPath(new URL('../../standins/account-server/server.cjs', import.meta.url));
const ada = { email: 'ada@example.test', password: 'analytical-engine', id: 'user-ada', emailVerified: true };

async function startAccountServer(s) {
  const child = spawn(process.execPath, [accountServerScript, '0'], {
    cwd: s.root,
    env: {
      PATH: process.env.PATH,
      CORVANE_PARENT_PID: String(process.pid),
      CORVANE_STANDIN_JOURNAL: join(s.root, 'account-journal.jsonl'),
      CORVANE_STANDIN_ACCOUNT_SERVER_CREDENTIALS: JSON.stringify([ada]),
    },
    stdio: ['ignore', 'pipe', openSync(join(s.root, 'account-server.log'), 'a')],
  });
  s.children.push(child);
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^listening (\d+)\n/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`the account stand-in ended at start (${code})`)));
  });
  child.stdout.destroy();
  return `http://127.0.0.1:${port}`;
}

function journalCalls(path, method, pattern) {
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
    .filter((entry) => entry.event === 'request' && !entry.preflight && entry.method === method && pattern.test(entry.path));
}

// The canvas's run-status label of a node ("" when it shows none).
const nodeStatus = (driver, nodeId) =>
  driver.execute('const n = document.querySelector(`[data-node-id="${arguments[0]}"] .node__status`); return n ? n.textContent : "";', [nodeId]);

test('a Studio run pauses for review, continues once approved, applies its diff and is found again after a reload', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const driver = await s.webdriver([], { CORVANE_DEV_AUTH_SERVER: await startAccountServer(s), CORVANE_STANDIN_JOURNAL: journal });
    const page = new Page(driver);
    await page.click('button', 'Sign in', { timeout: 60000 });
    await page.type(await page.findByRole('textbox', 'Email'), ada.email);
    await page.type(await page.findByRole('textbox', 'Password'), ada.password);
    await page.click('button', 'Sign in with email');
    await page.findByRole('heading', 'Studio', { timeout: 60000 });
    await page.findByRole('group', 'Coding agent · agent', { timeout: 30000 });

    let runId;
    await t.test('the run polls its way to the human review and waits there', async () => {
      await page.type(await page.findByRole('textbox', 'What should this workflow do?'), 'Fix the date test');
      await page.click('button', 'Run this workflow');
      await page.findByRole('group', 'Pending review', { timeout: 30000 });
      await page.waitForText('Waiting for a person: review — nothing after it has run.');
      runId = journalCalls(journal, 'POST', /^\/api\/workflows\/[^/]+\/runs$/).at(-1).reply.run.id;
      assert.equal(await nodeStatus(driver, 'agent'), 'passed');
      assert.equal(await nodeStatus(driver, 'review'), 'running');
      // The page found the review by polling the run it started.
      assert.ok(journalCalls(journal, 'GET', new RegExp(`^/api/workflow-runs/${runId}$`)).length >= 3);
    });

    await t.test('approving with a note continues the run to its end', async () => {
      await page.type(await page.findByRole('textbox', 'Optional note'), 'Checked the patch');
      await page.click('button', 'Approve and continue');
      await waitFor(async () => (await nodeStatus(driver, 'result')) === 'passed', { timeout: 30000, what: 'the result step' });
      await page.waitForText('phase completed');
      const review = journalCalls(journal, 'POST', new RegExp(`^/api/workflow-runs/${runId}/reviews$`)).at(-1);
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
  });
});
