'use strict';
// What the controller, UI-server, runner and account stand-ins share: the journal, the knobs,
// the scripted answers, loopback listening, the page's CORS and the watch on the shell that
// started them.
//
// Journal: CORVANE_STANDIN_JOURNAL names a file that receives one JSON line per event,
// each with `at` (ms since the epoch), `service`, `pid` and `event`. Several stand-ins may
// share one file; every line is written with a single append.
//
// Knobs, per service (SERVICE is CONTROLLER, UI_SERVER or RUNNER):
//   CORVANE_STANDIN_{SERVICE}_MODE      a failure mode; each stand-in lists its own
//   CORVANE_STANDIN_{SERVICE}_DELAY_MS  the pause of the "slow" mode (default 1500)
//   CORVANE_STANDIN_{SERVICE}_SPAWN_GRANDCHILD  "1": start a process of its own that stays
//       in the service's process group, holds its output pipes and runs until killed
//       (as a model server would); journaled as "grandchild" with its `grandchildPid`
//   CORVANE_STANDIN_{SERVICE}_SCRIPT    a JSON file read afresh for every request:
//       {"<METHOD> <raw path>": answer}, an answer being {status (200), json (a value sent
//       as JSON) or body (a text), headers {name: value}, delayMs, silent (never answer),
//       times (answer this way this many times, then behave normally)}; a route module may
//       also answer chunks [{text, delayMs}], a body streamed piece by piece.
const crypto = require('node:crypto');
const fs = require('node:fs');

const SECRET_NAME = /TOKEN|SECRET|PASSWORD|PASSPHRASE|CREDENTIAL|API_KEY|PRIVATE_KEY|AUTH/i;

function sha256Hex(text) {
  return crypto.createHash('sha256').update(text, 'utf8').digest('hex');
}

// Secrets never reach the journal in clear: tests compare digests of the values they made.
function hashedEnvironment(environment) {
  const out = {};
  for (const [name, value] of Object.entries(environment)) {
    out[name] = SECRET_NAME.test(name) ? `sha256:${sha256Hex(value)}` : value;
  }
  return out;
}

function knobPrefix(service) {
  return `CORVANE_STANDIN_${service.toUpperCase().replace(/-/g, '_')}_`;
}

function createStandin(service) {
  const prefix = knobPrefix(service);
  const knob = (name) => {
    const value = process.env[prefix + name];
    return value === undefined ? undefined : value.trim();
  };
  const journalPath = process.env.CORVANE_STANDIN_JOURNAL;
  const journal = (event, fields = {}) => {
    if (!journalPath) return;
    const line = JSON.stringify({ at: Date.now(), service, pid: process.pid, event, ...fields }) + '\n';
    try {
      fs.appendFileSync(journalPath, line);
    } catch (error) {
      process.stderr.write(`${service} stand-in: could not write the journal ${journalPath}: ${error.message}\n`);
    }
  };
  const mode = knob('MODE') ?? 'normal';
  const delayMs = Number.parseInt(knob('DELAY_MS') ?? '1500', 10);
  const usedTimes = new Map();

  // The scripted answer for a request, or undefined to behave normally.
  const scriptedAnswer = (method, rawPath) => {
    const file = knob('SCRIPT');
    if (!file) return undefined;
    let script;
    try {
      script = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (error) {
      return { status: 500, json: { error: `stand-in script unreadable: ${error.message}` } };
    }
    const key = `${method} ${rawPath}`;
    const answer = script && typeof script === 'object' ? script[key] : undefined;
    if (!answer || typeof answer !== 'object') return undefined;
    if (Number.isInteger(answer.times)) {
      const used = usedTimes.get(key) ?? 0;
      if (used >= answer.times) return undefined;
      usedTimes.set(key, used + 1);
    }
    return answer;
  };

  journal('start', {
    argv: process.argv.slice(1),
    cwd: process.cwd(),
    ppid: process.ppid,
    mode,
    env: hashedEnvironment(process.env),
  });
  watchParent(() => journal('parent-gone'));
  if (knob('SPAWN_GRANDCHILD') === '1') {
    const grandchild = require('node:child_process').spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], {
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    journal('grandchild', { grandchildPid: grandchild.pid });
  }
  if (mode === 'fail-start') {
    journal('exit', { code: 1, reason: 'fail-start' });
    process.stderr.write(`${service} stand-in: failing to start as asked (${prefix}MODE=fail-start)\n`);
    process.exit(1);
  }
  return { service, knob, mode, delayMs, journal, scriptedAnswer };
}

// A parent that is gone or a zombie counts as gone; so does a missing or invalid pid.
function parentAlive(pid) {
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    process.kill(pid, 0);
  } catch (error) {
    if (error.code !== 'EPERM') return false;
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    return state !== 'Z' && state !== 'X';
  } catch {
    return true; // no /proc: the signal probe has to do
  }
}

function watchParent(onGone) {
  const pid = Number.parseInt(process.env.CORVANE_PARENT_PID ?? '', 10);
  const check = () => {
    if (parentAlive(pid)) return;
    onGone();
    process.exit(0);
  };
  check();
  setInterval(check, 500).unref();
  for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const pieces = [];
    request.on('data', (piece) => pieces.push(piece));
    request.on('end', () => resolve(Buffer.concat(pieces).toString('utf8')));
    request.on('error', reject);
  });
}

function parseJsonOr(text, fallback) {
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Writes an answer. `record` gets what the journal should say about it before the first byte
// goes out, so a client that has its answer always finds the request in the journal.
async function sendAnswer(response, answer, extraHeaders, record) {
  if (answer.delayMs) await sleep(answer.delayMs);
  if (answer.silent) {
    record({ status: null, silent: true });
    return;
  }
  const status = answer.status ?? 200;
  const headers = { ...extraHeaders, ...(answer.headers ?? {}) };
  // A streamed body: chunks {text, delayMs} written as they come due (server-sent events).
  if (Array.isArray(answer.chunks)) {
    headers['content-type'] ??= 'text/event-stream';
    headers['cache-control'] ??= 'no-store';
    record({ status, streamed: answer.chunks.length });
    response.writeHead(status, headers);
    for (const chunk of answer.chunks) {
      if (chunk.delayMs) await sleep(chunk.delayMs);
      if (response.destroyed) return;
      response.write(String(chunk.text));
    }
    response.end();
    return;
  }
  let body = '';
  if (answer.json !== undefined) {
    body = JSON.stringify(answer.json);
    headers['content-type'] ??= 'application/json';
  } else if (answer.body !== undefined) {
    body = String(answer.body);
    headers['content-type'] ??= 'text/plain; charset=utf-8';
  }
  // Written as bytes: Node encodes a long string with non-ASCII text several times slower on
  // the socket than into a buffer, which made a large reply's first byte wait tens of ms.
  const bytes = Buffer.from(body, 'utf8');
  headers['content-length'] = bytes.length;
  record({ status, reply: answer.json !== undefined ? answer.json : body });
  response.writeHead(status, headers);
  response.end(bytes);
}

// The page's origin: the only one whose scripts may read the HTTP stand-ins' answers.
const APP_ORIGIN = 'corvane-app://localhost';

function corsHeaders(request) {
  if (request.headers.origin !== APP_ORIGIN) return {};
  return { 'access-control-allow-origin': APP_ORIGIN, vary: 'Origin' };
}

// Answers a CORS preflight: 403 for any origin but the page's, else 204 allowing `methods`
// and `headers`.
function preflight(request, response, record, { methods, headers }) {
  if (request.headers.origin !== APP_ORIGIN) {
    record({ status: 403 });
    response.writeHead(403, { 'content-length': 0 });
    response.end();
    return;
  }
  record({ status: 204 });
  response.writeHead(204, {
    ...corsHeaders(request),
    'access-control-allow-methods': methods,
    'access-control-allow-headers': headers,
    'access-control-max-age': '600',
    'content-length': 0,
  });
  response.end();
}

// Binds 127.0.0.1 only, whatever host the shell asked for; prints "listening <port>".
function listenLoopback(standin, server, port, requestedHost) {
  server.on('error', (error) => {
    standin.journal('exit', { code: 1, reason: `listen failed: ${error.message}` });
    process.stderr.write(`${standin.service} stand-in: could not listen on 127.0.0.1:${port}: ${error.message}\n`);
    process.exit(1);
  });
  server.listen(port, '127.0.0.1', () => {
    const bound = server.address().port;
    standin.journal('listening', { port: bound, requestedHost: requestedHost ?? null });
    process.stdout.write(`listening ${bound}\n`);
  });
}

function parsePort(text) {
  if (text === undefined || !/^\d+$/.test(text.trim())) return undefined;
  const port = Number.parseInt(text.trim(), 10);
  return port <= 65535 ? port : undefined;
}

module.exports = {
  corsHeaders,
  createStandin,
  hashedEnvironment,
  listenLoopback,
  parseJsonOr,
  parsePort,
  preflight,
  readBody,
  sendAnswer,
  sha256Hex,
  sleep,
};
