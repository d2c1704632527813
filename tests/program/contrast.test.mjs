// Every text of every screen is readable in both themes: axe-core's colour-contrast rule runs in
// the real window on every route of the route table, on each workspace tab and each tab row of a
// screen, on the Pellwick panel and inside Corvane Chat's frame, in the dark and the light theme,
// and the chart labels (SVG text, which axe leaves undecided) are measured against the chart's
// backdrop. Any text under WCAG AA (4.5:1, 3:1 for large text) fails the test with its route,
// selector, text, colours and ratio; only the colour pairs the screens' own rules fix are
// accepted, each named with its rule. What axe still cannot decide is printed for a reader.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { waitFor, withSession } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const routeTable = readFileSync(new URL('../../ui/src/app/routes.tsx', import.meta.url), 'utf8');
const fixture = (name) => JSON.parse(readFileSync(new URL(`../../standins/fixtures/ui-server/${name}.json`, import.meta.url), 'utf8'));

// A path parameter of the route table, filled with a record the default fixtures hold.
const parameters = {
  '/composites/:id': () => `/composites/${encodeURIComponent(fixture('composites').composites[0].id)}`,
  '/evidence/:id': () => `/evidence/${encodeURIComponent(fixture('experiment-evidence').cards[0].id)}`,
  '/experiments/*': () => '/experiments/analysis',
};

// Every path the route table names, redirects included; a parameter the test cannot fill fails
// here, so a new route is never skipped silently.
function routesOfTable() {
  const paths = [...new Set([...routeTable.matchAll(/"(\/[^"]*)"/g)].map((match) => match[1]))];
  return paths.map((path) => {
    if (!/[:*]/.test(path)) return path;
    assert.ok(parameters[path], `the contrast test has no record for the route ${path}`);
    return parameters[path]();
  });
}

// Colour pairs the screens' own rules fix, the only places a low ratio is accepted. `matches`
// runs on a violation: its selector and colours as axe reports them.
const namedPairs = [
  {
    rule: 'a heat cell with no value or samples: background rgba(100,116,139,0.10), text #64748b',
    matches: (v) => /experiments__heat-cell/.test(v.target) && v.fg === '#64748b',
  },
  {
    rule: 'a heat cell with a value: text #0b0f1a or #ffffff, whichever contrasts more with the scale colour blended over #0f172a',
    matches: (v) => /experiments__heat-(cell|rate)/.test(v.target) && ['#0b0f1a', '#ffffff'].includes(v.fg),
  },
  {
    rule: "a heat cell's small secondary text: #334155 under dark text, #cbd5e1 under white text",
    matches: (v) => /experiments__heat-n/.test(v.target) && ['#334155', '#cbd5e1'].includes(v.fg),
  },
  {
    rule: 'a bar filled with a scale colour labels itself with the heat cells\' dark-or-white choice',
    matches: (v) => /experiments__bar/.test(v.target) && ['#0b0f1a', '#ffffff'].includes(v.fg),
  },
];

// Runs in the page (axe is loaded into it first): only the colour-contrast rule, on the document
// (the chat frame is checked from inside it), reporting each node it failed or could not judge.
// The stock rule passes over disabled controls; a disabled button is read all the same (it says
// what could be done), so the rule's own check runs on disabled buttons too.
const RUN_AXE = `
const done = arguments[arguments.length - 1];
if (!window.axe.getRules().some((rule) => rule.ruleId === 'color-contrast-disabled')) {
  window.axe.configure({ rules: [{ id: 'color-contrast-disabled', selector: 'button[disabled]',
    any: ['color-contrast'], tags: [], metadata: { description: 'disabled buttons', help: 'disabled buttons' } }] });
}
const describe = (node) => {
  const check = [...node.any, ...node.all, ...node.none][0] || {};
  const data = check.data || {};
  const element = document.querySelector(node.target.join(' '));
  const text = element ? (element.innerText || element.textContent || '').replace(/\\s+/g, ' ').trim().slice(0, 80) : '';
  return { target: node.target.join(' '), text, chartLabel: element instanceof SVGElement, fg: data.fgColor, bg: data.bgColor, ratio: data.contrastRatio,
    expected: data.expectedContrastRatio, fontSize: data.fontSize, fontWeight: data.fontWeight, reason: data.messageKey || check.message };
};
window.axe.run(document, { runOnly: { type: 'rule', values: ['color-contrast', 'color-contrast-disabled'] }, resultTypes: ['violations', 'incomplete'], iframes: false })
  .then((result) => done({
    violations: result.violations.flatMap((rule) => rule.nodes.map(describe)),
    incomplete: result.incomplete.flatMap((rule) => rule.nodes.map(describe)),
  }), (error) => done({ error: String(error && error.message) }));
`;

// The screen has settled: nothing says it is loading, the fonts are in, and the document has not
// changed for a quarter of a second (a screen that polls may change on, and is checked as it is).
const SETTLED = `
const done = arguments[arguments.length - 1];
const busy = () => document.querySelector('[aria-busy="true"], .busy') !== null;
let changed = Date.now();
const observer = new MutationObserver(() => { changed = Date.now(); });
observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
const started = Date.now();
document.fonts.ready.then(function probe() {
  const quiet = !busy() && Date.now() - changed >= 250;
  if (quiet || Date.now() - started > 8000) { observer.disconnect(); done(quiet); } else setTimeout(probe, 50);
});
`;

async function goTo(driver, path) {
  await driver.execute("history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", [path]);
}

async function setTheme(driver, theme) {
  // The way the settings screen's theme buttons announce a choice; the shell's window follows it.
  await driver.execute(`localStorage.setItem('corvane:theme', arguments[0]);
    dispatchEvent(new CustomEvent('lumvale:theme-changed', { detail: { key: 'corvane:theme', value: arguments[0] } }));`, [theme]);
  await waitFor(() => driver.execute(`return document.documentElement.dataset.theme === arguments[0]
    && matchMedia('(prefers-color-scheme: dark)').matches === (arguments[0] === 'dark')`, [theme]), { what: `the ${theme} theme` });
}

// Chart labels are SVG text, which axe leaves undecided. They are drawn on the chart's own
// backdrop: the label's fill (with its opacity) against the page colours behind the chart,
// the element's own box composited up to the root, under the same WCAG AA thresholds.
const CHART_LABELS = `
const parse = (text) => {
  const m = /rgba?\\(([^)]+)\\)/.exec(text || '');
  if (!m) return null;
  const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
  return [r, g, b, a];
};
const over = (top, below) => top.slice(0, 3).map((c, i) => top[3] * c + (1 - top[3]) * below[i]).concat(1);
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const hex = (rgb) => '#' + rgb.slice(0, 3).map((c) => Math.round(c).toString(16).padStart(2, '0')).join('');
const backdrop = (element) => {
  const layers = [];
  for (let node = element; node; node = node.parentElement) layers.push(parse(getComputedStyle(node).backgroundColor) || [0, 0, 0, 0]);
  return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
};
const found = [];
for (const label of document.querySelectorAll('svg text')) {
  const text = label.textContent.replace(/\\s+/g, ' ').trim();
  const box = label.getBoundingClientRect();
  if (!text || box.width === 0 || box.height === 0) continue;
  const style = getComputedStyle(label);
  if (style.visibility === 'hidden' || style.display === 'none') continue;
  const fill = parse(style.fill);
  if (!fill) continue;
  let alpha = fill[3] * Number(style.fillOpacity || 1);
  for (let node = label; node; node = node.parentElement) alpha *= Number(getComputedStyle(node).opacity);
  const bg = backdrop(label.ownerSVGElement.parentElement);
  const fg = over([fill[0], fill[1], fill[2], alpha], bg);
  const [light, dark] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
  const ratio = Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100;
  const size = parseFloat(style.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  const expected = large ? 3 : 4.5;
  if (ratio < expected) {
    found.push({ target: 'svg text.' + (label.getAttribute('class') || '') + ' (' + (label.ownerSVGElement.getAttribute('class') || 'svg') + ')',
      text: text.slice(0, 80), fg: hex(fg), bg: hex(bg), ratio, expected: expected + ':1', fontSize: size + 'px', fontWeight: style.fontWeight });
  }
}
return found;
`;

// One line per element and colour pair, with every place it was seen.
function grouped(entries, line) {
  const places = new Map();
  for (const entry of entries) {
    const key = line(entry);
    places.set(key, [...(places.get(key) || []), entry.where]);
  }
  return [...places].map(([key, where]) => `  ${key}\n      at ${where.join(', ')}`);
}

const violationLine = (e) => `${e.target} "${e.text}": ${e.fg} on ${e.bg}, ${e.ratio}:1 (needs ${e.expected}; ${e.fontSize}, weight ${e.fontWeight})`;
const undecidedLine = (e) => `${e.target} "${e.text}": ${e.reason}`;

// Two things axe cannot see past are set aside while it looks, neither of them under any text:
// the Studio canvas's empty, transparent layer over the window that takes no pointer events
// (kept so a drag starts without making one; only when it is indeed empty and transparent),
// and a select's arrow, a background image at its right edge beside the text. Without them
// axe judges the text on the colours it is drawn on instead of leaving it undecided.
const SET_ASIDE = `
for (const cover of document.querySelectorAll('.canvas__cover')) {
  const style = getComputedStyle(cover);
  const clear = cover.childNodes.length === 0 && style.backgroundColor === 'rgba(0, 0, 0, 0)' && style.pointerEvents === 'none';
  cover.style.visibility = clear && arguments[0] ? 'hidden' : '';
}
for (const select of document.querySelectorAll('select')) select.style.backgroundImage = arguments[0] ? 'none' : '';
`;

test('every text on every screen meets WCAG AA contrast in the dark and the light theme', { timeout: 900000 }, async (t) => {
  await withSession(async (s) => {
    const { driver, page } = await openWorkbench(s);
    const violations = [];
    const incomplete = [];
    const excepted = new Map();

    async function check(where) {
      await driver.command('POST', '/execute/async', { script: SETTLED, args: [] });
      // WebDriver's scripts run whatever the page's script-src allows; the page keeps axe until it reloads.
      if (!(await driver.execute('return !!window.axe'))) await driver.execute(axeSource);
      await driver.execute(SET_ASIDE, [true]);
      const result = await driver.command('POST', '/execute/async', { script: RUN_AXE, args: [] });
      await driver.execute(SET_ASIDE, [false]);
      result.violations.push(...await driver.execute(CHART_LABELS));
      assert.equal(result.error, undefined, `axe ran on ${where}`);
      for (const found of result.violations) {
        const pair = namedPairs.find((named) => named.matches(found));
        if (pair) excepted.set(pair.rule, (excepted.get(pair.rule) || 0) + 1);
        else violations.push({ where, ...found });
      }
      // Chart labels are judged below, on the chart's backdrop.
      incomplete.push(...result.incomplete.filter((found) => !found.chartLabel).map((found) => ({ where, ...found })));
    }

    // Each option of the screen's tab rows (the shared tab row; the Pellwick panel's modes).
    async function checkTabRows(where, options = '.tabs__tab') {
      const labels = await driver.execute(`return [...document.querySelectorAll(arguments[0])]
        .filter((b) => b.getAttribute('aria-pressed') !== 'true' && !b.disabled).map((b) => b.textContent.trim())`, [options]);
      for (const label of labels) {
        const clicked = await driver.execute(`const b = [...document.querySelectorAll(arguments[1])]
          .find((x) => x.textContent.trim() === arguments[0] && x.getAttribute('aria-pressed') !== 'true' && !x.disabled);
          if (!b) return false; b.click(); return true;`, [label, options]);
        if (clicked) await check(`${where} › ${label}`);
      }
    }

    // The chat in the frame takes the app's theme: its colour scheme, and a page light or dark with it.
    async function checkChatFrame(where, theme) {
      const frame = await waitFor(() => driver.execute('return document.querySelector("iframe.chat-page__frame")'), { what: 'the chat frame' });
      await driver.command('POST', '/frame', { id: frame });
      try {
        await waitFor(() => driver.execute('return document.readyState === "complete" && !!document.body'), { what: 'the chat page' });
        const shown = await driver.execute(`const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\\d+/g).map(Number);
          return { dark: matchMedia('(prefers-color-scheme: dark)').matches, lightPage: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.5 }`);
        assert.deepEqual(shown, { dark: theme === 'dark', lightPage: theme === 'light' }, `the chat frame follows the ${theme} theme`);
        await check(`${where} (chat frame)`);
      } finally {
        await driver.command('POST', '/frame/parent', {});
      }
    }

    async function checkPellwick(where) {
      if ((await page.queryAllByRole('dialog', 'Pellwick')).length === 0) {
        const launcher = await waitFor(async () => {
          const found = await driver.execute('return [...document.querySelectorAll("[data-pellwick-launcher-slot] button")]');
          return found.length === 1 && found[0];
        }, { what: 'the Pellwick launcher' });
        await page.click(launcher);
      }
      await page.findByRole('dialog', 'Pellwick');
      await page.findByRole('textbox', 'Ask Pellwick');
      await check(where);
      await checkTabRows(where, '.pellwick-modes__mode');
      await page.click('button', 'Close Pellwick');
    }

    const routes = routesOfTable();
    for (const theme of ['dark', 'light']) {
      await t.test(`the ${theme} theme`, async () => {
        await setTheme(driver, theme);
        const queue = [...routes];
        const seen = new Set();
        while (queue.length) {
          const route = queue.shift();
          if (seen.has(route)) continue;
          seen.add(route);
          await goTo(driver, route);
          const shown = await driver.execute('return location.pathname');
          const where = `${theme} ${route}${shown === route ? '' : ` (shown at ${shown})`}`;
          await check(where);
          await checkTabRows(where);
          if (shown === '/corvane-chat') await checkChatFrame(where, theme);
          // The workspace's own tabs are routes too.
          const tabs = await driver.execute(`return [...document.querySelectorAll('a.workspace__tab')]
            .map((a) => new URL(a.href).pathname)`);
          queue.push(...tabs.filter((tab) => !seen.has(tab)));
        }
        await goTo(driver, '/studio');
        await checkPellwick(`${theme} Pellwick panel`);
      });
    }

    // The sign-in screen, after signing out: its first view, then the form with its tab row.
    await t.test('the sign-in screen in both themes', async () => {
      await page.click('button', 'Sign out');
      for (const theme of ['light', 'dark']) {
        await setTheme(driver, theme);
        await goTo(driver, '/');
        await page.findByRole('button', 'Sign in', { timeout: 30000 });
        await check(`${theme} sign-in`);
        await page.click('button', 'Sign in');
        await page.findByRole('textbox', 'Email');
        await check(`${theme} sign-in form`);
        await checkTabRows(`${theme} sign-in form`);
      }
    });

    for (const [rule, count] of excepted) t.diagnostic(`accepted (${count}×), the screen's own rule: ${rule}`);
    if (incomplete.length) t.diagnostic('axe could not judge these:');
    for (const line of grouped(incomplete, undecidedLine)) t.diagnostic(line.replace(/\s+/g, ' '));
    const found = grouped(violations, violationLine);
    assert.deepEqual(found, [], `texts under WCAG AA contrast:\n${found.join('\n')}`);
  });
});
