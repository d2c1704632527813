// The workbench at real amounts of data, in the real window: the UI-server stand-in serves its
// fixtures grown to the small, the large and the extra-large size
// (CORVANE_STANDIN_UI_SERVER_SCALE), one program start each, and the assistant's stored
// conversation is seeded to the size's number of entries; at the widest size, which grows only
// the lists (20,000 tasks, jobs and eval runs), only the list screens are measured. For every
// screen: the time from navigation to the end of the frame that paints it, the page's DOM nodes
// once shown, the longest gap between frames while idle (4 s, which holds two of the live
// page's refreshes) and during each interaction (a search key, a scroll, a jump to a list's
// start and end, the first node drag of the session and a later one, a pan of the Studio's
// canvas, a question's keystroke, the session's first answer and a later one), a key's time
// from its event to the next frame (median of a few), what one answer writes to storage (the
// stored conversation is one list, so at best it is written whole once), and the web process's
// PSS once every screen has been visited. Printed per size beside small from
// the same run, with the goals.
//
// Beside the time to shown of each list and of the live trace stands its reply alone: the same
// request made from the idle page, read and parsed, and nothing drawn (median of three). What a
// screen's time to shown has beyond it is the page's own work, printed below it.
//
// The assistant is also measured idle with its panel closed on the same screen, and with its
// 3D avatar in place of the drawn face: the panel open should cost the page no frames.
//
// CORVANE_BENCH_ROUNDS (1): rounds, each with its own program starts; medians are shown.
// CORVANE_BENCH_SCREENS (all): the screens to measure, by name, separated by commas
// (e.g. "Assistant" alone while working on it).
// CORVANE_BENCH_SIZES (small,large,xlarge,widest): the sizes, by the stand-in's names; small is
// always measured, as the reference of the others.
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { withSession, waitFor, sleep } from '../../tests/program/lib/harness.mjs';
import { openWorkbench } from '../../tests/program/lib/account.mjs';
import { SIZES, goTo, scaledLists, scaledTrace } from '../../tests/program/lib/scaled.mjs';
import { median, pssMb } from '../lib/references.mjs';
import {
  LONG, NEUTRAL_ROUTE, SCROLLER, START_FRAMES, STOP_FRAMES, domNodes, dragNode, jumpFrames, keyLatencies, longestGap, panCanvas, record,
  replyAlone, scrollFrames, timeToShown, typeKeys,
} from './gestures.mjs';
import { webProcesses } from '../lib/page-frames.mjs';

export {
  LONG, NEUTRAL_ROUTE, SCROLLER, START_FRAMES, STOP_FRAMES, domNodes, dragNode, jumpFrames, keyLatencies, longestGap, panCanvas, record,
  replyAlone, scrollFrames, timeToShown, typeKeys,
};

const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 1);
const chosen = process.env.CORVANE_BENCH_SCREENS ? new Set(process.env.CORVANE_BENCH_SCREENS.split(',').map((name) => name.trim())) : null;
// The sizes that grow the lists alone: the other screens there are as at the size below.
const LISTS_ONLY = new Set(['widest']);
const IDLE_MS = 4000;
export const CONVERSATION_KEY = 'corvane:pellwick:conversation';
const SCREENS_PRELOADED_MARK = 'corvane:screens-preloaded';  // set by ui/src/lib/lazyScreen.tsx
const COMPOSITOR_WARMED_MARK = 'corvane:compositor-warmed';  // set by ui/src/lib/compositorWarmup.ts

// An assistant conversation of `count` entries, each like the engine's answers: a question,
// a Markdown answer with a heading, a list, a table and a link, and its sources.
export function conversation(count) {
  return Array.from({ length: count }, (_, i) => ({
    question: `Question ${i + 1}: how do I change the engine port?`,
    answer: `## Changing the engine port (${i + 1})\n\nOpen **Settings** and choose *Ports*. The engine listens on \`127.0.0.1\` only.\n\n` +
      '| Setting | Default |\n|---|---|\n| Pellwick port | 8767 |\n\n- Save the new port\n- Restart Corvane\n\n' +
      'Read [the port guide](https://docs.example.test/ports).',
    citations: ['guide/pellwick.md#asking', 'guide/settings.md#ports'],
  }));
}

export { webProcesses };
const gapOf = (frames) => (frames ? longestGap(frames) : NaN);

// The figures of one program start at `size`: a map "screen|figure" → value.
export async function measureSize(size) {
  const lists = scaledLists(size);
  const measured = (screen) => (chosen === null || chosen.has(screen)) && (!LISTS_ONLY.has(size) || lists.some((list) => list.name === screen));
  const figures = new Map();
  const put = (screen, figure, value) => figures.set(`${screen}|${figure}`, value);
  put.figures = figures;
  await withSession(async (s) => {
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_UI_SERVER_SCALE: size } });
    await page.seedStorage({ [CONVERSATION_KEY]: JSON.stringify(conversation(SIZES[size].assistantEntries)) });
    // The other screens' chunks load ahead once the window is idle, and the compositor draws each
    // kind of layer once; measuring starts after both.
    await waitFor(() => driver.execute('return arguments[0].every((mark) => performance.getEntriesByName(mark).length > 0)',
      [[SCREENS_PRELOADED_MARK, COMPOSITOR_WARMED_MARK]]), { timeout: LONG, interval: 250, what: 'the screens preloaded and the compositor warmed' });
    const web = webProcesses(driver.driverPid);
    if (web.length === 0) throw new Error('no web process under the WebDriver session');

    const idle = async (screen) => {
      await sleep(1000);
      put(screen, 'dom', await domNodes(driver));
      const { frames } = await record(driver, () => sleep(IDLE_MS));
      put(screen, 'idleGap', longestGap(frames));
      put(screen, 'idleFrames', frames.length);
    };
    // A long list sent to its start and back to its end: the gap of the jump to the end.
    const jumps = async (screen, list, last) => {
      await jumpFrames(driver, list, 'start');
      await sleep(500);
      put(screen, 'jumpGap', gapOf(await jumpFrames(driver, list, 'end', last)));
      await sleep(500);
    };

    for (const screen of lists.filter((list) => measured(list.name))) {
      // The stand-in's first reply of a kind is slow (its code is not yet compiled); asked once
      // here, the screen's reply costs what its reply alone costs below, and own work is the page's.
      await replyAlone(driver, screen.reply);
      put(screen.name, 'shown', await timeToShown(driver, screen.route, { name: screen.list, text: screen.first[0] }, `${screen.name} shown`));
      put(screen.name, 'items', screen.count);
      await idle(screen.name);
      put(screen.name, 'scrollGap', gapOf(await scrollFrames(driver, screen.list, 400)));
      await jumps(screen.name, screen.list, screen.last);
      if (screen.search) {
        const box = await page.findByRole('searchbox', screen.search, { timeout: LONG });
        // "e" is in every item's title, so each key leaves the whole list to draw again.
        const typed = await record(driver, () => typeKeys(page, box, ['e', '\uE003', 'e', '\uE003']));
        put(screen.name, 'key', median(keyLatencies(typed)));
        put(screen.name, 'keyGap', longestGap(typed.frames));
      }
    }

    await goTo(driver, NEUTRAL_ROUTE);
    await sleep(1000);
    for (const screen of lists.filter((list) => measured(list.name))) {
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
      put('Live trace', 'items', entries);
      await idle('Live trace');
      put('Live trace', 'scrollGap', gapOf(await scrollFrames(driver, 'Timeline', -400)));
      await jumps('Live trace', 'Timeline', lastEntry);
      if (tracePath) {
        await goTo(driver, NEUTRAL_ROUTE);
        await sleep(1000);
        const times = [];
        for (let i = 0; i < 3; i++) times.push(await replyAlone(driver, tracePath));
        putReply(put, 'Live trace', median(times));
      }
    }

    if (measured('Studio')) {
      put('Studio', 'shown', await timeToShown(driver, '/studio', { workflow: 'wf-scaled' }, 'the Studio shown'));
      put('Studio', 'items', SIZES[size].studioModules * 5);
      await idle('Studio');
      put('Studio', 'firstDragGap', gapOf(await dragNode(driver)));
      await sleep(1000);
      put('Studio', 'dragGap', gapOf(await dragNode(driver)));
      await sleep(1000);
      put('Studio', 'panGap', gapOf(await panCanvas(driver)));
      await sleep(1000);
      put('Studio', 'laterPanGap', gapOf(await panCanvas(driver)));
    }

    if (measured('Assistant')) await measureAssistant(driver, page, SIZES[size].assistantEntries, put, idle);
    await sleep(2000);
    // After the lists alone the web process holds less than after every screen: not a figure to set beside the others'.
    if (!LISTS_ONLY.has(size)) put('All screens', 'pss', web.reduce((sum, pid) => sum + pssMb(pid), 0));
  });
  return figures;
}

// A screen's reply alone, and what its time to shown has beyond it: the page's own work.
function putReply(put, screen, reply) {
  put(screen, 'reply', reply);
  put(screen, 'work', figureOf(put, `${screen}|shown`) - reply);
}

// The assistant panel opened on the seeded conversation, idle with it open, three keystrokes
// in its question box, then two questions answered, the session's first and a later one: their
// frame gaps and the first one's storage writes.
async function measureAssistant(driver, page, entries, put, idle) {
  await goTo(driver, NEUTRAL_ROUTE);
  await sleep(1000);
  // The same screen idle with the panel closed, to hold the open panel's frames against.
  await idle('Assistant closed');
  const launcher = await page.findByRole('button', 'Open Pellwick', { timeout: LONG });
  await driver.execute(`window.__benchShown = null; const started = performance.now();
    const painted = () => { window.__benchShown = performance.now() - started; };
    const tick = () => { const d = document.querySelector('[role="dialog"][aria-label="Pellwick"]');
      if (d && d.textContent.includes(arguments[0])) requestAnimationFrame(painted); else requestAnimationFrame(tick); };
    requestAnimationFrame(tick); arguments[1].click();`, [`Question ${entries}:`, launcher]);
  put('Assistant', 'shown', await waitFor(() => driver.execute('return window.__benchShown'), { timeout: LONG, interval: 200, what: 'the assistant open' }));
  put('Assistant', 'items', entries);
  await waitFor(() => driver.execute('return document.querySelector(".pellwick-badge")?.textContent === "Ready"'),
    { timeout: LONG, what: 'the Ready badge' });
  await idle('Assistant');
  const box = await page.findByRole('textbox', 'Ask Pellwick', { timeout: LONG });
  const typed = await record(driver, () => typeKeys(page, box, ['H', 'o', 'w']));
  put('Assistant', 'key', median(keyLatencies(typed)));
  put('Assistant', 'keyGap', longestGap(typed.frames));
  await typeKeys(page, box, ['\uE003', '\uE003', '\uE003']);

  await driver.execute(`window.__benchStored = 0;
    if (!window.__benchSetItem) {
      window.__benchSetItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) { window.__benchStored += String(key).length + String(value).length; return window.__benchSetItem.call(this, key, value); };
    }`);
  const answered = (count) => () => driver.execute(`const list = JSON.parse(localStorage.getItem(arguments[0]) || '[]');
    const last = list.at(-1); return list.length === arguments[1] && !!last && last.answer.includes('Done.') && last.citations.length > 0;`,
  [CONVERSATION_KEY, count]);
  const answer = async (count) => (await record(driver, async () => {
    await page.type(box, 'How do I change the engine port?\uE007');
    await waitFor(answered(count), { timeout: LONG, interval: 200, what: 'the answer stored' });
    await sleep(500);
  })).frames;
  put('Assistant', 'firstAnswerGap', longestGap(await answer(entries + 1)));
  put('Assistant', 'storedMb', (await driver.execute('return window.__benchStored')) / 1e6);
  // The conversation is one stored list, so an answer writes it whole at least once; more than
  // that is a write per streamed piece.
  put('Assistant', 'storedWrites', await driver.execute(
    'return window.__benchStored / (arguments[0].length + (localStorage.getItem(arguments[0]) || "").length)', [CONVERSATION_KEY]));
  await sleep(1000);
  put('Assistant', 'answerGap', longestGap(await answer(entries + 2)));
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

// The table: one row a figure and screen, each size beside small, its ratio to small and the goal
// (checked at every size but small; a goal given `all` at small too).
const SCREENS = ['Tasks', 'Jobs', 'Eval runs', 'Model catalog', 'Live trace', 'Studio', 'Assistant closed', 'Assistant', 'Assistant 3D', 'All screens'];
const WITHIN_FRAME_BUDGET = { text: '<= 100 ms', all: true, met: (value) => value <= 100 };
const FIGURES = [
  { key: 'items', label: 'items', unit: '' },
  { key: 'shown', label: 'shown (to the end of its painted frame)', unit: 'ms' },
  { key: 'reply', label: 'its reply alone, asked to parsed', unit: 'ms' },
  { key: 'work', label: 'own work (shown less reply alone)', unit: 'ms', goal: { text: '<= 2 x small', met: (value, small) => value <= 2 * small } },
  { key: 'dom', label: 'DOM nodes', unit: '', goal: { text: '<= 3 x small', met: (value, small) => value <= 3 * small } },
  { key: 'idleGap', label: 'longest frame gap, idle', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'idleFrames', label: `frames in ${IDLE_MS / 1000} s idle`, unit: '' },
  { key: 'openShare', label: 'idle frames, panel open / closed', unit: '', decimals: 2, goal: { text: '>= 0.9', all: true, met: (value) => value >= 0.9 } },
  { key: 'key', label: 'key to its frame (median)', unit: 'ms', goal: { text: '<= 50 ms', all: true, met: (value) => value <= 50 } },
  { key: 'keyGap', label: 'longest frame gap, typing', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'scrollGap', label: 'longest frame gap, scroll', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'jumpGap', label: 'longest frame gap, jump to the end', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'firstDragGap', label: 'longest frame gap, first node drag', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'dragGap', label: 'longest frame gap, later node drag', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'panGap', label: 'longest frame gap, first pan', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'laterPanGap', label: 'longest frame gap, later pan', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'firstAnswerGap', label: 'longest frame gap, first answer', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'answerGap', label: 'longest frame gap, later answer', unit: 'ms', goal: WITHIN_FRAME_BUDGET },
  { key: 'storedMb', label: 'storage written by one answer', unit: 'MB', decimals: 2 },
  { key: 'storedWrites', label: 'the same, in stored conversations', unit: '', decimals: 2, goal: { text: '<= 1.05', all: true, met: (value) => value <= 1.05 } },
  { key: 'pss', label: 'web process PSS after all', unit: 'MB', goal: { text: '<= 2 x small', met: (value, small) => value <= 2 * small } },
];
const SIZE_LABEL = { small: 'small', large: 'large', xlarge: 'x-large', widest: 'widest' };

export function printTable(results, loads, sizes) {
  const of = (size, key) => median((results[size] ?? []).map((figures) => figures.get(key) ?? NaN));
  const cell = (v, decimals = 0) => (Number.isFinite(v) ? v.toFixed(decimals) : 'n/a').padStart(8);
  const ratioOf = (value, small) => (Number.isFinite(value) && Number.isFinite(small) && small > 0 ? `${(value / small).toFixed(2)} x` : 'n/a').padStart(8);
  const others = sizes.filter((size) => size !== 'small');
  console.log(`UI at scale, each size beside small, one program start each; medians of ${rounds} round${rounds === 1 ? '' : 's'}`);
  for (const [i, load] of loads.entries()) console.log(`  ${i === 0 ? 'load at start' : `after round ${i}`}: ${load}`);
  console.log(`  ${'screen'.padEnd(16)} ${'figure'.padEnd(42)} ${'small'.padStart(8)}` +
    others.map((size) => ` ${SIZE_LABEL[size].padStart(8)} ${'/ small'.padStart(8)}`).join('') + '   goal');
  for (const screen of SCREENS) {
    for (const figure of FIGURES) {
      const key = `${screen}|${figure.key}`;
      const small = of('small', key);
      const values = others.map((size) => of(size, key));
      if (![small, ...values].some(Number.isFinite)) continue;
      const goal = figure.goal;
      const checked = goal ? [...(goal.all ? [small] : []), ...values].filter(Number.isFinite) : [];
      const verdict = goal && checked.length > 0 ? `${goal.text}: ${checked.every((value) => goal.met(value, small)) ? 'met' : 'MISSED'}` : '';
      console.log(`  ${screen.padEnd(16)} ${`${figure.label}${figure.unit ? ` (${figure.unit})` : ''}`.padEnd(42)} ${cell(small, figure.decimals)}` +
        values.map((value) => ` ${cell(value, figure.decimals)} ${figure.key === 'items' ? ''.padStart(8) : ratioOf(value, small)}`).join('') + `   ${verdict}`);
    }
  }
}

async function main() {
  const wanted = (process.env.CORVANE_BENCH_SIZES || 'small,large,xlarge,widest').split(',').map((name) => name.trim()).filter(Boolean);
  for (const size of wanted) if (!Object.hasOwn(SIZES, size)) throw new Error(`CORVANE_BENCH_SIZES names "${size}"; the sizes are ${Object.keys(SIZES).join(', ')}`);
  const sizes = ['small', ...wanted.filter((size) => size !== 'small')];
  const uptime = () => execFileSync('uptime', { encoding: 'utf8' }).trim();
  const results = Object.fromEntries(sizes.map((size) => [size, []]));
  const loads = [uptime()];
  for (let round = 0; round < rounds; round++) {
    for (const size of sizes) results[size].push(await measureSize(size));
    loads.push(uptime());
  }
  printTable(results, loads, sizes);
}

// Run as a program; imported (by another bench), it only lends its parts.
if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) await main();
