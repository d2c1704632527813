'use strict';
// Stand-in for the bundled runner: registers with the controller using the controller
// token and renews the registration every second, so the controller keeps counting it.
//
// From the shell: "--config <path>" (journaled), CONTROLLER_URL, CORVANE_TOKEN,
// REZ_CORVANE_LIFECYCLE_ENDPOINT (journaled), CORVANE_PARENT_PID.
//
// CORVANE_STANDIN_RUNNER_MODE:
//   never-register   runs without ever calling the controller
//   fail-start       exits with code 1 at once
const http = require('node:http');
const path = require('node:path');
const { createStandin } = require(path.join(__dirname, 'lib', 'standin.cjs'));

const standin = createStandin('runner');
const RETRY_MS = 250;
const RENEW_MS = 1000;
const runnerId = `runner-${process.pid}`;

function configArgument() {
  const at = process.argv.indexOf('--config');
  return at >= 0 ? process.argv[at + 1] : undefined;
}

function register(controllerUrl, token) {
  return new Promise((resolve) => {
    const body = JSON.stringify({ runnerId, pid: process.pid, config: configArgument() ?? null });
    const request = http.request(
      new URL('/api/runners/register', controllerUrl),
      {
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) },
        timeout: 2000,
      },
      (response) => {
        response.resume();
        response.on('end', () => resolve({ ok: response.statusCode === 200, status: response.statusCode }));
      },
    );
    request.on('timeout', () => request.destroy(new Error('timed out')));
    request.on('error', (error) => resolve({ ok: false, error: error.message }));
    request.end(body);
  });
}

async function keepRegistered() {
  const controllerUrl = process.env.CONTROLLER_URL;
  const token = process.env.CORVANE_TOKEN ?? '';
  let url;
  try {
    url = new URL(controllerUrl ?? '');
  } catch {
    standin.journal('exit', { code: 1, reason: 'no valid CONTROLLER_URL' });
    process.stderr.write(`runner stand-in: CONTROLLER_URL is not a URL: ${controllerUrl}\n`);
    process.exit(1);
  }
  let registered = false;
  let lastFailure;
  for (;;) {
    const outcome = await register(url, token);
    if (outcome.ok !== registered) {
      standin.journal(outcome.ok ? 'registered' : 'registration-lost', { runnerId, controllerUrl, ...outcome });
      registered = outcome.ok;
    } else if (!outcome.ok && JSON.stringify(outcome) !== lastFailure) {
      standin.journal('registration-failed', { runnerId, controllerUrl, ...outcome });
    }
    lastFailure = outcome.ok ? undefined : JSON.stringify(outcome);
    await new Promise((resolve) => setTimeout(resolve, registered ? RENEW_MS : RETRY_MS));
  }
}

if (standin.mode === 'never-register') {
  setInterval(() => {}, 1 << 30);
} else {
  keepRegistered();
}
