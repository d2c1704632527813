// The Studio in the real window against the UI-server stand-in: a small graph built by
// clicking sockets, published, exported into the download folder, and a version conflict
// from another editor that reloads the draft. One program start serves every check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';
import { signIn, startAccountStandin } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';


// A request from the page itself, through its fetch wrapper (base address and token), as
// another editor of the same workflow would send it.
function pageFetch(driver, path, body) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      fetch(arguments[0], { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(arguments[1]) })
        .then(async (r) => done({ status: r.status, body: await r.json() }), (e) => done({ error: String(e) }));`,
    args: [path, body],
  });
}

const byCss = (driver, selector) =>
  waitFor(() => driver.execute('return document.querySelector(arguments[0])', [selector]), { what: selector });

test('building, publishing and exporting a workflow in the Studio; a conflicting edit reloads the draft', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const downloads = join(s.home, 'Downloads');
    mkdirSync(downloads, { recursive: true });
    const journal = join(s.root, 'journal.jsonl');
    const driver = await s.webdriver([], { CORVANE_DEV_AUTH_SERVER: await startAccountStandin(s), CORVANE_STANDIN_JOURNAL: journal });
    const page = new Page(driver);
    await signIn(page);
    await page.findByRole('heading', 'Studio', { timeout: 60000 });

    await t.test('the Studio opens on the first seeded workflow', async () => {
      await page.findByRole('group', 'Coding agent · agent', { timeout: 30000 });
      await page.waitForText('draft v0');
      assert.ok(await driver.execute('return !!document.querySelector(\'[data-edge-id="e-task.task--agent.task"]\')'));
    });

    let workflowId;
    await t.test('a small graph is built by clicking sockets', async () => {
      await page.type(await page.findByRole('textbox', 'New workflow name'), 'Smoke flow');
      await page.click('button', 'New blank');
      // The seeded workflow shows "draft v0" too: wait for the creation itself, then for the
      // select to have switched to the new workflow and its empty draft to be open.
      const created = await waitFor(() => standinRequests(journal, null, { method: 'POST', path: /^\/api\/workflows$/ }).at(-1),
        { what: 'the new workflow\'s creation request' });
      workflowId = created.reply.workflow.id;
      await waitFor(() => driver.execute(`const select = [...document.querySelectorAll('label')]
          .find((label) => label.firstElementChild?.textContent === 'Workflow')?.querySelector('select');
        return !!select && select.value === arguments[0] && select.selectedOptions[0]?.textContent === 'Smoke flow'
          && !document.querySelector('[data-node-id]');`, [workflowId]), { what: 'the new workflow open in the select' });
      await page.waitForText('draft v0');
      for (const [label, version] of [['Task', 1], ['Coding agent', 2], ['Result', 3]]) {
        await page.click('button', label);
        await page.waitForText(`draft v${version}`);
      }
      await page.click('button', 'task-input-1.task output');
      await page.waitForText('Connecting from task-input-1.task — pick a highlighted socket, or press Escape.');
      const candidate = await page.findByRole('button', 'agent-1.task input');
      assert.match(await driver.execute('return arguments[0].className', [candidate]), /socket--candidate/);
      await page.click(candidate);
      await page.waitForText('draft v4');
      await page.click('button', 'agent-1.result output');
      await page.click('button', 'output-1.value input');
      await page.waitForText('draft v5');
      await byCss(driver, '[data-edge-id="e-task-input-1.task--agent-1.task"]');
      await byCss(driver, '[data-edge-id="e-agent-1.result--output-1.value"]');
      const commands = standinRequests(journal, null, { method: 'POST', path: new RegExp(`^/api/workflows/${workflowId}/commands$`) });
      assert.deepEqual(commands.map((c) => [c.body.baseVersion, c.body.command.type, c.status]), [
        [0, 'addNode', 200], [1, 'addNode', 200], [2, 'addNode', 200], [3, 'addEdge', 200], [4, 'addEdge', 200],
      ]);
    });

    await t.test('publishing needs the agent\'s model, then reports the version', async () => {
      await page.click('button', 'Publish');
      await page.findByRole('alert', 'Assign a model to agent-1 before publishing.');
      await page.click('group', 'Coding agent · agent-1');
      await page.findByRole('heading', 'Coding agent');
      const option = await byCss(driver, 'option[value="coder-14b-q4"]');
      await page.click(option);
      await page.waitForText('draft v6');
      await page.click('button', 'Publish');
      await page.waitForText('Published as version 1. Lumvale apps can invoke this version now; later draft edits will not change it.');
    });

    await t.test('export saves the bundle in the download folder under the workflow\'s name', async () => {
      await page.click('button', 'Export');
      await page.waitForText('Workflow bundle exported. Script trust and grants are not carried into the file.');
      const file = join(downloads, 'Smoke-flow.workflow.json');
      const text = await waitFor(() => existsSync(file) && readFileSync(file, 'utf8'), { what: 'the exported file' });
      const bundle = JSON.parse(text);
      assert.equal(text, JSON.stringify(bundle, null, 2));
      assert.equal(bundle.workflowName, 'Smoke flow');
      assert.deepEqual(bundle.graph.nodes.map((n) => n.id), ['task-input-1', 'agent-1', 'output-1']);
      assert.equal(bundle.graph.nodes[1].modelConfigurationId, 'coder-14b-q4');
      assert.deepEqual(bundle.graph.edges.map((e) => e.id), ['e-task-input-1.task--agent-1.task', 'e-agent-1.result--output-1.value']);
    });

    await t.test('an edit made elsewhere meanwhile: the next one is refused with the conflict text and the draft reloads', async () => {
      const elsewhere = await pageFetch(driver, `/api/workflows/${workflowId}/commands`,
        { baseVersion: 6, command: { type: 'moveNode', nodeId: 'output-1', layout: { x: 900, y: 40 } } });
      assert.equal(elsewhere.status, 200, JSON.stringify(elsewhere));
      await page.click('button', 'Tidy up');
      await page.waitForText('This workflow changed since you loaded it (now version 7). Reload to continue.');
      await page.waitForText('draft v7');
      const conflicted = standinRequests(journal, null, { method: 'POST', path: new RegExp(`^/api/workflows/${workflowId}/commands$`) }).at(-1);
      assert.equal(conflicted.status, 409);
      assert.equal(conflicted.body.baseVersion, 6);
      // The reloaded draft is the one to edit on: the next edit goes through.
      await page.click('button', 'Tidy up');
      await page.waitForText('draft v8');
    });
  });
});
