// The workbench at real amounts of data, in the real window: the UI-server stand-in serves
// its fixtures grown to the small and to the large size (CORVANE_STANDIN_UI_SERVER_SCALE),
// one program start each, and the assistant's stored conversation is seeded to the size's
// number of entries. For every screen: the time from navigation to the first frame that
// shows it, the page's DOM nodes once shown, the longest gap between frames while idle
// (4 s, which holds two of the live page's refreshes) and during one interaction (a search
// key, a scroll, a node drag, a question's keystroke and its answer), a key's time from its
// event to the next frame (median of a few), what one answer writes to storage, and the web process's PSS once every
// screen has been visited. Printed large beside small from the same run, with the goals.
//
// Beside the time to shown of each list and of the live trace stands its reply alone: the same
// request made from the idle page, read and parsed, and nothing drawn (median of three). What a
// screen's time to shown has beyond it is the page's own work, printed below it.

//
// The assistant is also measured idle with its panel closed on the same screen, and with its
// 3D avatar in place of the drawn face: the panel open should cost the page no frames.
//
// CORVANE_BENCH_ROUNDS (1): rounds, each with its own two program starts; medians are shown.
// CORVANE_BENCH_SCREENS (all): the screens to measure, by name, separated by commas
// (e.g. "Assistant" alone while working on it).
import { execFileSync } from 'node:child_process';
import { withSession, waitFor, sleep, treeOf } from '../../tests/program/lib/harness.mjs';
import { openWorkbench } from '../../tests/program/lib/account.mjs';
import { SIZES, goTo, scaledLists, scaledTrace } from '../../tests/program/lib/scaled.mjs';
import { median, processRole, pssMb } from '../lib/references.mjs';

const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 1);
const chosen = process.env.CORVANE_BENCH_SCREENS ? new Set(process.env.CORVANE_BENCH_SCREENS.split(',').map((name) => name.trim())) : null;
const measured = (screen) => chosen === null || chosen.has(screen);
const IDLE_MS = 4000;
const LONG = 300000;  // a wait for one large screen on today's code and a loaded machine
const CONVERSATION_KEY = 'corvane:pellwick:conversation';
const NEUTRAL_ROUTE = '/approvals';  // a light screen between two measured ones
const SCREENS_PRELOADED_MARK = 'corvane:screens-preloaded';  // set by ui/src/lib/lazyScreen.tsx

// An assistant conversation of `count` entries, each like the engine's answers: a question,
// a Markdown answer with a heading, a list, a table and a link, and its sources.
function conversation(count) {
  return Array.from({ length: count }, (_, i) => ({
    question: `Question ${i + 1}: how do I change the engine port?`,
    answer: `## Changing the engine port (${i + 1})\n\nOpen **Settings** and choose *Ports*. The engine listens on \`127.0.0.1\` only.\n\n` +
      '| Setting | Default |\n|---|---|\n| Pellwick port | 8767 |\n\n- Save the new port\n- Restart Corvane\n\n' +
      'Read [the port guide](https://docs.example.test/ports).',
    citations: ['guide/pellwick.md#asking', 'guide/settings.md#ports'],
  }));
}

// In the page: the box that scrolls the element named arguments[0] (its aria-label): the
// element itself, a box inside it, or the nearest around it.
const SCROLLER = `
const named = [...document.querySelectorAll('[aria-label]')].find((el) => el.getAttribute('aria-label') === arguments[0]);
if (!named) return null;
const scrolls = (box) => box.scrollHeight > box.clientHeight + 1 &&
  (box === document.scrollingElement || /(auto|scroll)/.test(getComputedStyle(box).overflowY));
if (scrolls(named)) return named;
const inner = [...named.querySelectorAll('*')].slice(0, 200).find(scrolls);
if (inner) return inner;
for (let box = named.parentElement; box; box = box.parentElement) if (scrolls(box)) return box;
return document.scrollingElement;
`;

// Frame recording in the page: each recording has its own token, so a loop left from an
// earlier one stops at once. Keys pressed meanwhile are noted with their event time.
const START_FRAMES = `const token = {}; window.__benchRecording = token; window.__benchFrames = []; window.__benchKeys = [];
  if (!window.__benchKeyWatch) { window.__benchKeyWatch = true; addEventListener('keydown', (e) => window.__benchKeys?.push(e.timeStamp), true); }
  const tick = (t) => { if (window.__benchRecording !== token) return; window.__benchFrames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);`;
const STOP_FRAMES = 'window.__benchRecording = null; return { frames: window.__benchFrames, keys: window.__benchKeys };';

const longestGap = (frames) => frames.slice(1).reduce((most, t, i) => Math.max(most, t - frames[i]), 0);
// Each key's time until the first frame after it.
const keyLatencies = ({ frames, keys }) => keys.map((key) => (frames.find((t) => t > key) ?? NaN) - key);

async function record(driver, during) {
  await driver.execute(START_FRAMES);
  await during();
  return driver.execute(STOP_FRAMES);
}

const domNodes = (driver) => driver.execute('return document.getElementsByTagName("*").length');

// Navigates to `route` and resolves to the ms from the navigation to the first frame at which
// the screen is shown: for {name, text}, the element of that accessible name holds the text;
// for {workflow}, the Studio has that workflow chosen and draws nodes of it. (The page's
// content-security policy allows no code built from strings, so the test is fixed here.)
const SHOWN = `
const [route, want] = arguments;
const named = (name) => [...document.querySelectorAll('[aria-label], [aria-labelledby]')].find((e) =>
  (e.getAttribute('aria-label') || document.getElementById(e.getAttribute('aria-labelledby') || '')?.textContent || '').trim() === name);
const shown = () => want.workflow
  ? [...document.querySelectorAll('select')].some((s) => s.value === want.workflow) && document.querySelectorAll('[data-node-id]').length > 0
  : !!named(want.name)?.textContent.includes(want.text);
window.__benchShown = null;
const started = performance.now();
const tick = (t) => { if (shown()) window.__benchShown = t - started; else requestAnimationFrame(tick); };
history.pushState(null, '', route); dispatchEvent(new PopStateEvent('popstate'));
requestAnimationFrame(tick);
`;

async function timeToShown(driver, route, want, what) {
  await goTo(driver, NEUTRAL_ROUTE);
  await sleep(1000);
  await driver.execute(SHOWN, [route, want]);
  return waitFor(() => driver.execute('return window.__benchShown'), { timeout: LONG, interval: 200, what });
}

// Scrolls the element named `name` by `step` px a frame for `frames` frames; resolves to the
// frame times.
async function scrollFrames(driver, name, step, frames = 40) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const box = (function () { ${SCROLLER} }).call(null, arguments[0]);
      if (!box) { done(null); return; }
      const times = []; let n = 0;
      const tick = (t) => { times.push(t); if (n++ < arguments[2]) { box.scrollTop += arguments[1]; requestAnimationFrame(tick); } else done(times); };
      requestAnimationFrame(tick);`,
    args: [name, step, frames],
  });
}

async function typeKeys(page, box, keys) {
  for (const key of keys) {
    await page.type(box, key);
    await sleep(300);
  }
}

const webProcesses = (driverPid) => treeOf(driverPid).filter((pid) => processRole(pid) === 'WebKitWebProcess');

// The figures of one program start at `size`: a map "screen|figure" → value.
async function measureSize(size) {
  const figures = new Map();
  const put = (screen, figure, value) => figures.set(`${screen}|${figure}`, value);
  put.figures = figures;
  await withSession(async (s) => {
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_UI_SERVER_SCALE: size } });
    await page.seedStorage({ [CONVERSATION_KEY]: JSON.stringify(conversation(SIZES[size].assistantEntries)) });
    // The other screens' chunks load ahead once the window is idle; measuring starts after them.
    await waitFor(() => driver.execute('return performance.getEntriesByName(arguments[0]).length > 0', [SCREENS_PRELOADED_MARK]),
      { timeout: LONG, interval: 250, what: 'the screens preloaded' });
    const web = webProcesses(driver.driverPid);
    if (web.length === 0) throw new Error('no web process under the WebDriver session');

    const idle = async (screen) => {
      await sleep(1000);
      put(screen, 'dom', await domNodes(driver));
      const { frames } = await record(driver, () => sleep(IDLE_MS));
      put(screen, 'idleGap', longestGap(frames));
      put(screen, 'idleFrames', frames.length);
    };

    for (const screen of scaledLists(size).filter((list) => measured(list.name))) {
      put(screen.name, 'shown', await timeToShown(driver, screen.route, { name: screen.list, text: screen.first[0] }, `${screen.name} shown`));
      await idle(screen.name);
      if (screen.search) {
        const box = await page.findByRole('searchbox', screen.search, { timeout: LONG });
        // "e" is in every item's title, so each key leaves the whole list to draw again.
        const typed = await record(driver, () => typeKeys(page, box, ['e', '\uE003', 'e', '\uE003']));
        put(screen.name, 'key', median(keyLatencies(typed)));
        put(screen.name, 'actionGap', longestGap(typed.frames));
      } else {
        const frames = await scrollFrames(driver, screen.list, 400);
        put(screen.name, 'actionGap', frames ? longestGap(frames) : NaN);
      }
    }

    await goTo(driver, NEUTRAL_ROUTE);
    await sleep(1000);
    for (const screen of scaledLists(size).filter((list) => measured(list.name))) {
      const times = [];
      for (let i = 0; i < 3; i++) times.push(await replyAlone(driver, screen.reply));
      putReply(put, screen.name, median(times));
    }

    if (measured('Live trace')) {
      const { entries, lastEntry } = scaledTrace(size);
      // The page's record of its requests holds a few hundred; it is emptied so the trace's is kept.
      await driver.execute('performance.clearResourceTimings()');
      put('Live trace', 'shown', await timeToShown(driver, '/live', { name: 'Timeline', text: lastEntry }, 'the live trace shown'));
      // The trace the page followed, asked for again alone from the idle page.
      const tracePath = await driver.execute(`return performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname)
        .filter((path) => /^\\/api\\/live\\/jobs\\/[^/]+$/.test(path)).at(-1) ?? null`);
      await idle('Live trace');
      const liveScroll = await scrollFrames(driver, 'Timeline', -400);
      put('Live trace', 'actionGap', liveScroll ? longestGap(liveScroll) : NaN);
      put('Live trace', 'items', entries);
      if (tracePath) {
        await goTo(driver, NEUTRAL_ROUTE);
        await sleep(1000);
        const times = [];
        for (let i = 0; i < 3; i++) times.push(await replyAlone(driver, tracePath));
        putReply(put, 'Live trace', median(times));
      }
    }

    if (measured('Studio')) {
      const nodes = SIZES[size].studioModules * 5;
      put('Studio', 'shown', await timeToShown(driver, '/studio', { workflow: 'wf-scaled' }, 'the Studio shown'));
      await idle('Studio');
      put('Studio', 'actionGap', await dragNode(driver));
      put('Studio', 'items', nodes);
    }

    if (measured('Assistant')) await measureAssistant(driver, page, SIZES[size].assistantEntries, put, idle);
    await sleep(2000);
    put('All screens', 'pss', web.reduce((sum, pid) => sum + pssMb(pid), 0));
  });
  return figures;
}

// A screen's reply alone, and what its time to shown has beyond it: the page's own work.
function putReply(put, screen, reply) {
  put(screen, 'reply', reply);
  put(screen, 'work', figureOf(put, `${screen}|shown`) - reply);
}

// The ms from asking for `path` (through the page's own fetch, which adds the address and the
// token) to its body read and parsed.
async function replyAlone(driver, path) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const started = performance.now();
      fetch(arguments[0], { cache: 'no-store' }).then((reply) => reply.text()).then((body) => { JSON.parse(body); done(performance.now() - started); },
        () => done(NaN));`,
    args: [path],
  });
}

// A node in view dragged right and back through WebDriver's pointer actions; resolves to the
// longest frame gap meanwhile. The node is released where it was picked up.
async function dragNode(driver) {
  const at = await driver.execute(`for (const node of document.querySelectorAll('[data-node-id]')) {
      const r = node.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) continue;
      if (document.elementFromPoint(x, y)?.closest('[data-node-id]') === node) return { x: Math.round(x), y: Math.round(y) };
    }
    return null;`);
  if (!at) return NaN;
  const moves = [...Array.from({ length: 30 }, (_, i) => i + 1), ...Array.from({ length: 30 }, (_, i) => 29 - i)];
  const actions = [
    { type: 'pointerMove', duration: 0, x: at.x, y: at.y, origin: 'viewport' },
    { type: 'pointerDown', button: 0 },
    ...moves.map((i) => ({ type: 'pointerMove', duration: 16, x: at.x + Math.round((120 * i) / 30), y: at.y, origin: 'viewport' })),
    { type: 'pointerUp', button: 0 },
  ];
  const { frames } = await record(driver, () => driver.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] }));
  await driver.command('DELETE', '/actions');
  return longestGap(frames);
}

// The assistant panel opened on the seeded conversation, idle with it open, three keystrokes
// in its question box, then one question answered: its frame gaps and its storage writes.
async function measureAssistant(driver, page, entries, put, idle) {
  await goTo(driver, NEUTRAL_ROUTE);
  await sleep(1000);
  // The same screen idle with the panel closed, to hold the open panel's frames against.
  await idle('Assistant closed');
  const launcher = await page.findByRole('button', 'Open Pellwick', { timeout: LONG });
  await driver.execute(`window.__benchShown = null; const started = performance.now();
    const tick = (t) => { const d = document.querySelector('[role="dialog"][aria-label="Pellwick"]');
      if (d && d.textContent.includes(arguments[0])) window.__benchShown = t - started; else requestAnimationFrame(tick); };
    requestAnimationFrame(tick); arguments[1].click();`, [`Question ${entries}:`, launcher]);
  put('Assistant', 'shown', await waitFor(() => driver.execute('return window.__benchShown'), { timeout: LONG, interval: 200, what: 'the assistant open' }));
  put('Assistant', 'items', entries);
  await waitFor(() => driver.execute('return document.querySelector(".pellwick-badge")?.textContent === "Ready"'),
    { timeout: LONG, what: 'the Ready badge' });
  await idle('Assistant');
  const box = await page.findByRole('textbox', 'Ask Pellwick', { timeout: LONG });
  const typed = await record(driver, () => typeKeys(page, box, ['H', 'o', 'w']));
  put('Assistant', 'key', median(keyLatencies(typed)));
  await typeKeys(page, box, ['\uE003', '\uE003', '\uE003']);

  await driver.execute(`window.__benchStored = 0;
    if (!window.__benchSetItem) {
      window.__benchSetItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) { window.__benchStored += String(key).length + String(value).length; return window.__benchSetItem.call(this, key, value); };
    }`);
  const answered = () => driver.execute(`const list = JSON.parse(localStorage.getItem(arguments[0]) || '[]');
    const last = list.at(-1); return list.length === arguments[1] + 1 && !!last && last.answer.includes('Done.') && last.citations.length > 0;`,
  [CONVERSATION_KEY, entries]);
  const { frames } = await record(driver, async () => {
    await page.type(box, 'How do I change the engine port?\uE007');
    await waitFor(answered, { timeout: LONG, interval: 200, what: 'the answer stored' });
    await sleep(500);
  });
  put('Assistant', 'actionGap', longestGap(frames));
  put('Assistant', 'storedMb', (await driver.execute('return window.__benchStored')) / 1e6);
  put('Assistant', 'openShare', figureOf(put, 'Assistant|idleFrames') / figureOf(put, 'Assistant closed|idleFrames'));

  // The 3D avatar in the face's place: its model drawn, or the notice where there is no WebGL.
  await waitFor(async () => {
    if (await driver.execute('return !!document.querySelector(".pellwick-vrm canvas, .pellwick-vrm__notice, .pellwick-vrm__error")')) return true;
    const threeD = await page.queryAllByRole('button', '3D');
    if (threeD.length > 0) await page.click(threeD[0]);
    return false;
  }, { timeout: LONG, interval: 2000, what: 'the 3D avatar' });
  await sleep(3000);
  await idle('Assistant 3D');
  const typed3d = await record(driver, () => typeKeys(page, box, ['H', 'o', 'w']));
  put('Assistant 3D', 'key', median(keyLatencies(typed3d)));
  put('Assistant 3D', 'openShare', figureOf(put, 'Assistant 3D|idleFrames') / figureOf(put, 'Assistant closed|idleFrames'));
  await page.click('button', '2D');
}

// A figure already put for this program start.
const figureOf = (put, key) => put.figures.get(key) ?? NaN;

// The table: one row a figure and screen, small beside large, their ratio and the goal.
const SCREENS = ['Tasks', 'Jobs', 'Eval runs', 'Model catalog', 'Live trace', 'Studio', 'Assistant closed', 'Assistant', 'Assistant 3D'];
const FIGURES = [
  { key: 'shown', label: 'shown after', unit: 'ms', goal: (s, l) => ({ text: '<= 2 x', met: l <= 2 * s }) },
  { key: 'reply', label: 'its reply alone, asked to parsed', unit: 'ms' },
  { key: 'work', label: 'the page\'s own work (shown less reply alone)', unit: 'ms' },
  { key: 'dom', label: 'DOM nodes', unit: '', goal: (s, l) => ({ text: '<= 3 x', met: l <= 3 * s }) },
  { key: 'key', label: 'key to its frame', unit: 'ms', goal: (s, l) => ({ text: '<= 50 ms, <= 2 x', met: l <= 50 && l <= 2 * s }) },
  { key: 'idleGap', label: 'longest idle frame gap', unit: 'ms', goal: (s, l) => ({ text: '<= 100 ms', met: s <= 100 && l <= 100 }) },
  { key: 'idleFrames', label: `frames in ${IDLE_MS / 1000} s idle`, unit: '' },
  { key: 'openShare', label: 'idle frames, panel open / closed', unit: '', decimals: 2, goal: (s, l) => ({ text: '>= 0.9', met: s >= 0.9 && l >= 0.9 }) },
  { key: 'actionGap', label: 'longest frame gap, interaction', unit: 'ms' },
  { key: 'storedMb', label: 'storage written by one answer', unit: 'MB', decimals: 2, goal: (s, l) => ({ text: '< 1 MB', met: l < 1 }) },
  { key: 'pss', label: 'web process PSS after all', unit: 'MB', goal: (s, l) => ({ text: '<= 2 x', met: l <= 2 * s }) },
];
const INTERACTION = { Tasks: 'search key', Jobs: 'scroll', 'Eval runs': 'scroll', 'Model catalog': 'scroll', 'Live trace': 'scroll', Studio: 'node drag', Assistant: 'one answer' };

function printTable(results, loads) {
  const of = (size, key) => median(results[size].map((figures) => figures.get(key) ?? NaN));
  const shown = (v, decimals = 0) => (Number.isFinite(v) ? v.toFixed(decimals) : 'n/a').padStart(9);
  const items = (size, screen) => of(size, `${screen}|items`);
  console.log(`UI at scale, small against large, one program start each; medians of ${rounds} round${rounds === 1 ? '' : 's'}`);
  for (const [i, load] of loads.entries()) console.log(`  ${i === 0 ? 'load at start' : `after round ${i}`}: ${load}`);
  console.log(`  ${'screen'.padEnd(16)} ${'figure'.padEnd(50)} ${'small'.padStart(9)} ${'large'.padStart(9)} ${'ratio'.padStart(8)}   goal`);
  for (const screen of [...SCREENS, 'All screens']) {
    for (const figure of FIGURES) {
      const key = `${screen}|${figure.key}`;
      const small = of('small', key);
      const large = of('large', key);
      if (!Number.isFinite(small) && !Number.isFinite(large)) continue;
      const ratio = Number.isFinite(small) && Number.isFinite(large) && small > 0 ? `${(large / small).toFixed(2)} x` : 'n/a';
      const goal = figure.goal && Number.isFinite(large) ? figure.goal(small, large) : null;
      const label = figure.key === 'actionGap' ? `${figure.label} (${INTERACTION[screen]})` : figure.label;
      console.log(`  ${screen.padEnd(16)} ${`${label}${figure.unit ? ` (${figure.unit})` : ''}`.padEnd(50)} ${shown(small, figure.decimals)} ${shown(large, figure.decimals)} ` +
        `${ratio.padStart(8)}   ${goal ? `${goal.text}: ${goal.met ? 'met' : 'MISSED'}` : ''}`);
    }
    if (Number.isFinite(items('small', screen))) console.log(`  ${''.padEnd(16)} ${'items'.padEnd(50)} ${shown(items('small', screen))} ${shown(items('large', screen))}`);
  }
}

const uptime = () => execFileSync('uptime', { encoding: 'utf8' }).trim();
const results = { small: [], large: [] };
const loads = [uptime()];
for (let round = 0; round < rounds; round++) {
  for (const size of ['small', 'large']) results[size].push(await measureSize(size));
  loads.push(uptime());
}
// The list screens' item counts come from the scale itself.
for (const size of ['small', 'large']) {
  for (const screen of scaledLists(size).filter((list) => measured(list.name))) for (const figures of results[size]) figures.set(`${screen.name}|items`, screen.count);
}
printTable(results, loads);
