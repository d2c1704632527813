'use strict';
// Stand-in for the bundled controller: health without a token, and the registry of runners
// that register (and keep registering) with one of the controller's tokens.
//
// From the shell: CONTROLLER_PORT (0 or missing: any free port), CORVANE_CONTROLLER_HOST
// (journaled; the stand-in binds 127.0.0.1 whatever it says), CORVANE_TOKENS (accepted
// runner tokens, comma-separated), CORVANE_PARENT_PID.
//
// Routes:
//   GET  /health                 {status: "ok", service: "corvane-controller", runnerCount}
//   POST /api/runners/register   Authorization: Bearer <token>; body {runnerId}; a runner
//                                counts while it has registered within the last 5 s
//
// CORVANE_STANDIN_CONTROLLER_MODE:
//   no-runners   registrations are accepted but never counted
//   fail-start   exits with code 1 before listening
//   slow         every answer waits CORVANE_STANDIN_CONTROLLER_DELAY_MS (default 1500)
//   silent       accepts requests and never answers them
// CORVANE_STANDIN_CONTROLLER_SCRIPT overrides single routes (see lib/standin.cjs).
const http = require('node:http');
const path = require('node:path');
const { createStandin, listenLoopback, parseJsonOr, parsePort, readBody, sendAnswer, sleep } = require(
  path.join(__dirname, 'lib', 'standin.cjs'),
);

const standin = createStandin('controller');
const RUNNER_TTL_MS = 5000;
const tokens = (process.env.CORVANE_TOKENS ?? '')
  .split(',')
  .map((t) => t.trim())
  .filter((t) => t.length > 0);
const runners = new Map(); // runnerId -> last registration time

function runnerCount() {
  if (standin.mode === 'no-runners') return 0;
  const now = Date.now();
  let count = 0;
  for (const seen of runners.values()) if (now - seen <= RUNNER_TTL_MS) count += 1;
  return count;
}

function bearerToken(request) {
  const header = request.headers.authorization ?? '';
  return header.startsWith('Bearer ') ? header.slice(7) : undefined;
}

async function route(request, text) {
  const url = new URL(request.url, 'http://127.0.0.1');
  if (request.method === 'GET' && url.pathname === '/health') {
    return { json: { status: 'ok', service: 'corvane-controller', runnerCount: runnerCount() } };
  }
  if (request.method === 'POST' && url.pathname === '/api/runners/register') {
    const token = bearerToken(request);
    if (token === undefined || !tokens.includes(token)) {
      return { status: 401, json: { error: 'unauthorized' }, token: token === undefined ? 'missing' : 'wrong' };
    }
    const body = parseJsonOr(text, null);
    if (!body || typeof body.runnerId !== 'string' || body.runnerId.length === 0) {
      return { status: 400, json: { error: 'runnerId is required' }, token: 'ok' };
    }
    const known = runners.has(body.runnerId);
    runners.set(body.runnerId, Date.now());
    return { json: { ok: true, runnerId: body.runnerId, runnerCount: runnerCount() }, token: 'ok', quiet: known };
  }
  return { status: 404, json: { error: 'not found' } };
}

const server = http.createServer(async (request, response) => {
  const text = await readBody(request).catch(() => '');
  if (standin.mode === 'silent') {
    standin.journal('request', { method: request.method, path: request.url, silent: true });
    return;
  }
  if (standin.mode === 'slow') await sleep(standin.delayMs);
  const scripted = standin.scriptedAnswer(request.method, request.url);
  const answer = scripted ?? (await route(request, text));
  const entry = {
    method: request.method,
    path: request.url,
    token: answer.token,
    tokenHeader: 'x-corvane-token' in request.headers,
    body: parseJsonOr(text, text.length > 0 ? text : undefined),
  };
  // Runners renew every second; only their first registration is worth a line.
  await sendAnswer(response, answer, {}, (outcome) => {
    if (!answer.quiet) standin.journal('request', { ...entry, ...outcome });
  });
});

listenLoopback(standin, server, parsePort(process.env.CONTROLLER_PORT) ?? 0, process.env.CORVANE_CONTROLLER_HOST);
