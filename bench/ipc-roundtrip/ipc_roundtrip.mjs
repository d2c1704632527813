// IPC round trip from the page to the shell and back, in the real window, beside a bare
// WebKitGTK program's script-message handler (bench/reference/minimal_webview --ipc)
// answering the same loop in the same run: by the handler's reply, as Corvane answers,
// and through evaluate_javascript.
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { withSession, waitFor } from '../../tests/program/lib/harness.mjs';
import { minimalProgram, median, printFigure } from '../lib/references.mjs';

const calls = 2000;
const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 5);

async function corvaneRoundTrip() {
  return withSession(async (s) => {
    const driver = await s.webdriver();
    await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'));
    return driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const calls = arguments[0];
        (async () => {
          for (let i = 0; i < 100; i++) await window.__CORVANE_IPC__.invoke('app_about');
          const start = performance.now();
          for (let i = 0; i < calls; i++) await window.__CORVANE_IPC__.invoke('app_about');
          done((performance.now() - start) / calls * 1000);
        })();`,
      args: [calls],
    });
  });
}

async function bareRoundTrip() {
  return withSession(async (s) => {
    const child = spawn(minimalProgram, ['--ipc', String(calls)], { env: s.env, stdio: ['ignore', 'pipe', 'ignore'] });
    s.children.push(child);
    let text = '';
    child.stdout.on('data', (chunk) => { text += chunk; });
    await new Promise((resolve) => child.once('exit', resolve));
    return JSON.parse(text.trim().split('\n').pop());
  });
}

const corvane = [];
const reply = [];
const script = [];
for (let i = 0; i < rounds; i++) {
  corvane.push(await corvaneRoundTrip());
  const bare = await bareRoundTrip();
  reply.push(bare.reply);
  script.push(bare.script);
}
console.log(`IPC round trip, ${calls} sequential calls, medians of ${rounds} rounds (load average ${loadavg()[0].toFixed(1)})`);
printFigure('app_about through the bridge', median(corvane), 'us', 'bare handler answering by its reply', median(reply), '<= 1.1');
printFigure('app_about through the bridge', median(corvane), 'us', 'bare handler answering by evaluate_javascript',
  median(script));
