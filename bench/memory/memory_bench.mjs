// PSS of each process of Corvane's tree, once started and settled, beside the minimal
// GTK 3 + WebKitGTK program showing the same built front end over loopback, and a
// one-line page; medians of several rounds, each in its own desktop session. A third
// reference does what the shell asks of the engine: the front end from a URI scheme of
// its own, and a script-message handler that has answered the page.
import { existsSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { withSession, waitFor, sleep, program } from '../../tests/program/lib/harness.mjs';
import { tracedLaunch, startPageServer, treeByRole, pssMb, minimalProgram, median, printFigure, uiDist } from '../lib/references.mjs';

const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 3);
const settleMs = 3000;  // after the page has loaded: the engine's first collections are done

// role -> PSS in MB, summed over the processes of that role.
function memoryOf(pid) {
  const table = new Map();
  for (const [role, pids] of treeByRole(pid)) table.set(role, pids.reduce((sum, p) => sum + pssMb(p), 0));
  return table;
}

async function corvaneMemory() {
  return withSession(async (s) => {
    const timingLog = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs/startup-timing.log');
    const run = await tracedLaunch(s, { executable: program, title: 'Corvane' });
    await waitFor(() => existsSync(timingLog), { timeout: 60000, what: 'the timing log' });
    await sleep(settleMs);
    return memoryOf(run.child.pid);
  });
}

async function minimalMemory(args) {
  return withSession(async (s) => {
    const run = await tracedLaunch(s, { executable: minimalProgram, args, title: 'Minimal' });
    await sleep(settleMs);
    return memoryOf(run.child.pid);
  });
}

const pages = await startPageServer();
const corvane = [];
const frontEnd = [];
const oneLine = [];
const sameEngineWork = [];
try {
  for (let i = 0; i < rounds; i++) {
    corvane.push(await corvaneMemory());
    frontEnd.push(await minimalMemory([`${pages.base}/`]));
    oneLine.push(await minimalMemory([`${pages.base}/one-line.html`]));
    sameEngineWork.push(await minimalMemory(['--message-handler', '--scheme', uiDist]));
  }
} finally {
  await pages.close();
}

const role = (list, name) => median(list.map((table) => table.get(name) ?? NaN));
const total = (list) => median(list.map((table) => [...table.values()].reduce((a, b) => a + b, 0)));
console.log(`PSS in MB, medians of ${rounds} rounds, ${settleMs / 1000} s after the page loaded (load average ${loadavg()[0].toFixed(1)})`);
printFigure('UI process (corvane)', role(corvane, 'corvane'), 'MB', 'minimal UI process, built front end',
  role(frontEnd, 'minimal_webview'), '<= minimal + 10 MB');
printFigure('UI process (corvane)', role(corvane, 'corvane'), 'MB', 'minimal UI process, one-line page',
  role(oneLine, 'minimal_webview'));
// A sentinel forked from the shell shares the shell's pages and so takes part of its PSS;
// the two together are the shell's own, however the sentinel was started.
const shellOwn = (table) => (table.get('corvane') ?? NaN) + (table.get('corvane-sentry') ?? 0);
printFigure('UI process and its sentinel', median(corvane.map(shellOwn)), 'MB', 'minimal UI process, built front end',
  role(frontEnd, 'minimal_webview'), '<= minimal + 10 MB');
printFigure('UI process and its sentinel', median(corvane.map(shellOwn)), 'MB', 'minimal UI, own scheme + message handler',
  role(sameEngineWork, 'minimal_webview'));
printFigure('web process', role(corvane, 'WebKitWebProcess'), 'MB', 'minimal web process, built front end',
  role(frontEnd, 'WebKitWebProcess'), '<= that + 10 MB');
printFigure('web process', role(corvane, 'WebKitWebProcess'), 'MB', 'minimal web process, one-line page',
  role(oneLine, 'WebKitWebProcess'));
printFigure('network process', role(corvane, 'WebKitNetworkProcess'), 'MB', 'minimal network process, built front end',
  role(frontEnd, 'WebKitNetworkProcess'));
const engineRoles = new Set(['corvane', 'WebKitWebProcess', 'WebKitNetworkProcess']);
for (const name of new Set(corvane.flatMap((table) => [...table.keys()]))) {
  if (engineRoles.has(name)) continue;
  console.log(`  ${name.padEnd(52)} ${role(corvane, name).toFixed(0).padStart(7)} MB   (no counterpart in the minimal program)`);
}
printFigure('whole tree', total(corvane), 'MB', 'minimal tree, built front end', total(frontEnd));
