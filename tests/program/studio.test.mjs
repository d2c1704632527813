// The Studio in the real window against the UI-server stand-in: a small graph built by
// clicking sockets, published, exported into the download folder, a version conflict from
// another editor that reloads the draft, and Pellwick's proposals applied from the Pellwick
// window. One program start serves every check.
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
      const name = await page.type(await page.findByRole('textbox', 'New workflow name'), 'Smoke flow');
      // Keystrokes can still be on their way when the typing command returns.
      await waitFor(() => driver.execute('return arguments[0].value === "Smoke flow"', [name]), { what: 'the typed name' });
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

    await t.test('a Pellwick proposal is applied at its own base version; a stale one is refused with 409 and the draft reloads', async () => {
      const commands = () => standinRequests(journal, null, { method: 'POST', path: new RegExp(`^/api/workflows/${workflowId}/commands$`) });
      await page.click('group', 'Coding agent · agent-1');
      await page.findByRole('heading', 'Coding agent');
      // The dock loads after the first paint; its launcher goes into the sidebar's slot.
      const launcher = await waitFor(async () => {
        const found = await driver.execute('return [...document.querySelectorAll("[data-pellwick-launcher-slot] button")]');
        return found.length === 1 && found[0];
      }, { what: 'the Pellwick launcher' });
      await page.click(launcher);
      await page.findByRole('region', 'Edit workflow', { timeout: 30000 });
      // The panel puts the focus into its question box once it has opened; typing starts after.
      const question = await page.findByRole('textbox', 'Ask Pellwick');
      await waitFor(() => driver.execute('return document.activeElement === arguments[0]', [question]), { what: 'the focus in the question box' });
      await page.waitForText('Edit workflow Smoke flow · v8 · agent-1 · agent');
      const drafts = () => standinRequests(journal, null, { method: 'POST', path: new RegExp(`^/api/workflows/${workflowId}/pellwick/draft$`) });
      // The Pellwick window's section, whole: the page's text may be longer than an error can show.
      const section = async (expected) => {
        let last = '';
        try {
          await waitFor(async () => {
            last = await driver.execute(`const region = document.querySelector('section[aria-label="Edit workflow"]');
              return region ? region.innerText.replace(/\\s+/g, ' ') : '';`);
            return last.includes(expected);
          }, { timeout: 30000, what: `the Pellwick window's section to show ${JSON.stringify(expected)}` });
        } catch (error) {
          error.message += `\nthe section shows: ${last}\nproposal requests: ${JSON.stringify(drafts().map((r) => [r.body, r.status, r.reply]))}`;
          throw error;
        }
      };
      const brief = await page.findByRole('textbox', 'Describe a change to this workflow');
      // Keystrokes can still be on their way when the typing command returns: ask once the
      // box holds the whole brief.
      const ask = async (text, { clear = false } = {}) => {
        await page.type(brief, text, { clear });
        await waitFor(() => driver.execute('return arguments[0].value === arguments[1]', [brief, text]), { what: `the brief ${JSON.stringify(text)}` });
        await page.type(brief, '\uE007');
      };
      await ask('Add a review after agent-1');
      await section('Proposal ready');
      await section('Add review node review-1');
      const drafted = drafts();
      assert.deepEqual(drafted.map((r) => [r.body, r.status]), [[{ brief: 'Add a review after agent-1', baseVersion: 8, selectedNodeId: 'agent-1' }, 200]]);
      await page.click('button', 'Apply edits');
      await section('Pellwick changes applied to draft v9. Changed nodes are highlighted on the canvas.');
      await page.waitForText('draft v9');
      const applied = commands().at(-1);
      assert.deepEqual([applied.body.baseVersion, applied.body.command.type, applied.status], [8, 'batch', 200]);
      assert.deepEqual(applied.body.command, drafted[0].reply.proposal.command);
      await byCss(driver, '[data-node-id="review-1"].node--updated');
      await page.waitForText('Updated by Pellwick: review-1');

      // Prepared at version 9; another editor takes the draft to 10 before it is applied.
      await ask('Add an evaluator after agent-1', { clear: true });
      await section('Add evaluator node evaluator-1');
      const elsewhere = await pageFetch(driver, `/api/workflows/${workflowId}/commands`,
        { baseVersion: 9, command: { type: 'moveNode', nodeId: 'output-1', layout: { x: 1200, y: 40 } } });
      assert.equal(elsewhere.status, 200, JSON.stringify(elsewhere));
      await page.click('button', 'Apply edits');
      await page.waitForText('This workflow changed since you loaded it (now version 10). Reload to continue.');
      await page.waitForText('draft v10');
      const stale = commands().at(-1);
      assert.deepEqual([stale.body.baseVersion, stale.body.command.type, stale.status], [9, 'batch', 409]);
      // The reloaded draft is not the one the proposal made: its undo is no longer offered.
      await section('The draft changed afterward; use Studio’s normal Undo history to reverse later edits.');
      assert.equal(await driver.execute('return document.querySelector(\'[data-node-id="evaluator-1"]\')'), null);
    });
  });
});
