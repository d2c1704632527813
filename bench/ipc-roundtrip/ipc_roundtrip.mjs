// IPC round trip from the page to the shell and back, in the real window, beside a bare
// WebKitGTK program's script-message handler (bench/reference/minimal_webview) in the same
// run. The reference the goal is set against is timed exactly as Corvane is: WebDriver
// drives both programs and runs the same loop, so automation costs each the same. The
// bare program's own self-timed loops (by the handler's reply, and by evaluate_javascript)
// are shown as well.
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { withSession, waitFor } from '../../tests/program/lib/harness.mjs';
import { minimalProgram, median, printFigure } from '../lib/references.mjs';

const calls = 2000;
const rounds = Number(process.env.CORVANE_BENCH_ROUNDS || 5);

// Times `call` (a page expression giving a promise) `calls` times over, after 100 warm-up
// calls, in the page WebDriver controls; µs per call.
function timedLoop(driver, ready, call) {
  return waitFor(() => driver.execute(`return ${ready} && document.readyState === "complete"`)).then(() =>
    driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const calls = arguments[0];
        const call = () => ${call};
        (async () => {
          for (let i = 0; i < 100; i++) await call();
          const start = performance.now();
          for (let i = 0; i < calls; i++) await call();
          done((performance.now() - start) / calls * 1000);
        })();`,
      args: [calls],
    }));
}

function corvaneRoundTrip() {
  return withSession(async (s) =>
    timedLoop(await s.webdriver(), '!!window.__CORVANE_IPC__', "window.__CORVANE_IPC__.invoke('app_about')"));
}

function bareRoundTripUnderDriver() {
  return withSession(async (s) =>
    timedLoop(await s.webdriver(['--ipc-page'], {}, minimalProgram), '!!window.webkit.messageHandlers.reply',
      "window.webkit.messageHandlers.reply.postMessage({command: 'app_about', args: '{}'}).then(JSON.parse)"));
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
const driven = [];
const reply = [];
const script = [];
for (let i = 0; i < rounds; i++) {
  corvane.push(await corvaneRoundTrip());
  driven.push(await bareRoundTripUnderDriver());
  const bare = await bareRoundTrip();
  reply.push(bare.reply);
  script.push(bare.script);
}
console.log(`IPC round trip, ${calls} sequential calls, medians of ${rounds} rounds (load average ${loadavg()[0].toFixed(1)})`);
printFigure('app_about through the bridge', median(corvane), 'us', 'bare handler, driven the same way', median(driven), '<= 1.1');
printFigure('app_about through the bridge', median(corvane), 'us', 'bare handler answering by its reply, self-timed', median(reply));
printFigure('app_about through the bridge', median(corvane), 'us', 'bare handler answering by evaluate_javascript',
  median(script));
