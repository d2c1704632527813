'use strict';
// Stand-in for the Pellwick engine: health on HTTP and the host channel on a WebSocket,
// both on 127.0.0.1 at the port the shell gives it.
//
// From the shell: PELLWICK_PORT (0 or missing: any free port), PELLWICK_KEYRING_SERVICE
// (the credential-store service of the host secret, default com.orvinta.lumvale),
// CORVANE_PARENT_PID, and the rest of the engine's variables (journaled, secrets hashed).
//
// HTTP routes: one module per concern in routes/ beside this file (routes/health.cjs:
//   GET /health {healthy: true, version, protocol: 1}). A module exports
//   (context) => [{method, path: string | RegExp, answer({request, response, url, match})}]
//   where answer resolves to a sendAnswer answer, or to null once it has written the
//   response itself (a server-sent-event stream; `cors` holds the headers the page's origin
//   needs). Preflights from the page's origin are answered for every path.
//   routes/runtime.cjs: the "/v1" runtime API (its knobs are listed there).
// Host channel:
//   ws  /pellwick/v1/host       sends {type: "challenge", payload: {challenge}} at once; an
//                               "authenticate" {response} is checked against the HMAC-SHA-256
//                               of the challenge under the host secret, read from the Secret
//                               Service (secret-tool) at that moment; then "register",
//                               "context.update" and "foreground.update" are acknowledged.
//
// CORVANE_STANDIN_PELLWICK_ENGINE_MODE:
//   fail-start       exits with code 1 before listening
//   exit-after       listens, then exits with code 3 after DELAY_MS
//   listen-after     starts listening only after DELAY_MS
//   never-listen     runs without ever listening
//   keep-port-child  leaves a child process of its own holding the listening socket
//   wrong-secret     checks responses against a secret that is not the stored one
//   no-challenge     never sends the challenge
//   slow-health      /health answers after DELAY_MS
// CORVANE_STANDIN_PELLWICK_ENGINE_DROP_HOST_AFTER_MS: the first host connection that
//   registers is closed by the engine that long afterwards (journaled "host-dropped").
// CORVANE_STANDIN_PELLWICK_ENGINE_DELAY_MS (default 1500), _VERSION (default
// "0.0.0-standin"), and _SCRIPT overriding single HTTP routes (see lib/standin.cjs).
const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const HOLD_PORT = '--hold-port';
const HOLD_LIMIT_MS = 120000;

if (process.argv.includes(HOLD_PORT)) {
  // The left-behind child: keeps the socket it was handed, whoever else ends.
  let _held;
  process.on('message', (message, handle) => {
    if (message === 'server' && handle) _held = handle;
  });
  process.on('disconnect', () => {});
  setTimeout(() => process.exit(0), HOLD_LIMIT_MS);
} else {
  main();
}

function main() {
  const { corsHeaders, createStandin, listenLoopback, parsePort, preflight, sendAnswer, sha256Hex } = require(
    path.join(__dirname, '..', 'lib', 'standin.cjs'),
  );
  const { WebSocketServer } = require('ws');

  const standin = createStandin('pellwick-engine');
  const service = (process.env.PELLWICK_KEYRING_SERVICE ?? '').trim() || 'com.orvinta.lumvale';
  const version = standin.knob('VERSION') || '0.0.0-standin';
  const port = parsePort(process.env.PELLWICK_PORT) ?? 0;

  const routesFolder = path.join(__dirname, 'routes');
  const routes = fs
    .readdirSync(routesFolder)
    .filter((name) => name.endsWith('.cjs'))
    .sort()
    .flatMap((name) => require(path.join(routesFolder, name))({ standin, version }));

  const server = http.createServer(async (request, response) => {
    if (request.method === 'OPTIONS') {
      preflight(request, response, (outcome) => standin.journal('request', { method: 'OPTIONS', path: request.url, ...outcome }), {
        methods: 'GET, POST, PUT, OPTIONS',
        headers: request.headers['access-control-request-headers'] ?? 'content-type',
      });
      return;
    }
    const cors = corsHeaders(request);
    let answer = standin.scriptedAnswer(request.method, request.url);
    if (!answer) {
      const url = new URL(request.url, 'http://127.0.0.1');
      answer = { status: 404, json: { error: 'not found' } };
      for (const route of routes) {
        if (route.method !== request.method) continue;
        const match =
          typeof route.path === 'string' ? (route.path === url.pathname ? [url.pathname] : null) : route.path.exec(url.pathname);
        if (!match) continue;
        answer = await route.answer({ request, response, url, match, cors });
        break;
      }
      if (answer === null) {
        standin.journal('request', { method: request.method, path: request.url, streamed: true });
        return;
      }
    }
    await sendAnswer(response, answer, cors, (outcome) =>
      standin.journal('request', { method: request.method, path: request.url, ...outcome }),
    );
  });

  // The host secret as the Secret Service holds it now; undefined when there is none.
  function readHostSecret() {
    const user = 'wendrel-host-secret';
    return new Promise((resolve) => {
      childProcess.execFile(
        'secret-tool',
        ['lookup', 'service', service, 'user', user, 'target', `${user}@${service}`],
        { encoding: 'utf8', timeout: 10000 },
        (error, stdout) => resolve(error || stdout === '' ? undefined : stdout),
      );
    });
  }

  function expectedResponse(secret, challenge) {
    const key = standin.mode === 'wrong-secret' ? `${secret}-not-this-one` : secret;
    return crypto.createHmac('sha256', Buffer.from(key, 'utf8')).update(Buffer.from(challenge, 'ascii')).digest('hex');
  }

  const wss = new WebSocketServer({ server, path: '/pellwick/v1/host' });
  let connections = 0;
  const dropAfterMs = Number.parseInt(standin.knob('DROP_HOST_AFTER_MS') ?? '', 10);
  let dropped = false;
  wss.on('connection', (socket) => {
    const connection = ++connections;
    const send = (type, requestId, payload) => socket.send(JSON.stringify({ type, requestId, payload }));
    const refuse = (requestId, message) => send('error', requestId, { message });
    let challenge;
    let authenticated = false;
    standin.journal('host-connect', { connection });
    if (standin.mode !== 'no-challenge') {
      challenge = crypto.randomBytes(32).toString('base64url');
      standin.journal('challenge', { connection, challenge });
      send('challenge', `engine-${connection}`, { challenge });
    }
    socket.on('close', () => standin.journal('host-close', { connection }));
    socket.on('message', async (data) => {
      let message;
      try {
        message = JSON.parse(String(data));
      } catch {
        return; // not JSON: dropped
      }
      if (!message || typeof message !== 'object') return;
      const { type, requestId } = message;
      const payload = message.payload && typeof message.payload === 'object' ? message.payload : {};
      if (type === 'authenticate') {
        const response = typeof payload.response === 'string' ? payload.response : '';
        const secret = await readHostSecret();
        let reason;
        if (challenge === undefined) reason = 'no challenge was sent';
        else if (secret === undefined) reason = 'unauthorized: no host secret in the keyring';
        else {
          const expected = Buffer.from(expectedResponse(secret, challenge));
          const given = Buffer.from(response);
          if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) {
            reason = 'invalid challenge response';
          }
        }
        authenticated = reason === undefined;
        standin.journal('authenticate', {
          connection,
          response: `sha256:${sha256Hex(response)}`,
          accepted: authenticated,
          reason: reason ?? null,
        });
        if (authenticated) send('authenticated', requestId, {});
        else refuse(requestId, reason);
        return;
      }
      if (type === 'register' || type === 'context.update' || type === 'foreground.update') {
        if (!authenticated) {
          standin.journal(type, { connection, refused: true });
          return refuse(requestId, 'unauthorized: authenticate first');
        }
        standin.journal(type, { connection, payload });
        if (type === 'register' && Number.isInteger(dropAfterMs) && !dropped) {
          dropped = true;
          setTimeout(() => {
            standin.journal('host-dropped', { connection });
            socket.terminate();
          }, dropAfterMs);
        }
        return send(
          type === 'register' ? 'registered' : 'ack',
          requestId,
          type === 'register' ? { instanceId: payload.instanceId ?? null } : {},
        );
      }
      refuse(requestId, `unknown message type ${JSON.stringify(type)}`);
    });
  });

  const listen = () => {
    listenLoopback(standin, server, port);
    server.once('listening', () => {
      if (standin.mode === 'keep-port-child') {
        const child = childProcess.fork(__filename, [HOLD_PORT], { stdio: ['ignore', 'ignore', 'ignore', 'ipc'] });
        child.send('server', server, () => standin.journal('port-child', { childPid: child.pid }));
      }
      if (standin.mode === 'exit-after') {
        setTimeout(() => {
          standin.journal('exit', { code: 3, reason: 'exit-after' });
          process.exit(3);
        }, standin.delayMs);
      }
    });
  };

  if (standin.mode === 'never-listen') {
    standin.journal('never-listen');
    setInterval(() => {}, 1 << 30);
  } else if (standin.mode === 'listen-after') {
    setTimeout(listen, standin.delayMs);
  } else {
    listen();
  }
}
