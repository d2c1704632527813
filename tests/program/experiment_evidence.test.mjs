// Recorded experiment results in the real window against the UI-server stand-in, in one
// program start: an evidence card opened at its own address with its linked raw runs, the
// reports drawn a few at a time without reading the layout per report, a tab clicked while
// they are drawn taking effect before the rest, the reports paged past the first 50, and report
// and summary PDFs fetched with the token and saved into the download folder (a refused one
// shows its status and saves nothing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

// Counts the page's layout reads (and scroll writes) from now until `count` reports are drawn,
// then puts the counts in window.__layoutReads, with how many reports the page showed first
// and whether the loading text `loading` was still there then. A read after a write lays the
// whole page out again; one a report made a page of fifty take seconds.
const COUNT_LAYOUT_READS = `
  const [count, loading] = arguments;
  const reads = {};
  let first = null;
  const restore = [];
  const wrap = (proto, name, kind) => {
    const original = Object.getOwnPropertyDescriptor(proto, name);
    const counted = function (...args) {
      reads[name] = (reads[name] || 0) + 1;
      return kind === 'get' ? original.get.call(this) : original.value.apply(this, args);
    };
    Object.defineProperty(proto, name, kind === 'get' ? { ...original, get: counted } : { ...original, value: counted });
    restore.push(() => Object.defineProperty(proto, name, original));
  };
  for (const name of ['scrollWidth', 'scrollHeight', 'scrollLeft', 'scrollTop', 'clientWidth', 'clientHeight']) wrap(Element.prototype, name, 'get');
  for (const name of ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft']) wrap(HTMLElement.prototype, name, 'get');
  for (const name of ['getBoundingClientRect', 'getClientRects', 'scrollTo', 'scrollIntoView']) wrap(Element.prototype, name, 'value');
  const observer = new MutationObserver(() => {
    const reports = document.querySelectorAll('article').length;
    if (reports > 0 && first === null) first = { reports, loadingStill: document.body.textContent.includes(loading) };
    if (reports < count) return;
    observer.disconnect();
    restore.forEach((undo) => undo());
    window.__layoutReads = { reads, first };
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });`;

// Clicks the Reports tab and, once its first report shows, the tab arguments[0]; resolves with
// the most reports drawn before that tab's heading shows.
const INTERRUPTED_REPORTS = `
  const [other] = arguments;
  const done = arguments[arguments.length - 1];
  const tab = (label) => [...document.querySelectorAll('nav[aria-label="Experiments workspace"] a')].find((a) => a.textContent === label);
  let most = 0;
  let clicked = false;
  const observer = new MutationObserver(() => {
    most = Math.max(most, document.querySelectorAll('article').length);
    if (most > 0 && !clicked) {
      clicked = true;
      tab(other).click();
    }
    if ([...document.querySelectorAll('h1')].some((h) => h.textContent === other)) {
      observer.disconnect();
      done(most);
    }
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  tab('Reports').click();`;

test('evidence, reports and summaries in the real window: a card, paging, and PDFs in the download folder', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const downloads = join(s.home, 'Downloads');
    mkdirSync(downloads, { recursive: true });
    const script = join(s.root, 'ui-script.json');
    writeFileSync(script, '{}');
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal, CORVANE_STANDIN_UI_SERVER_SCRIPT: script } });
    const path = () => driver.execute('return location.pathname');
    const tab = (label) => page.click(() => driver.execute(
      'return [...document.querySelectorAll(\'nav[aria-label="Experiments workspace"] a\')].find((a) => a.textContent === arguments[0])', [label]));
    const reportArticle = (ending) => driver.execute(
      'return [...document.querySelectorAll("article")].find((a) => (a.getAttribute("aria-label") || "").endsWith(arguments[0]))', [ending]);
    const downloadButtonIn = async (element) => (await driver.execute(
      'return [...arguments[0].querySelectorAll("button")].filter((b) => b.textContent === "Download PDF")', [element]))[0];

    await t.test('an evidence card opens at its own address with its decision and linked raw runs', async () => {
      await page.click('link', 'Experiments');
      await page.findByRole('heading', 'Experiments');
      await page.click('link', 'Evidence');
      await page.findByRole('heading', 'Evidence');
      await page.click('button', /^local\/qwen-coder-sql-drafting/);
      const text = await page.waitForText('Linked raw runs (2)');
      assert.match(text, /Route SQL drafting on 24 GB machines to qwen2\.5-coder-14b/);
      assert.match(text, /Source: experiments\/local\/qwen-coder-sql-drafting\.json · Review: experiments\/local\/qwen-coder-sql-drafting\.review\.md/);
      assert.match(text, /run-2026-12-15-lint-fix — completed run-2026-12-11-sql-bench — completed/);
      assert.equal(await path(), '/evidence/local%2Fqwen-coder-sql-drafting');
      const detail = standinRequests(journal, 'ui-server').find((r) => r.path.startsWith('/api/admin/evidence/cards/'));
      assert.deepEqual([detail.path, detail.status], ['/api/admin/evidence/cards/local%2Fqwen-coder-sql-drafting', 200]);
      // The card is part of the address: back closes it, forward opens it again.
      await driver.execute('history.back()');
      await waitFor(async () => (await path()) === '/evidence' && !(await page.text()).includes('Linked raw runs'), { what: 'the card to close' });
      await driver.execute('history.forward()');
      await page.waitForText('run-2026-12-11-sql-bench — completed');
    });

    await t.test('fifty reports are drawn a few at a time without reading the layout per report; a tab clicked meanwhile goes first', async () => {
      await driver.execute(COUNT_LAYOUT_READS, [50, 'Loading experiment reports…']);
      await tab('Reports');
      await page.findByRole('heading', 'Experiment reports');
      await page.waitForText('Reports 1–50');
      const drawn = await waitFor(() => driver.execute('return window.__layoutReads || null'), { what: 'fifty reports drawn' });
      const reads = Object.values(drawn.reads).reduce((sum, n) => sum + n, 0);
      assert.ok(reads < 50, `the reports read the layout as they were drawn: ${JSON.stringify(drawn.reads)}`);
      // The first screen shows before the rest is drawn, and not behind the loading text.
      assert.ok(drawn.first.reports < 50, `all ${drawn.first.reports} reports were drawn in one go`);
      assert.equal(drawn.first.loadingStill, false);

      await tab('Summaries');
      await page.findByRole('heading', 'Summaries');
      const most = await driver.command('POST', '/execute/async', { script: INTERRUPTED_REPORTS, args: ['Summaries'] });
      assert.ok(most < 50, `the Summaries tab waited for all ${most} reports`);
    });

    await t.test('the reports paged past the first 50, to the last page', async () => {
      await tab('Reports');
      await page.waitForText('Reports 1–50');
      await page.click(async () => (await page.queryAllByRole('button', 'Next'))[0]);
      await page.waitForText('Reports 51–57');
      // The page's reports are drawn a few at a time: the fifth holds the notice.
      const text = await page.waitForText('Acceptance is pending; no qualified score');
      assert.match(text, /Incomplete or unreconciled · no qualified score\./);
      assert.match(text, /Run and item records reconcile\. Acceptance is pending; no qualified score is available\./);
      const [nextAgain] = await page.queryAllByRole('button', 'Next');
      assert.equal(await driver.execute('return arguments[0].disabled', [nextAgain]), true);
      const pages = standinRequests(journal, 'ui-server').filter((r) => r.path.startsWith('/api/v1/experiments/reports?')).map((r) => [r.path, r.status]);
      assert.deepEqual(pages.slice(-2), [['/api/v1/experiments/reports?limit=50&offset=0', 200], ['/api/v1/experiments/reports?limit=50&offset=50', 200]]);
    });

    await t.test('a report PDF lands in the download folder with the bytes the API served behind the token', async () => {
      await page.click(async () => downloadButtonIn(await reportArticle('· run 51')));
      const file = join(downloads, 'rep-0051.pdf');
      const bytes = await waitFor(() => existsSync(file) && readFileSync(file, 'latin1').endsWith('%%EOF\n') && readFileSync(file, 'latin1'),
        { what: 'the report PDF in the download folder' });
      assert.match(bytes, /^%PDF-1\.4\n/);
      assert.match(bytes, /\(Experiment report rep-0051\)/);
      const served = standinRequests(journal, 'ui-server').filter((r) => r.path === '/api/v1/experiments/reports/rep-0051.pdf');
      assert.deepEqual(served.map((r) => [r.status, r.token]), [[200, 'ok']]);
      assert.equal(served[0].reply, bytes);
    });

    await t.test('a refused PDF shows HTTP {status} and saves nothing; a summary PDF is saved as {id}.pdf', async () => {
      writeFileSync(script, JSON.stringify({ 'GET /api/v1/experiments/reports/rep-0052.pdf': { status: 503, json: { error: 'renderer busy' }, times: 1 } }));
      await page.click(async () => downloadButtonIn(await reportArticle('· run 52')));
      await page.findByRole('alert', 'HTTP 503');

      await tab('Summaries');
      await page.findByRole('heading', 'Summaries');
      await page.waitForText('Daily summary · 2026-12-15');
      await page.click('button', 'Qwen 14B vs 32B · SQL drafting');
      await waitFor(async () => (await reportArticle('Qwen 14B vs 32B · SQL drafting')) !== null, { what: 'the comparison summary' });
      await page.click('button', 'Download PDF');
      const file = join(downloads, 'qwen-14b-vs-32b.pdf');
      const bytes = await waitFor(() => existsSync(file) && readFileSync(file, 'latin1').endsWith('%%EOF\n') && readFileSync(file, 'latin1'),
        { what: 'the summary PDF in the download folder' });
      assert.match(bytes, /\(Qwen 14B vs 32B \? SQL drafting\)/);
      assert.deepEqual(readdirSync(downloads).sort(), ['qwen-14b-vs-32b.pdf', 'rep-0051.pdf']);
      for (const call of standinRequests(journal, 'ui-server').filter((r) => r.path.startsWith('/api/'))) {
        assert.equal(call.token, 'ok', `${call.method} ${call.path}`);
      }
    });
  });
});
