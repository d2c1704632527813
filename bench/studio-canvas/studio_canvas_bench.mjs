// The Studio canvas in the real window with a 200-node workflow beside a 20-node one opened in
// the same program start: pans of the empty canvas, node drags inside the graph, and a drag
// of the right-most node a short way right (past everything drawn so far). For each, the
// median frame interval while the pointer moves, and the CPU time of the web process and of
// the UI process per frame, 200 nodes as a ratio of 20. The pointer moves through
// WebDriver's actions, as real input; the node is released where it was picked up, so the
// drafts never change. Rounds alternate the two workflows.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withSession, waitFor, treeOf } from '../../tests/program/lib/harness.mjs';
import { Page } from '../../tests/program/lib/page.mjs';
import { signIn, startAccountStandin } from '../../tests/program/lib/account.mjs';
import { median, printFigure, processRole } from '../lib/references.mjs';

const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 3);
const steps = 30;  // pointer moves out, and as many back
const stepMs = 16;
const defaults = fileURLToPath(new URL('../../standins/fixtures/ui-server/studio.json', import.meta.url));

// Tools in rows, each feeding the next one along its row.
function gridWorkflow(id, count, columns) {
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

const sizes = [
  { id: 'wf-bench-200', count: 200, columns: 14 },
  { id: 'wf-bench-20', count: 20, columns: 5 },
];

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

async function openWorkflow(driver, id, count) {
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

// Where the gestures start: a corner of the empty canvas, the middle node, the right-most node.
async function targets(driver, count, columns) {
  return driver.execute(`const centre = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
    const surface = document.querySelector('[data-testid="workflow-canvas"]').getBoundingClientRect();
    return {
      empty: { x: surface.left + 6, y: surface.bottom - 6 },
      middle: centre(document.querySelector('[data-node-id="n-' + arguments[0] + '"]')),
      rightmost: centre(document.querySelector('[data-node-id="n-' + arguments[1] + '"]')),
    };`, [Math.floor(count / 2) - Math.floor(columns / 2), columns - 1]);
}

// One gesture: press at `from`, move right by `dx` px in steps, back again, release. Frames are
// the page's animation frames while it runs.
async function gesture(driver, processes, from, dx) {
  const moves = [];
  for (let i = 1; i <= steps; i++) moves.push(i);
  for (let i = steps - 1; i >= 0; i--) moves.push(i);
  const actions = [
    { type: 'pointerMove', duration: 0, x: Math.round(from.x), y: Math.round(from.y), origin: 'viewport' },
    { type: 'pointerDown', button: 0 },
    ...moves.map((i) => ({ type: 'pointerMove', duration: stepMs, x: Math.round(from.x + (dx * i) / steps), y: Math.round(from.y), origin: 'viewport' })),
    { type: 'pointerUp', button: 0 },
  ];
  await driver.execute(`window.__benchFrames = []; window.__benchRecording = true;
    const tick = (t) => { if (!window.__benchRecording) return; window.__benchFrames.push(t); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
  const web = cpuNs(processes.web);
  const ui = cpuNs(processes.ui);
  const started = process.hrtime.bigint();
  await driver.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  const wallMs = Number(process.hrtime.bigint() - started) / 1e6;
  const webMs = (cpuNs(processes.web) - web) / 1e6;
  const uiMs = (cpuNs(processes.ui) - ui) / 1e6;
  const frames = await driver.execute('window.__benchRecording = false; return window.__benchFrames');
  await driver.command('DELETE', '/actions');
  const intervals = frames.slice(1).map((t, i) => t - frames[i]);
  const count = Math.max(1, intervals.length);
  return { interval: median(intervals), web: webMs / count, ui: uiMs / count, wall: wallMs, frames: intervals.length };
}

function processesOf(driverPid) {
  const web = [];
  const ui = [];
  for (const pid of treeOf(driverPid)) {
    const role = processRole(pid);
    if (role === 'WebKitWebProcess') web.push(pid);
    if (role === 'corvane') ui.push(pid);
  }
  return { web, ui };
}

const fixtures = (root) => {
  const folder = join(root, 'bench-fixtures');
  mkdirSync(folder, { recursive: true });
  const studio = JSON.parse(readFileSync(defaults, 'utf8'));
  studio.workflows = sizes.map(({ id, count, columns }) => gridWorkflow(id, count, columns));
  writeFileSync(join(folder, 'studio.json'), JSON.stringify(studio));
  return folder;
};

const cases = [
  { name: 'pan', from: 'empty', dx: 240 },
  { name: 'drag inside the graph', from: 'middle', dx: 120 },
  { name: 'drag the right-most node right', from: 'rightmost', dx: 120 },
];

const loadBefore = uptime();
const results = new Map();  // `${case}|${count}` -> [{interval, web, ui}]
const zooms = new Map();
await withSession(async (s) => {
  const driver = await s.webdriver([], {
    CORVANE_DEV_AUTH_SERVER: await startAccountStandin(s),
    CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures(s.root),
  });
  const page = new Page(driver);
  await signIn(page);
  await page.findByRole('heading', 'Studio', { timeout: 60000 });
  await waitFor(() => driver.execute('return document.querySelectorAll("[data-node-id]").length > 0'), { timeout: 60000, what: 'the first workflow' });
  const processes = processesOf(driver.driverPid);
  if (processes.web.length === 0) throw new Error('no web process found under the WebDriver session');
  for (let round = 0; round < rounds; round++) {
    for (const { id, count, columns } of sizes) {
      zooms.set(count, await openWorkflow(driver, id, count));
      const at = await targets(driver, count, columns);
      for (const { name, from, dx } of cases) {
        const key = `${name}|${count}`;
        results.set(key, [...(results.get(key) ?? []), await gesture(driver, processes, at[from], dx)]);
      }
    }
  }
});
const loadAfter = uptime();

console.log(`Studio canvas, ${steps} pointer moves out and ${steps} back of ${stepMs} ms each, medians of ${rounds} rounds ` +
  `(fitted zoom ${zooms.get(200)} with 200 nodes, ${zooms.get(20)} with 20)`);
console.log(`  load before: ${loadBefore}`);
console.log(`  load after:  ${loadAfter}  (load average now ${loadavg()[0].toFixed(1)})`);
for (const { name } of cases) {
  const of = (count, field) => median((results.get(`${name}|${count}`) ?? []).map((r) => r[field]));
  const goal = name.startsWith('drag') ? '<= 1.5' : '';
  printFigure(`${name}: frame interval, 200 nodes`, of(200, 'interval'), 'ms', '20 nodes', of(20, 'interval'), goal);
  printFigure(`${name}: web process CPU per frame, 200 nodes`, of(200, 'web'), 'ms', '20 nodes', of(20, 'web'), goal);
  printFigure(`${name}: UI process CPU per frame, 200 nodes`, of(200, 'ui'), 'ms', '20 nodes', of(20, 'ui'));
  printFigure(`${name}: frames, 200 nodes`, of(200, 'frames'), '', '20 nodes', of(20, 'frames'));
}
