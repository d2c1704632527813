// Exec to "Ready" (the Ready status through the bridge would need WebDriver in the way,
// so the end is taken as the moment the timing log appears, written right after the
// engine step) with the phase times the shell logged, beside the time the three
// stand-ins alone take until the controller reports a runner.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { withSession, waitFor, freePort, program } from '../../tests/program/lib/harness.mjs';

const rounds = 3;
const tree = dirname(program);
const dist = join(tree, 'dist-bundle');

async function shellStart() {
  return withSession(async (s) => {
    const logs = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs');
    const started = performance.now();
    s.launch(['--minimized']);
    await waitFor(() => existsSync(join(logs, 'startup-timing.log')), { timeout: 60000, interval: 5 });
    const total = performance.now() - started;
    const timing = readFileSync(join(logs, 'startup-timing.log'), 'utf8');
    return { total, timing };
  });
}

async function standinsAlone() {
  const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
  const controllerPort = await freePort();
  const uiPort = await freePort();
  const token = 'a'.repeat(64);
  const env = {
    ...process.env, HOME: home, CORVANE_PARENT_PID: String(process.pid), CONTROLLER_PORT: String(controllerPort),
    CONTROLLER_URL: `http://127.0.0.1:${controllerPort}`, CORVANE_TOKEN: token, CORVANE_TOKENS: token,
    CORVANE_UI_PORT: String(uiPort), CORVANE_API_TOKEN: token,
  };
  const started = performance.now();
  const children = ['controller.cjs', 'ui-server.cjs', 'runner-agent.cjs'].map((script) =>
    spawn(join(dist, 'runtime/node'), [join(dist, script)], { env, cwd: home, stdio: 'ignore' }));
  try {
    await waitFor(async () => {
      const health = await fetch(`http://127.0.0.1:${controllerPort}/health`).then((r) => r.json()).catch(() => null);
      return health && health.runnerCount >= 1;
    }, { timeout: 30000, interval: 5 });
    return performance.now() - started;
  } finally {
    for (const child of children) child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

const shell = [];
const alone = [];
let lastTiming = '';
for (let i = 0; i < rounds; i++) {
  const { total, timing } = await shellStart();
  shell.push(total);
  lastTiming = timing;
  alone.push(await standinsAlone().catch(() => NaN));
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`exec to Ready (timing log written), median of ${rounds}: ${median(shell).toFixed(0)} ms`);
console.log(`reference, the three stand-ins alone until a runner is registered: ${median(alone).toFixed(0)} ms`);
console.log('phase times of the last start (startup-timing.log):');
console.log(lastTiming.trimEnd());
