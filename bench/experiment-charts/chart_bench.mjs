// The experiment reports' charts in the real window, against the UI-server stand-in: each of
// the four kinds with 3000 points beside the same kind with 50 points, drawn in the same run.
// First, the default fixtures' first page of fifty reports, from the Reports tab's click to the
// frame after its first screen is drawn and to the one after all fifty are, beside the Evidence
// tab's list drawn the same way.
//
// The stand-in serves report pages that alternate between a page without charts and a page
// with one chart; once every page is cached, going from a chart-free page to a chart page
// redraws that chart from cached data, and the time until the next frame after layout is its
// redraw. The answers are held back for a while so that a background refresh never lands
// inside a timed redraw. Per chart it also counts labels whose boxes overlap, checks that
// tooltips (per row, or one hover readout) name the numbers, and that the text alternative
// holds every number.
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { withSession, waitFor } from '../../tests/program/lib/harness.mjs';
import { Page } from '../../tests/program/lib/page.mjs';
import { signIn, startAccountStandin } from '../../tests/program/lib/account.mjs';
import { median } from '../lib/references.mjs';

const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 5);
const SMALL = 50;
const LARGE = 3000;
const PAGE = 50;
const answerDelayMs = 1200;

const pad = (i) => String(i).padStart(4, '0');
const round3 = (value) => Math.round(value * 1000) / 1000;

// Each kind's rows: distinct numbers, so a text alternative that drops one is caught.
const KINDS = [
  { kind: 'bar', rows: (n) => Array.from({ length: n }, (_, i) => ({ label: `outcome ${pad(i)}`, a: 1 + ((i * 37) % 4999) })) },
  {
    kind: 'pareto',
    rows: (n) => {
      const counts = Array.from({ length: n }, (_, i) => 2 * n - i);
      const total = counts.reduce((sum, count) => sum + count, 0);
      let running = 0;
      return counts.map((count, i) => {
        running += count;
        return { label: `E${pad(i)} syntax error`, a: count, b: round3(running / total) };
      });
    },
  },
  { kind: 'paired-bars', rows: (n) => Array.from({ length: n }, (_, i) => ({ label: `case-${pad(i)}`, a: 100 + ((i * 13) % 900), b: 120 + ((i * 7) % 800) })) },
  { kind: 'grouped-bars', rows: (n) => Array.from({ length: n }, (_, i) => ({ label: `v2026.${pad(i)}`, a: round3(((i * 37) % 1000) / 1000), b: round3(((i * 53) % 1000) / 1000) })) },
];

const title = (kind, n) => `Bench ${kind} ${n}`;

function report(id, summary, chart) {
  const payload = { summary, metrics: { reconciled: true, qualifiedScore: true } };
  if (chart) {
    payload.chartDefinitions = [{ key: 'c', title: chart.title, kind: chart.kind, labelField: 'label', primaryField: 'a', secondaryField: 'b' }];
    payload.charts = { c: chart.rows };
  }
  return { id, repository: 'bench', generatedAt: '2026-12-15T08:00:00Z', evidenceFingerprint: 'sha256:bench', payload };
}

// Pages: chart-free, chart, chart-free, chart, … ending chart-free.
// CORVANE_BENCH_CHARTS=pareto,bar measures only those kinds.
const only = (process.env.CORVANE_BENCH_CHARTS || '').split(',').filter(Boolean);
const charts = KINDS.filter(({ kind }) => !only.length || only.includes(kind)).flatMap(({ kind, rows }) => [SMALL, LARGE].map((n) => ({ kind, n, title: title(kind, n), rows: rows(n) })));
const pages = [];
for (const chart of charts) {
  pages.push({ chart: null });
  pages.push({ chart });
}
pages.push({ chart: null });
charts.forEach((chart, index) => { chart.offset = (2 * index + 1) * PAGE; });

function script() {
  const answers = {};
  pages.forEach((page, index) => {
    const offset = index * PAGE;
    const reports = [page.chart ? report(`bench-${offset}`, `Chart page ${offset}`, page.chart) : report(`idle-${offset}`, `Idle page ${offset}`, null)];
    answers[`GET /api/v1/experiments/reports?limit=${PAGE}&offset=${offset}`] = {
      delayMs: answerDelayMs,
      json: { reports, hasMore: index < pages.length - 1 },
    };
  });
  return answers;
}

// In the page: counts the fetches in flight, so a measurement starts only once none is.
const INSTALL_FETCH_COUNT = `
if (!window.__benchInflight) {
  window.__benchInflight = { count: 0 };
  const original = window.fetch;
  window.fetch = function (...args) {
    window.__benchInflight.count += 1;
    return original.apply(this, args).finally(() => { window.__benchInflight.count -= 1; });
  };
}`;

// In the page: presses the pager button and resolves with the time until the next frame after
// the chart titled arguments[1] is in the document and laid out.
const TIMED_PAGE_TURN = `
const [button, wanted] = arguments;
const done = arguments[arguments.length - 1];
const pressed = [...document.querySelectorAll('nav[aria-label="Report pages"] button')].find((b) => b.textContent === button);
const start = performance.now();
pressed.click();
const shown = () => document.querySelector('section[aria-label="' + wanted + '"]');
const finish = () => {
  document.body.getBoundingClientRect();
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
};
(async () => {
  await Promise.resolve();
  if (shown()) return finish();
  const observer = new MutationObserver(() => {
    if (shown()) { observer.disconnect(); finish(); }
  });
  observer.observe(document.body, { childList: true, subtree: true });
  setTimeout(() => { observer.disconnect(); done('not shown: ' + document.body.innerText.slice(document.body.innerText.indexOf('Community')).slice(0, 300)); }, 20000);
})();`;

// In the page: clicks the Experiments tab arguments[0] and resolves with the time until the frame
// after arguments[1] shows with at least arguments[2] reports.
const TIMED_TAB = `
const [label, wanted, reports] = arguments;
const done = arguments[arguments.length - 1];
const tab = [...document.querySelectorAll('nav[aria-label="Experiments workspace"] a')].find((a) => a.textContent === label);
const shown = () => document.body.textContent.includes(wanted) && document.querySelectorAll('article').length >= reports;
const start = performance.now();
const finish = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
const observer = new MutationObserver(() => {
  if (shown()) { observer.disconnect(); finish(); }
});
observer.observe(document.body, { childList: true, subtree: true, characterData: true });
tab.click();
setTimeout(() => { observer.disconnect(); done('not shown: ' + wanted); }, 60000);`;

// In the page: the chart's drawing — its size, its labels' boxes, the elements it holds, its
// text alternative and its tooltips (row titles, or one readout that follows the pointer).
const INSPECT = `
const [wanted] = arguments;
const section = document.querySelector('section[aria-label="' + wanted + '"]');
const drawing = section.querySelector('svg[role="img"], ul[aria-label], [role="img"]');
const box = drawing.getBoundingClientRect();
const labels = [...section.querySelectorAll('.reports__svg-label, .reports__bar-label')]
  .map((label) => label.getBoundingClientRect())
  .filter((r) => r.width > 0 && r.height > 0);
let overlapping = 0;
const sorted = labels.map((r, i) => ({ r, i })).sort((p, q) => p.r.left - q.r.left);
const hit = new Set();
for (let i = 0; i < sorted.length; i++) {
  for (let j = i + 1; j < sorted.length && sorted[j].r.left < sorted[i].r.right - 0.5; j++) {
    const a = sorted[i].r, b = sorted[j].r;
    if (Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5) { hit.add(sorted[i].i); hit.add(sorted[j].i); }
  }
}
overlapping = hit.size;
const titles = [...section.querySelectorAll('[title]')].map((el) => el.getAttribute('title'))
  .concat([...section.querySelectorAll('svg title')].map((el) => el.textContent));
const scroller = [...section.querySelectorAll('*')].find((el) => {
  const style = getComputedStyle(el);
  return /(auto|scroll)/.test(style.overflowX + style.overflowY) && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1);
});
return {
  width: box.width, height: box.height,
  viewport: scroller ? { width: scroller.clientWidth, height: scroller.clientHeight } : null,
  elements: section.querySelectorAll('*').length,
  labels: labels.length, overlapping,
  alternative: drawing.getAttribute('aria-label') || '',
  titles,
  readout: !!section.querySelector('.reports__readout'),
};`;

// In the page: moves the pointer over the pareto bar arguments[1] of arguments[2] and resolves
// with the readout's text and the time until the next frame after it changed.
const HOVER = `
const [wanted, index, count] = arguments;
const done = arguments[arguments.length - 1];
const section = document.querySelector('section[aria-label="' + wanted + '"]');
const svg = section.querySelector('svg[role="img"]');
const readout = section.querySelector('.reports__readout');
if (!readout) { done({ text: null, ms: null, spread: 0 }); return; }
const rect = svg.getBoundingClientRect();
const scale = rect.width / 640;
const slot = 580 / count;
// Pointer positions are whole pixels: where a pixel holds several bars, any of them is right.
const spread = Math.ceil(1 / (slot * scale));
const x = rect.left + (60 + slot * index + slot / 2) * scale;
const y = rect.top + 150 * scale;
const before = readout.textContent;
const start = performance.now();
svg.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true, pointerType: 'mouse' }));
const finish = () => {
  document.body.getBoundingClientRect();
  requestAnimationFrame(() => setTimeout(() => done({ text: readout.textContent, ms: performance.now() - start, spread }), 0));
};
(async () => {
  await Promise.resolve();
  if (readout.textContent !== before) return finish();
  const observer = new MutationObserver(() => { observer.disconnect(); finish(); });
  observer.observe(readout, { childList: true, subtree: true, characterData: true });
  setTimeout(() => { observer.disconnect(); done({ text: readout.textContent, ms: null, spread }); }, 3000);
})();`;

// The numbers of each row found in the text alternative, and in the tooltips shown.
function alternativeHolds(alternative, rows) {
  const entries = new Map();
  for (const entry of alternative.split('; ')) {
    const colon = entry.indexOf(': ');
    if (colon > 0) entries.set(entry.slice(0, colon), entry.slice(colon + 2));
  }
  return rows.filter((row) => {
    const entry = entries.get(row.label);
    return entry !== undefined && numbersIn(entry, row);
  }).length;
}

function numbersIn(text, row) {
  const tokens = new Set(text.split(/[^0-9.]+/).filter(Boolean));
  const has = (value) => tokens.has(String(value)) || tokens.has((value * 100).toFixed(1));
  return has(row.a) && (row.b === undefined || has(row.b));
}

function tooltipsHold(titles, rows) {
  const byLabel = new Map(rows.map((row) => [row.label, row]));
  const named = titles.filter((text) => [...byLabel.keys()].some((label) => text.startsWith(label)));
  const right = named.filter((text) => {
    const label = text.slice(0, text.indexOf(':'));
    const row = byLabel.get(label);
    return row !== undefined && numbersIn(text.slice(label.length), row);
  });
  return { named: named.length, right: right.length };
}

const results = [];
const tabs = { reports: [], allReports: [], evidence: [] };
const loadAtStart = loadavg()[0];
await withSession(async (s) => {
  // The default fixtures first; the charts' pages once the tabs are timed.
  const scriptFile = join(s.root, 'ui-script.json');
  writeFileSync(scriptFile, '{}');
  const driver = await s.webdriver([], {
    CORVANE_DEV_AUTH_SERVER: await startAccountStandin(s),
    CORVANE_STANDIN_UI_SERVER_SCRIPT: scriptFile,
  });
  const page = new Page(driver);
  await waitFor(async () => {
    const status = await driver.invoke('backend_status');
    return status.ok && status.value.ready;
  }, { timeout: 90000, interval: 250, what: 'the Ready status' });
  await signIn(page);
  await page.findByRole('heading', 'Studio', { timeout: 60000 });
  await driver.execute(INSTALL_FETCH_COUNT);
  await page.click('link', 'Experiments');
  await page.findByRole('heading', 'Experiments');

  const quietTabs = () => waitFor(() => driver.execute('return window.__benchInflight.count === 0'), { timeout: 60000, interval: 50, what: 'no fetch in flight' });
  const timedTab = async (label, wanted, reports = 0) => {
    await quietTabs();
    const ms = await driver.command('POST', '/execute/async', { script: TIMED_TAB, args: [label, wanted, reports] });
    if (typeof ms !== 'number') throw new Error(`the ${label} tab: ${ms}`);
    return ms;
  };
  await page.click('link', 'Evidence');
  await page.waitForText('local/qwen-coder-sql-drafting', { timeout: 60000 });
  // The first visit fetches the page; the later ones draw it from the cache as the refresh goes.
  for (let r = 0; r < rounds; r++) {
    tabs.reports.push(await timedTab('Reports', 'Reports 1–50'));
    tabs.evidence.push(await timedTab('Evidence', 'local/qwen-coder-sql-drafting'));
    tabs.allReports.push(await timedTab('Reports', 'Reports 1–50', 50));
    await timedTab('Evidence', 'local/qwen-coder-sql-drafting');
  }
  writeFileSync(scriptFile, JSON.stringify(script()));

  await page.click('link', 'Experiments');
  await page.findByRole('heading', 'Experiments');
  await page.click('link', 'Experiment reports');
  await page.waitForText('Idle page 0', { timeout: 60000 });

  const quiet = () => waitFor(() => driver.execute('return window.__benchInflight.count === 0'), { timeout: 60000, interval: 50, what: 'no fetch in flight' });
  const turn = async (button, wanted) => {
    await quiet();
    const ms = await driver.command('POST', '/execute/async', { script: TIMED_PAGE_TURN, args: [button, wanted] });
    if (typeof ms !== 'number') throw new Error(`${wanted} after ${button}: ${ms}`);
    return ms;
  };
  const press = async (button, text) => {
    await driver.execute(`[...document.querySelectorAll('nav[aria-label="Report pages"] button')].find((b) => b.textContent === arguments[0]).click()`, [button]);
    await page.waitForText(text, { timeout: 60000 });
  };

  // Every page once, so that all are cached.
  for (let index = 1; index < pages.length; index++) {
    await press('Next', pages[index].chart ? `Chart page ${index * PAGE}` : `Idle page ${index * PAGE}`);
  }
  for (let index = pages.length - 2; index >= 0; index--) {
    await press('Previous', pages[index].chart ? `Chart page ${index * PAGE}` : `Idle page ${index * PAGE}`);
  }

  // From the chart-free page before each chart: Next redraws it, Next leaves it, Previous
  // redraws it, Previous leaves it.
  for (const chart of charts) {
    const before = chart.offset - PAGE;
    const after = chart.offset + PAGE;
    const times = [];
    for (let r = 0; r < rounds; r++) {
      times.push(await turn('Next', chart.title));
      await press('Next', `Idle page ${after}`);
      times.push(await turn('Previous', chart.title));
      await press('Previous', `Idle page ${before}`);
    }
    await press('Next', `Chart page ${chart.offset}`);
    await quiet();
    const seen = await driver.execute(INSPECT, [chart.title]);
    const hover = [];
    let readoutRight = 0;
    let readoutTried = 0;
    if (chart.kind === 'pareto' && seen.readout) {
      const samples = Array.from({ length: 20 }, (_, i) => Math.floor((i * (chart.n - 1)) / 19));
      for (const index of samples) {
        const { text, ms, spread } = await driver.command('POST', '/execute/async', { script: HOVER, args: [chart.title, index, chart.n] });
        readoutTried += 1;
        const named = text ? chart.rows.findIndex((row) => text.startsWith(row.label + ':')) : -1;
        const row = chart.rows[named];
        if (row && Math.abs(named - index) <= spread && numbersIn(text.slice(row.label.length), row)) readoutRight += 1;
        if (ms !== null) hover.push(ms);
      }
    }
    // On to the chart-free page before the next chart.
    await press('Next', `Idle page ${after}`);
    results.push({
      ...chart,
      redraw: median(times),
      hover: hover.length ? median(hover) : NaN,
      seen,
      alternative: alternativeHolds(seen.alternative, chart.rows),
      tooltips: tooltipsHold(seen.titles, chart.rows),
      readout: { tried: readoutTried, right: readoutRight },
    });
  }
});

const loadAtEnd = loadavg()[0];
const ms = (value) => (Number.isFinite(value) ? value.toFixed(1) : 'n/a').padStart(7);
console.log(`Experiments › Reports with the default fixtures (50 reports), from the tab's click to the frame after its first screen ` +
  `is drawn: first visit ${ms(tabs.reports[0])} ms, median of ${rounds} ${ms(median(tabs.reports))} ms; all fifty ${ms(median(tabs.allReports))} ms; ` +
  `the Evidence tab's list the same way ${ms(median(tabs.evidence))} ms  (goal: well under 1000 ms)`);
console.log(`Experiment report charts in the real window, ${LARGE} points beside ${SMALL}, medians of ${2 * rounds} redraws ` +
  `(load average ${loadAtStart.toFixed(1)} at start, ${loadAtEnd.toFixed(1)} at end)`);
for (const { kind } of KINDS.filter((k) => results.some((r) => r.kind === k.kind))) {
  const small = results.find((r) => r.kind === kind && r.n === SMALL);
  const large = results.find((r) => r.kind === kind && r.n === LARGE);
  const ratio = large.redraw / small.redraw;
  console.log(`  ${kind.padEnd(14)} redraw ${ms(large.redraw)} ms   at ${SMALL} points ${ms(small.redraw)} ms   ${ratio.toFixed(2)} x  (goal <= 3)`);
  if (kind === 'pareto') {
    const hoverRatio = large.hover / small.hover;
    console.log(`  ${''.padEnd(14)} hover  ${ms(large.hover)} ms   at ${SMALL} points ${ms(small.hover)} ms   ${Number.isFinite(hoverRatio) ? hoverRatio.toFixed(2) : 'n/a'} x  (goal <= 3)`);
  }
  for (const r of [small, large]) {
    const { seen } = r;
    const view = seen.viewport ? `, scroll box ${seen.viewport.width.toFixed(0)}x${seen.viewport.height.toFixed(0)}` : '';
    const tips = r.kind === 'pareto'
      ? `hover readout right ${r.readout.right}/${r.readout.tried}, row tooltips ${r.tooltips.right}`
      : `tooltips right ${r.tooltips.right} of ${seen.labels} drawn rows`;
    console.log(`    ${String(r.n).padStart(4)} points: drawn ${seen.width.toFixed(0)}x${seen.height.toFixed(1)} px${view}, ${seen.elements} elements; ` +
      `labels ${seen.labels}, overlapping ${seen.overlapping}; ${tips}; text alternative holds ${r.alternative}/${r.n} rows' numbers`);
  }
}
