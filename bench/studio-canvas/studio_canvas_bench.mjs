// The Studio canvas in the real window with a 200-node workflow beside a 20-node one opened in
// the same program start: pans of the empty canvas, a node dragged inside the graph, and the
// right-most node dragged a short way right, past everything drawn so far. For each, the
// median frame interval while the pointer moves (the page's animation frames), the web
// process's CPU time per frame, and the same figures' ratio of 200 nodes to 20. The pointer
// moves through WebDriver's actions, as real input; a node is released where it was picked
// up, so the drafts never change.
//
// CORVANE_BENCH_ROUNDS (3): rounds, each in its own program start.
// CORVANE_BENCH_BASELINE: another installation tree's corvane, measured in the same rounds,
// so a change is seen beside the program it changes.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withSession, waitFor, program, sleep } from '../../tests/program/lib/harness.mjs';
import { Page } from '../../tests/program/lib/page.mjs';
import { signIn, startAccountStandin } from '../../tests/program/lib/account.mjs';
import { median, printFigure } from '../lib/references.mjs';
import { webProcesses } from '../lib/page-frames.mjs';

const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 3);
const baseline = process.env.CORVANE_BENCH_BASELINE;
const steps = 30;  // pointer moves out, and as many back
const stepMs = 16;
const defaults = fileURLToPath(new URL('../../standins/fixtures/ui-server/studio.json', import.meta.url));

// Tools in rows, each feeding the next one along its row. Both graphs fit the canvas whole
// and fill about as much of it, so the figures compare numbers of nodes, not areas drawn.
const sizes = [
  { id: 'wf-bench-200', count: 200, columns: 8 },
  { id: 'wf-bench-20', count: 20, columns: 3 },
];

const cases = [
  { name: 'pan', from: 'empty', dx: 240 },
  { name: 'node drag inside the graph', from: 'middle', dx: 120 },
  { name: 'right-most node dragged right', from: 'rightmost', dx: 80 },
];

function gridWorkflow({ id, count, columns }) {
  const nodes = [];
  const edges = [];
  for (let i = 0; i < count; i++) {
    const column = i % columns;
    nodes.push({ id: `n-${i}`, componentType: 'tool', componentVersion: 1, layout: { x: 48 + 280 * column, y: 48 + 132 * Math.floor(i / columns) } });
    if (column > 0) {
      const from = { node: `n-${i - 1}`, port: 'output' };
      const to = { node: `n-${i}`, port: 'input' };
      edges.push({ id: `e-${from.node}.${from.port}--${to.node}.${to.port}`, from, to });
    }
  }
  return { id, name: `${count} nodes`, graph: { nodes, edges } };
}

function fixtures(root) {
  const folder = join(root, 'bench-fixtures');
  mkdirSync(folder, { recursive: true });
  const studio = JSON.parse(readFileSync(defaults, 'utf8'));
  studio.workflows = sizes.map(gridWorkflow);
  writeFileSync(join(folder, 'studio.json'), JSON.stringify(studio));
  return folder;
}

// CPU time (ns) of every thread of these processes, from the scheduler's accounting.
function cpuNs(pids) {
  let total = 0;
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        total += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return total;
}

const uptime = () => execFileSync('uptime', { encoding: 'utf8' }).trim();

async function openWorkflow(driver, { id, count }) {
  await driver.execute(`const select = [...document.querySelectorAll('label')]
      .find((label) => label.firstElementChild?.textContent === 'Workflow').querySelector('select');
    select.value = arguments[0];
    select.dispatchEvent(new Event('change', { bubbles: true }));`, [id]);
  await waitFor(() => driver.execute('return document.querySelectorAll("[data-node-id]").length === arguments[0]', [count]),
    { timeout: 60000, what: `the ${count}-node workflow` });
  // The canvas fits itself once the graph has arrived; wait until the zoom stands still.
  let last = '';
  await waitFor(async () => {
    const zoom = await driver.execute('return document.querySelector(\'[aria-label="Zoom"]\').textContent');
    const settled = zoom === last;
    last = zoom;
    return settled;
  }, { interval: 500, what: 'the fitted view' });
  return last;
}

// Where the gestures start: a corner of the empty canvas, a node in the middle, and the
// right-most node of the middle row. The pointer must land on what it is meant to press, or
// the figures would measure nothing.
async function targets(driver, { count, columns }) {
  const middleRow = Math.floor(count / columns / 2);
  const nodes = { middle: `n-${middleRow * columns + Math.floor(columns / 2)}`, rightmost: `n-${middleRow * columns + columns - 1}` };
  const at = await driver.execute(`const surface = document.querySelector('[data-testid="workflow-canvas"]');
    const centre = (id) => { const r = document.querySelector('[data-node-id="' + id + '"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
    const box = surface.getBoundingClientRect();
    const at = { empty: { x: box.left + 6, y: box.bottom - 6 }, middle: centre(arguments[0].middle), rightmost: centre(arguments[0].rightmost) };
    const hit = (point) => document.elementFromPoint(point.x, point.y);
    at.found = {
      empty: hit(at.empty) === surface,
      middle: hit(at.middle)?.closest('[data-node-id]')?.getAttribute('data-node-id') === arguments[0].middle,
      rightmost: hit(at.rightmost)?.closest('[data-node-id]')?.getAttribute('data-node-id') === arguments[0].rightmost,
    };
    return at;`, [nodes]);
  for (const [name, found] of Object.entries(at.found)) {
    if (!found) throw new Error(`the pointer would miss the ${name} target of the ${count}-node graph; the window is smaller than this bench expects`);
  }
  return at;
}

// Waits until the web process has been all but idle for half a second (or 30 s have passed),
// so a gesture's figures hold its own work, not the tail of what came before it: the first
// paint of a graph just opened takes seconds of CPU, more for more nodes, and a drop's
// repaint can still run when the next gesture starts.
async function settle(web) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const before = cpuNs(web);
    await sleep(500);
    if ((cpuNs(web) - before) / 1e6 < 60 || Date.now() > deadline) return;
  }
}

// One gesture: press at `from`, move right by `dx` px in steps and back again, release.
async function gesture(driver, web, from, dx) {
  await settle(web);
  const moves = [];
  for (let i = 1; i <= steps; i++) moves.push(i);
  for (let i = steps - 1; i >= 0; i--) moves.push(i);
  const actions = [
    { type: 'pointerMove', duration: 0, x: Math.round(from.x), y: Math.round(from.y), origin: 'viewport' },
    { type: 'pointerDown', button: 0 },
    ...moves.map((i) => ({ type: 'pointerMove', duration: stepMs, x: Math.round(from.x + (dx * i) / steps), y: Math.round(from.y), origin: 'viewport' })),
    { type: 'pointerUp', button: 0 },
  ];
  // Each recording has its own token, so a loop left from the last gesture stops at once.
  await driver.execute(`const token = {}; window.__benchRecording = token; window.__benchFrames = [];
    const tick = (t) => { if (window.__benchRecording !== token) return; window.__benchFrames.push(t); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
  const cpu = cpuNs(web);
  await driver.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  const cpuMs = (cpuNs(web) - cpu) / 1e6;
  const frames = await driver.execute('window.__benchRecording = null; return window.__benchFrames');
  await driver.command('DELETE', '/actions');
  const intervals = frames.slice(1).map((t, i) => t - frames[i]);
  return { interval: median(intervals), cpu: cpuMs / Math.max(1, intervals.length) };
}

// One program start: every case on both graphs. Results go into `into` by case and size.
async function measure(binary, into, zooms) {
  await withSession(async (s) => {
    const driver = await s.webdriver([], {
      CORVANE_DEV_AUTH_SERVER: await startAccountStandin(s),
      CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures(s.root),
    }, binary);
    const page = new Page(driver);
    await signIn(page);
    await page.findByRole('heading', 'Studio', { timeout: 60000 });
    await waitFor(() => driver.execute('return document.querySelectorAll("[data-node-id]").length > 0'), { timeout: 60000, what: 'the first workflow' });
    const web = webProcesses(driver.driverPid);
    if (web.length === 0) throw new Error('no web process under the WebDriver session');
    for (const size of sizes) {
      zooms.set(size.count, await openWorkflow(driver, size));
      const at = await targets(driver, size);
      for (const { name, from, dx } of cases) {
        const key = `${name}|${size.count}`;
        into.set(key, [...(into.get(key) ?? []), await gesture(driver, web, at[from], dx)]);
      }
    }
  });
}

const programs = [{ label: 'this build', binary: program, results: new Map() }];
if (baseline) programs.push({ label: `baseline ${baseline}`, binary: baseline, results: new Map() });
const zooms = new Map();
const loads = [uptime()];
for (let round = 0; round < rounds; round++) {
  for (const { binary, results } of programs) await measure(binary, results, zooms);
  loads.push(uptime());
}

console.log(`Studio canvas: ${steps} pointer moves out and ${steps} back, ${stepMs} ms each; medians of ${rounds} rounds ` +
  `(fitted zoom ${zooms.get(200)} with 200 nodes, ${zooms.get(20)} with 20)`);
for (const [i, load] of loads.entries()) console.log(`  ${i === 0 ? 'load at start' : `after round ${i}`}: ${load}`);
for (const { label, results } of programs) {
  if (programs.length > 1) console.log(` ${label}`);
  for (const { name } of cases) {
    const of = (count, field) => median((results.get(`${name}|${count}`) ?? []).map((r) => r[field]));
    const goal = name === 'pan' ? '' : '<= 1.5';
    printFigure(`${name}: frame interval, 200 nodes`, of(200, 'interval'), 'ms', '20 nodes', of(20, 'interval'), goal);
    printFigure(`${name}: web process CPU per frame, 200 nodes`, of(200, 'cpu'), 'ms', '20 nodes', of(20, 'cpu'), goal);
  }
}
