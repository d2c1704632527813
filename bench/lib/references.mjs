// What the start-up, IPC and memory benchmarks share: the reference programs that
// bench/reference builds, a traced launch in a desktop session, a loopback server for the
// built front end, the smoke test and the stand-ins on their own, PSS, and the figures'
// print-out beside their references.
import { spawn, execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, mkdtempSync, rmSync, readlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, extname } from 'node:path';
import { createInterface } from 'node:readline';
import { waitFor, freePort, program, treeOf } from '../../tests/program/lib/harness.mjs';

export const build = process.env.CORVANE_BENCH_BUILD;
if (!build) throw new Error('CORVANE_BENCH_BUILD must name the build folder');
export const referenceTools = join(build, 'bench/reference');
export const minimalProgram = join(referenceTools, 'minimal_webview');
export const tree = dirname(program);
export const dist = join(tree, 'dist-bundle');
export const uiDist = join(dist, 'ui/dist');

export const nowNs = () => process.hrtime.bigint();  // CLOCK_MONOTONIC, as the trace writes
export const msBetween = (from, to) => Number(to - from) / 1e6;

export function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One line: the figure, its reference and their ratio (or difference, for a share).
export function printFigure(label, value, unit, referenceLabel, reference, goal = '') {
  const ratio = Number.isFinite(value) && Number.isFinite(reference) && reference > 0 ? value / reference : NaN;
  const shown = (v) => (Number.isFinite(v) ? v.toFixed(unit === 'us' || unit === 'MB' ? 1 : 0) : 'n/a').padStart(7);
  console.log(`  ${label.padEnd(52)} ${shown(value)} ${unit}   ${referenceLabel.padEnd(48)} ${shown(reference)} ${unit}` +
    `   ${Number.isFinite(ratio) ? ratio.toFixed(2) : 'n/a'} x${goal ? `  (goal ${goal})` : ''}`);
}

// Serves the built front end, and /one-line.html, over loopback, as a plain web server would.
export async function startPageServer() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
    '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json', '.woff2': 'font/woff2',
    '.glb': 'model/gltf-binary', '.vrm': 'model/gltf-binary', '.wasm': 'application/wasm' };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    if (path === '/one-line.html') {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end('<!doctype html><title>Minimal</title><p>Minimal</p>');
      return;
    }
    let file = join(uiDist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(uiDist) || !existsSync(file) || !extname(file)) file = join(uiDist, 'index.html');
    response.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  const port = await freePort();
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Starts the X watch for a window titled `title`; resolves, once it watches, to {mapped}: a
// promise of the map time (ns).
async function watchForMap(s, title) {
  const watch = spawn(join(referenceTools, 'map_watch'), [title], { env: s.env, stdio: ['ignore', 'pipe', 'ignore'] });
  s.children.push(watch);
  const lines = createInterface({ input: watch.stdout });
  const iterator = lines[Symbol.asyncIterator]();
  const first = await iterator.next();
  if (first.value !== 'ready') throw new Error('map_watch did not start');
  return { mapped: iterator.next().then(({ value }) => (value ? BigInt(value) : null)) };
}

// Launches `executable` in session `s` with the start-up trace preloaded. Resolves once the
// window titled `title` is mapped, with the exec instant, the map instant and the trace.
// `beside`, when given, is started right after the exec with ({pid, traceFile}) and resolves
// to a function that ends what it started; it is called once the window is mapped.
export async function tracedLaunch(s, { executable, args = [], title, extraEnv = {}, beside }) {
  const traceFile = join(s.root, `trace-${s.children.length}.txt`);
  const { mapped } = await watchForMap(s, title);
  const env = { ...extraEnv, LD_PRELOAD: join(referenceTools, 'startup_trace.so'), CORVANE_STARTUP_TRACE: traceFile };
  const exec = nowNs();
  const child = s.launch(args, env, executable);
  const besideRun = beside ? beside({ pid: child.pid, traceFile }) : null;
  const visible = await Promise.race([mapped, new Promise((resolve) => setTimeout(() => resolve(null), 60000))]);
  if (besideRun) await (await besideRun)();
  if (visible === null) throw new Error(`${title} was not shown within 60 s`);
  return { child, exec, visible, marks: () => readTrace(traceFile, child.pid) };
}

// The trace's marks of one process: name → the first instant (ns) it was written.
export function readTrace(file, pid) {
  const marks = new Map();
  if (!existsSync(file)) return marks;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const [who, at, ...what] = line.split(' ');
    const name = what.join(' ');
    if (Number(who) === pid && name && !marks.has(name)) marks.set(name, BigInt(at));
  }
  return marks;
}

// The three stand-ins started at once, as the shell starts its services, in a home of
// their own; `stop` kills them, waits for their ends and removes the home.
function startStandins(controllerPort, uiPort) {
  const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
  const token = 'a'.repeat(64);
  const env = {
    ...process.env, HOME: home, CORVANE_PARENT_PID: String(process.pid), CONTROLLER_PORT: String(controllerPort),
    CONTROLLER_URL: `http://127.0.0.1:${controllerPort}`, CORVANE_TOKEN: token, CORVANE_TOKENS: token,
    CORVANE_UI_PORT: String(uiPort), CORVANE_API_TOKEN: token,
  };
  const children = ['controller.cjs', 'ui-server.cjs', 'runner-agent.cjs'].map((script) =>
    spawn(join(dist, 'runtime/node'), [join(dist, script)], { env, cwd: home, stdio: 'ignore' }));
  return {
    async stop() {
      for (const child of children) child.kill('SIGKILL');
      await Promise.all(children.map(ended));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

const ended = (child) => new Promise((resolve) =>
  (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once('exit', resolve)));

// Exec until the three stand-ins are up and the controller counts a runner.
export async function standinsAlone() {
  const controllerPort = await freePort();
  const uiPort = await freePort();
  const started = nowNs();
  const standins = startStandins(controllerPort, uiPort);
  try {
    await waitFor(async () => {
      const health = await fetch(`http://127.0.0.1:${controllerPort}/health`).then((r) => r.json()).catch(() => null);
      return health && health.runnerCount >= 1;
    }, { timeout: 30000, interval: 5 });
    return msBetween(started, nowNs());
  } finally {
    await standins.stop();
  }
}

// For a traced launch's `beside`: what the shell starts while its page loads, in its order.
// Once the program has started its page load (the shell's backend thread starts then), the
// smoke test runs; when it has ended, the three stand-ins start. They run on until the
// window is mapped. The same Node.js start-ups beside the minimal program show what they
// cost a page load that is not the shell's.
export function nodeStartsBeside({ pid, traceFile }) {
  let standins = null;
  let stopped = false;
  const ports = Promise.all([freePort(), freePort()]);
  const run = (async () => {
    await waitFor(() => readTrace(traceFile, pid).has('load-uri'), { timeout: 60000, interval: 1, what: 'the page load' });
    if (stopped) return;
    await smokeAlone();
    if (stopped) return;
    const [controllerPort, uiPort] = await ports;
    standins = startStandins(controllerPort, uiPort);
  })();
  return async () => {
    stopped = true;
    await run.catch(() => {});
    if (standins) await standins.stop();
  };
}

// The installation's Node.js and SQLite smoke test, run the way the shell runs it.
export const smokeScript =
  "require('fs').writeSync(1,process.version+'\\n');const Database=require(process.argv[1]);" +
  "const db=new Database(':memory:');db.exec('CREATE TABLE corvane_runtime_smoke(value INTEGER); INSERT INTO " +
  "corvane_runtime_smoke VALUES (20)');if(db.prepare('SELECT value FROM corvane_runtime_smoke').get()?.value!==20)" +
  'process.exitCode=1;db.close();';

export function smokeAlone() {
  return new Promise((resolve, reject) => {
    const started = nowNs();
    const child = spawn(join(dist, 'runtime/node'), ['-e', smokeScript, join(dist, 'node_modules/better-sqlite3')],
      { stdio: ['ignore', 'ignore', 'ignore'] });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve(msBetween(started, nowNs())) : reject(new Error(`smoke test exit ${code}`))));
  });
}

// posix_spawn of the runtime from a small C program (bench/reference/spawn_cost), in ms:
// the median of a few spawns, each timed until the child has exec'd.
export function spawnCost(spawns = 5) {
  return new Promise((resolve, reject) => {
    execFile(join(referenceTools, 'spawn_cost'), [String(spawns), join(dist, 'runtime/node'), '-e', '0'],
      (error, stdout) => (error ? reject(error) : resolve(Number(stdout.trim()) / 1000)));
  });
}

// Proportional set size of one process, in MB (10^6 bytes).
export function pssMb(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024 / 1e6;
  } catch {
    return NaN;
  }
}

// What a process is, for the memory table: the program's file name, and the script for Node.js.
export function processRole(pid) {
  try {
    const exe = readlinkSync(`/proc/${pid}/exe`).split('/').pop();
    const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    if (exe === 'node') return `node ${(argv[1] || '').split('/').pop()}`;
    if (argv[0] === 'corvane-sentry') return 'corvane-sentry';
    return exe;
  } catch {
    return null;
  }
}

// Every process below `pid` (WebKit's helpers included, which stay its children), by role.
export function treeByRole(pid) {
  const roles = new Map();
  for (const member of treeOf(pid)) {
    const role = processRole(member);
    if (role) roles.set(role, [...(roles.get(role) || []), member]);
  }
  return roles;
}
