// A long session at the largest size, in the real window: one program start with the UI-server
// stand-in's fixtures at "xlarge" and the assistant's stored conversation seeded to its size, then
// loop after loop over every large screen as a user goes through them: each list shows its first
// items and reaches its last (by its search field, else by scrolling to the end), the live page
// shows the followed job's last timeline entry and is watched idle through two refreshes, the
// Studio draws its 1,000-node workflow and a node is dragged, the assistant opens on its
// conversation and closes. After each loop, on a light screen, the web process's settled PSS.
//
// It ends when the duration is over (at least three loops), and prints each loop beside the
// second (the first warms caches and code) with the goals: the same web process throughout, the
// canvas shown at the end, memory not growing (the least reading of the last third of the loops
// within 10 % of the least of the first third after the first loop; the last loop beside the
// second is printed too), and no idle frame gap over 100 ms on the live page.
//
// CORVANE_BENCH_SOAK_MINUTES (20): how long it loops.
import { withSession, waitFor, sleep } from '../../tests/program/lib/harness.mjs';
import { openWorkbench } from '../../tests/program/lib/account.mjs';
import { SIZES, drawnItem, goTo, itemsWith, scaledLists, scaledTrace, scrolledToItem, shownItem } from '../../tests/program/lib/scaled.mjs';
import { pssMb } from '../lib/references.mjs';
import { longestGap, webProcesses } from '../lib/page-frames.mjs';
import { LONG, NEUTRAL_ROUTE, dragNode, record } from '../ui-scale/gestures.mjs';
import { CONVERSATION_KEY, conversation } from '../ui-scale/ui_scale_bench.mjs';

const SIZE = 'xlarge';
const minutes = Number(process.env.CORVANE_BENCH_SOAK_MINUTES || 20);
const LIVE_IDLE_MS = 4500;  // two of the live page's refreshes
// Memory is read on a light screen, once a second for this long, and the least reading kept: a
// single reading lands anywhere in the collector's cycle, which moves it by hundreds of MB at this
// size; the least of several is the memory held once garbage is collected.
const SETTLE_MS = 12000;
const SCREENS_PRELOADED_MARK = 'corvane:screens-preloaded';

const timed = async (work) => {
  const started = Date.now();
  await work();
  return Date.now() - started;
};

const drawnNodes = (driver) => driver.execute('return document.querySelectorAll("[data-node-id]").length');

// The Studio with the scaled workflow chosen and its nodes drawn: the canvas shown.
const studioShown = async (driver) =>
  driver.execute("return [...document.querySelectorAll('select')].some((s) => s.value === 'wf-scaled') && document.querySelectorAll('[data-node-id]').length > 0");

// One pass over every large screen; resolves to its figures.
async function loop(driver, page) {
  const figures = { screens: {} };
  for (const screen of scaledLists(SIZE)) {
    figures.screens[screen.name] = await timed(async () => {
      await goTo(driver, screen.route);
      for (const text of screen.first) await drawnItem(driver, screen.list, text, { timeout: LONG });
      if (screen.search) {
        const box = await page.findByRole('searchbox', screen.search, { timeout: LONG });
        const tag = screen.last.slice(screen.last.lastIndexOf('#'));
        await page.type(box, tag, { clear: true });
        await drawnItem(driver, screen.list, screen.last, { timeout: LONG });
        await page.type(box, '\uE003'.repeat(tag.length));  // backspaced away, as a user clears it
        await drawnItem(driver, screen.list, screen.first[0], { timeout: LONG });
      } else {
        await scrolledToItem(driver, screen.list, screen.last, { timeout: LONG });
      }
    });
  }

  const { calls, lastEntry } = scaledTrace(SIZE);
  figures.screens['Live trace'] = await timed(async () => {
    await goTo(driver, '/live');
    await page.waitForText(`· ${calls} calls`, { timeout: LONG });
    await shownItem(driver, 'Timeline', lastEntry, { timeout: LONG, reveal: true });
  });
  await sleep(1000);
  figures.liveIdleGap = longestGap((await record(driver, () => sleep(LIVE_IDLE_MS))).frames);

  figures.screens.Studio = await timed(async () => {
    await goTo(driver, '/studio');
    await waitFor(() => studioShown(driver), { timeout: LONG, interval: 250, what: 'the Studio canvas shown' });
    if (!(await dragNode(driver))) throw new Error('no Studio node in view to drag');
    await waitFor(() => studioShown(driver), { timeout: LONG, interval: 250, what: 'the canvas shown after a drag' });
  });
  figures.studioNodes = await drawnNodes(driver);

  const entries = SIZES[SIZE].assistantEntries;
  figures.screens.Assistant = await timed(async () => {
    await page.click(await page.findByRole('button', 'Open Pellwick', { timeout: LONG }));
    await waitFor(() => driver.execute(`return !!document.querySelector('[role="dialog"][aria-label="Pellwick"]')?.textContent.includes(arguments[0])`,
      [`Question ${entries}:`]), { timeout: LONG, interval: 250, what: 'the assistant open on its conversation' });
    await page.click(await page.findByRole('button', 'Close Pellwick', { timeout: LONG }));
  });

  await goTo(driver, NEUTRAL_ROUTE);
  return figures;
}

// The web processes' least PSS over the settle time.
async function settledPss(web) {
  let least = Infinity;
  for (let waited = 0; waited < SETTLE_MS; waited += 1000) {
    await sleep(1000);
    least = Math.min(least, web.reduce((sum, pid) => sum + pssMb(pid), 0));
  }
  return least;
}

const pad = (value, width = 9) => String(value).padStart(width);
const ms = (value) => (Number.isFinite(value) ? value.toFixed(0) : 'n/a');

await withSession(async (s) => {
  const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_UI_SERVER_SCALE: SIZE } });
  await page.seedStorage({ [CONVERSATION_KEY]: JSON.stringify(conversation(SIZES[SIZE].assistantEntries)) });
  await waitFor(() => driver.execute('return performance.getEntriesByName(arguments[0]).length > 0', [SCREENS_PRELOADED_MARK]),
    { timeout: LONG, interval: 250, what: 'the screens preloaded' });
  const firstWeb = webProcesses(driver.driverPid);
  if (firstWeb.length === 0) throw new Error('no web process under the WebDriver session');

  const loops = [];
  const started = Date.now();
  const over = () => Date.now() - started >= minutes * 60000;
  console.log(`UI soak at ${SIZE} for ${minutes} min: lists of ${SIZES[SIZE].tasks}, a trace of ≈${scaledTrace(SIZE).entries} entries, ` +
    `${SIZES[SIZE].studioModules * 5} Studio nodes, ${SIZES[SIZE].assistantEntries} assistant entries`);
  while (loops.length < 3 || !over()) {
    const figures = await loop(driver, page);
    const web = webProcesses(driver.driverPid);
    figures.web = web;
    figures.pss = await settledPss(web);
    figures.minutes = (Date.now() - started) / 60000;
    loops.push(figures);
    const screens = Object.entries(figures.screens).map(([name, took]) => `${name} ${ms(took)}`).join(', ');
    console.log(`  loop ${pad(loops.length, 3)} at ${figures.minutes.toFixed(1).padStart(5)} min: web PSS ${figures.pss.toFixed(0)} MB, ` +
      `live idle gap ${ms(figures.liveIdleGap)} ms, web process ${web.join(',')}; ms to each screen: ${screens}`);
  }

  await goTo(driver, '/studio');
  const canvasShown = await waitFor(() => studioShown(driver), { timeout: LONG, interval: 250, what: 'the canvas shown at the end' })
    .then(() => true, () => false);
  const lastWeb = webProcesses(driver.driverPid);
  const second = loops[1];
  const last = loops.at(-1);
  const growth = last.pss / second.pss;
  const worstGap = Math.max(...loops.map((figures) => figures.liveIdleGap));
  const sameWeb = lastWeb.length === firstWeb.length && lastWeb.every((pid, i) => pid === firstWeb[i]);
  const goal = (met) => (met ? 'met' : 'MISSED');
  console.log(`  the same web process from start to end (${firstWeb.join(',')} → ${lastWeb.join(',')}): ${goal(sameWeb)}`);
  console.log(`  the canvas shown at the end (${await drawnNodes(driver)} nodes drawn): ${goal(canvasShown)}`);
  // One loop's reading still lands anywhere between two full collections, which at this size
  // are hundreds of MB apart; the least over a third of the loops is the floor growth would lift.
  const floor = (some) => Math.min(...some.map((figures) => figures.pss));
  const third = Math.max(1, Math.floor((loops.length - 1) / 3));
  const early = loops.slice(1, 1 + third);
  const late = loops.slice(-third);
  const floorGrowth = floor(late) / floor(early);
  console.log(`  web PSS, last loop / second loop: ${last.pss.toFixed(0)} / ${second.pss.toFixed(0)} MB = ${growth.toFixed(3)} x`);
  console.log(`  web PSS floor, last ${third} loops / the ${third} after the first: ${floor(late).toFixed(0)} / ${floor(early).toFixed(0)} MB = ` +
    `${floorGrowth.toFixed(3)} x   goal <= 1.10 x: ${goal(floorGrowth <= 1.1)}`);
  console.log(`  longest idle frame gap on the live page, any loop: ${ms(worstGap)} ms   goal <= 100 ms: ${goal(worstGap <= 100)}`);
});
