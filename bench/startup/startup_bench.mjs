// Corvane's start beside the references measured in the same run, round after round:
//   exec -> window created and backend thread started (the start-up trace), exec -> main
//   window visible (mapped on the display), exec -> Ready (the timing log appears; it is
//   written right after the engine step), and the phase times of the timing log, for a
//   first start and for a repeat start;
//   the minimal GTK 3 + WebKitGTK program loading the same built front end over loopback,
//   the same files through a URI scheme handler of its own (as Corvane serves them), and a
//   one-line page; the minimal program with the same front end while the smoke test and
//   then the stand-ins start beside it, as the shell starts them during its page load;
//   the three stand-ins alone until a runner registers; the smoke test alone;
//   posix_spawn of the runtime from a small program.
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor, program } from '../../tests/program/lib/harness.mjs';
import {
  tracedLaunch, startPageServer, standinsAlone, smokeAlone, nodeStartsBeside, spawnCost, minimalProgram, median, msBetween, nowNs,
  printFigure, uiDist,
} from '../lib/references.mjs';

const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 9);
// Another build's program (an installation tree's corvane) to compare with, round by round.
const baseline = process.env.CORVANE_BENCH_BASELINE;

// `repeat`: the start measured is the session's second, as most of a user's starts are: the
// data folder, configuration, database and settings exist from the first, which ran to
// Ready and was quit.
async function corvaneStart(executable = program, { repeat = false } = {}) {
  return withSession(async (s) => {
    const logs = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs');
    const timingLog = join(logs, 'startup-timing.log');
    if (repeat) {
      const first = s.launch(['--minimized'], {}, executable);
      await waitFor(() => existsSync(timingLog), { timeout: 60000, interval: 10, what: 'the first start' });
      first.kill('SIGTERM');
      await s.exitOf(first, 60000);
      rmSync(timingLog);
    }
    // Watched from before the exec: Ready often comes before the window is shown.
    const readySeen = waitFor(() => existsSync(timingLog), { timeout: 60000, interval: 2, what: 'the timing log' })
      .then(() => nowNs());
    readySeen.catch(() => {});  // a failed launch is reported by tracedLaunch
    const run = await tracedLaunch(s, { executable, title: 'Corvane' });
    const ready = await readySeen;
    const marks = run.marks();
    const at = (name) => (marks.has(name) ? msBetween(run.exec, marks.get(name)) : NaN);
    return {
      main: at('main'), gtkBegin: at('gtk-init-begin'), gtkEnd: at('gtk-init-end'),
      gtkInit: at('gtk-init-end') - at('gtk-init-begin'), window: at('window-new'), load: at('load-uri'),
      backend: at('thread backend'), visible: msBetween(run.exec, run.visible), ready: msBetween(run.exec, ready),
      phases: parseTiming(readFileSync(timingLog, 'utf8')), logEnd: lastStamp(readFileSync(timingLog, 'utf8')),
    };
  });
}

async function minimalStart(args, beside) {
  return withSession(async (s) => {
    const run = await tracedLaunch(s, { executable: minimalProgram, args, title: 'Minimal', beside });
    const marks = run.marks();
    const at = (name) => (marks.has(name) ? msBetween(run.exec, marks.get(name)) : NaN);
    return { main: at('main'), gtkBegin: at('gtk-init-begin'), gtkEnd: at('gtk-init-end'),
      gtkInit: at('gtk-init-end') - at('gtk-init-begin'), window: at('window-new'),
      load: at('load-uri'), visible: msBetween(run.exec, run.visible) };
  });
}

// Phase name -> the ms it took by itself, from the timing log.
// The timing log's last "ms since the backend thread started".
function lastStamp(text) {
  const stamps = text.split('\n').map((line) => /^\s*(\d+)\s+\d+\s/.exec(line)).filter(Boolean);
  return stamps.length ? Number(stamps.at(-1)[1]) : NaN;
}

function parseTiming(text) {
  const phases = new Map();
  for (const line of text.split('\n').slice(1)) {
    const match = /^\s*(\d*)\s+(\d+)\s+(.+)$/.exec(line);
    if (match) phases.set(match[3].replace(' (ran alongside the others)', ''), Number(match[2]));
  }
  return phases;
}

const pages = await startPageServer();
const results = { corvane: [], repeat: [], baseline: [], frontEnd: [], frontEndBeside: [], scheme: [], oneLine: [], standins: [], smoke: [], spawn: [] };
try {
  for (let i = 0; i < rounds; i++) {
    // Each round starts with a different program: whichever launch comes first in a round
    // is the slower one, so a fixed order would favour the others.
    const launches = [
      () => corvaneStart().then((r) => results.corvane.push(r)),
      () => corvaneStart(program, { repeat: true }).then((r) => results.repeat.push(r)),
      ...(baseline ? [() => corvaneStart(baseline).then((r) => results.baseline.push(r))] : []),
      () => minimalStart([`${pages.base}/`]).then((r) => results.frontEnd.push(r)),
      () => minimalStart([`${pages.base}/`], nodeStartsBeside).then((r) => results.frontEndBeside.push(r)),
      () => minimalStart(['--scheme', uiDist]).then((r) => results.scheme.push(r)),
      () => minimalStart([`${pages.base}/one-line.html`]).then((r) => results.oneLine.push(r)),
    ];
    for (let k = 0; k < launches.length; k++) await launches[(i + k) % launches.length]();
    results.standins.push(await standinsAlone().catch(() => NaN));
    results.smoke.push(await smokeAlone().catch(() => NaN));
    results.spawn.push(await spawnCost());
  }
} finally {
  await pages.close();
}

const of = (list, key) => median(list.map((r) => r[key]));
const c = (key) => of(results.corvane, key);
const fe = (key) => of(results.frontEnd, key);
const ol = (key) => of(results.oneLine, key);
const standins = median(results.standins);
const smoke = median(results.smoke);
const phase = (name) => median(results.corvane.map((r) => r.phases.get(name)));

console.log(`start-up, medians of ${rounds} rounds (load average at the end: ${(await import('node:os')).loadavg()[0].toFixed(1)})`);
console.log(' the minimal program ("minimal") shows the same built front end over loopback or by a URI scheme of its own, or a one-line page');
printFigure('exec -> main window visible', c('visible'), 'ms', 'minimal, built front end', fe('visible'), '<= 1.05');
// The shell starts the smoke test and then its services while its page loads; the same
// start-ups beside the minimal program show what they cost a page load by themselves.
printFigure('exec -> main window visible', c('visible'), 'ms', 'minimal, same front end, same Node.js starts',
  of(results.frontEndBeside, 'visible'), '<= 1.05');
printFigure('exec -> main window visible', c('visible'), 'ms', 'minimal, front end by its own URI scheme',
  of(results.scheme, 'visible'));
printFigure('exec -> main window visible', c('visible'), 'ms', 'minimal, one-line page', ol('visible'));
printFigure('exec -> main entered', c('main'), 'ms', 'minimal', fe('main'));
printFigure('gtk_init_check', c('gtkInit'), 'ms', 'minimal: gtk_init', fe('gtkInit'));
printFigure('exec -> main window created (gtk_window_new)', c('window'), 'ms', 'minimal', fe('window'));
printFigure('exec -> first page load started', c('load'), 'ms', 'minimal', fe('load'));
printFigure('exec -> backend thread started', c('backend'), 'ms', 'minimal: exec -> page load started', fe('load'),
  `<= +50 ms: ${(c('backend') - fe('load')).toFixed(0)} ms`);
// The same steps as spans of their own, each the median of its per-round spans.
const span = (list, from, to) => median(list.map((r) => r[to] - r[from]));
console.log(' spans before the backend thread, this program beside the minimal one:');
printFigure('exec -> main (loading the libraries)', c('main'), 'ms', 'minimal', fe('main'));
printFigure('main -> gtk_init (our own set-up)', span(results.corvane, 'main', 'gtkBegin'), 'ms', 'minimal',
  span(results.frontEnd, 'main', 'gtkBegin'));
printFigure('gtk_init -> window made (web context and view)', span(results.corvane, 'gtkEnd', 'window'), 'ms', 'minimal',
  span(results.frontEnd, 'gtkEnd', 'window'));
printFigure('window made -> page load started', span(results.corvane, 'window', 'load'), 'ms', 'minimal',
  span(results.frontEnd, 'window', 'load'));
console.log(`    page load started -> backend thread started: ${span(results.corvane, 'load', 'backend').toFixed(0)} ms`);
printFigure('exec -> Ready (timing log written)', c('ready'), 'ms', 'stand-ins alone + smoke test alone',
  standins + smoke);
console.log(`    stand-ins alone until a runner registers ${standins.toFixed(0)} ms; smoke test alone ${smoke.toFixed(0)} ms`);
const share = c('ready') - standins - smoke;
console.log(`    shell's own share (Ready - stand-ins alone - smoke test alone): ${share.toFixed(0)} ms (goal <= 100)`);
// The window, the web view and the page load come before the backend thread (their order is
// fixed) and are the browser engine's, measured above beside the minimal program.
const backendShare = c('ready') - c('backend') - standins - smoke;
console.log(`    of which after the backend thread started: ${backendShare.toFixed(0)} ms; the rest, ${(share - backendShare).toFixed(0)} ms, ` +
  'is exec -> backend thread');
console.log(`    controller-ready ${phase('controller-ready')} ms of it waits on the controller's health, probed every 200 ms`);
// Round by round, as the 200 ms probe makes Ready fall into steps.
console.log(`    Ready by round: ${results.corvane.map((r) => r.ready.toFixed(0)).join(' ')} ms; controller-ready by round: ` +
  `${results.corvane.map((r) => r.phases.get('controller-ready')).join(' ')} ms`);
console.log(`    backend thread started + the timing log's last stamp, by round: ` +
  `${results.corvane.map((r) => (r.backend + r.logEnd).toFixed(0)).join(' ')} ms`);
const spawn = median(results.spawn);
const repeatPhase = (name) => median(results.repeat.map((r) => r.phases.get(name)));
// The first start also creates the settings database while it builds the commands.
for (const name of ['spawn-controller', 'spawn-ui-server', 'spawn-runner']) {
  printFigure(`${name}, first start`, phase(name), 'ms', 'posix_spawn of the runtime (bench/reference)', spawn, '<= 5 ms');
  printFigure(`${name}, repeat start`, repeatPhase(name), 'ms', 'posix_spawn of the runtime (bench/reference)', spawn,
    '<= 5 ms');
}
printFigure('bundle-checks (the three checks at once)', phase('bundle-checks'), 'ms', 'smoke test alone', smoke);
printFigure('node-and-sqlite (in the shell, alongside)', phase('node-and-sqlite'), 'ms', 'smoke test alone', smoke);
const r = (key) => of(results.repeat, key);
console.log(" a repeat start (the session's second; the first ran to Ready and was quit) beside the first start:");
for (const [label, key] of [['exec -> main window visible', 'visible'], ['exec -> backend thread started', 'backend'],
  ['exec -> Ready', 'ready']]) {
  printFigure(label, r(key), 'ms', 'first start', c(key));
}
printFigure('exec -> main window visible, repeat start', r('visible'), 'ms', 'minimal, same front end, same Node.js starts',
  of(results.frontEndBeside, 'visible'), '<= 1.05');
console.log(' phase times, medians (ms the phase took by itself), first start / repeat start:');
for (const name of results.corvane[0].phases.keys()) {
  console.log(`    ${String(phase(name)).padStart(6)} ${String(repeatPhase(name)).padStart(6)}  ${name}`);
}

if (baseline) {
  const b = (key) => of(results.baseline, key);
  const bphase = (name) => median(results.baseline.map((r) => r.phases.get(name)));
  console.log(` this build beside ${baseline}, same rounds:`);
  for (const [label, key] of [['exec -> main window visible', 'visible'], ['exec -> main entered', 'main'],
    ['exec -> main window created', 'window'], ['exec -> backend thread started', 'backend'], ['exec -> Ready', 'ready']]) {
    printFigure(label, c(key), 'ms', 'baseline', b(key));
  }
  for (const name of results.corvane[0].phases.keys()) printFigure(`phase ${name}`, phase(name), 'ms', 'baseline', bphase(name));
}
