'use strict';
// Stand-in for the bundled UI server: the local API routes that the shell and the front end
// call, guarded by the API token, one route module per family in routes/ over in-memory state
// seeded from standins/fixtures/ui-server/ (fixtures.cjs); CORS for the app origin; and the
// built front end from CORVANE_UI_DIST for every other GET. A path no module serves gets 404.
//
// From the shell: the UI port as the first argument (else CORVANE_UI_PORT; 0 or missing:
// any free port), CORVANE_UI_HOST (journaled; the stand-in binds 127.0.0.1 whatever it
// says), CORVANE_API_TOKEN, CORVANE_UI_DIST, CORVANE_PARENT_PID.
//
// Routes (every /api route needs the header x-corvane-token with the API token, else 401):
//   GET  /api/workflow-admission        {state, reason, activeExecutionCount}
//   POST /api/workflow-admission        body {state: "accepting"|"draining"|"paused", reason}
//   GET  /api/workflow-runs             {runs: [{id, status, ...}]}
//   POST /api/workflow-runs/{id}/cancel the id is one percent-encoded path segment
//   /api/provider-services/status, /ensure, /stop {services?}: provider services (routes/provider-services.cjs)
//   GET  /api/gpu-queue/alerts          {alerts: [...]}
//   GET  /api/gpu-queue/diagnosis       {diagnoses: [...]}
//   POST /api/gpu-queue/diagnosis       reaps orphaned tickets: {diagnoses, reaped: [ticketId]}
//   GET/POST/PUT /api/pellwick/{rest}   forwarded to the engine's /{rest} (routes/pellwick.cjs)
//   GET  /api/runs?limit=               {runs}; /api/runs/{id}, /api/runs/{id}/status, /api/summary,
//        /api/loops, /api/admin/observability/{lifecycle,traces}?runId=&taskId=&limit= (routes/runs.cjs)
//   /api/intake, /api/intake/run, /api/intake/run/{id}/status (routes/models.cjs)
//   /api/admin/connections…, /api/provider-credentials/{kind}, /api/provider-services/reset,
//        /api/local-coder…, /api/cloud-allowances…, /api/cloud-prices (routes/connections.cjs)
//   /api/model-lab, /api/admin/local-agent/runs and the lab's actions (routes/model-laboratory.cjs)
//   /api/model-lab/sources…, /ollama/…, /hugging-face/gguf, /lm-studio/download… (routes/model-sources.cjs)
//   /api/local-coder/delegation-defaults, /api/rez-plugins… (routes/settings-delegation.cjs)
//   /api/model-locations, /api/models/register, /api/app-model-assignments, /api/loop-settings
//        (routes/settings-models.cjs)
//   /api/integrations…, /api/database/… over the family's database registry (routes/settings-shell.cjs)
//   /api/providers/…, /api/runtime/…, /api/llama-models/setup|validate|register,
//        /api/provider-services/readiness: local AI settings (routes/settings-local-ai.cjs)
//   GET /chat/…, POST /chat/messages: the REZ chat page, served on loopback (chat-page.cjs)
//   /api/storage… (routes/settings-storage.cjs); /api/memory-guardrail…, /api/gpu-placement…,
//        /api/v1/providers/tressolan/… (routes/settings-serving.cjs)
//
// CORVANE_STANDIN_UI_SERVER_FIXTURES: a folder whose <family>.json files (workflows.json,
//   gpu-queue.json, ...) replace the default fixtures of those families.
// CORVANE_STANDIN_UI_SERVER_SCALE: "small", "large", "xlarge" or "widest" grows the long lists
//   (tasks, the jobs queue, eval runs, the model catalog with its files and library, the live
//   trace, a Studio workflow) from the fixtures to that size, in the same reply shapes
//   (scale.cjs); any other value ends the stand-in with code 1 before it listens.
// CORVANE_STANDIN_UI_SERVER_RUNS: a JSON array of runs, e.g.
//   [{"id": "a", "status": "running", "finishAfterMs": 5000}]; a run with finishAfterMs
//   turns "completed" that long after the stand-in started. Elements are served as given
//   (minus finishAfterMs), so ids and statuses of any JSON type can be tried.
// CORVANE_STANDIN_UI_SERVER_MODE:
//   fail         every /api request is answered 500
//   fail-start   exits with code 1 before listening
//   slow         every answer waits CORVANE_STANDIN_UI_SERVER_DELAY_MS (default 1500)
//   silent       accepts requests and never answers them
// CORVANE_STANDIN_UI_SERVER_FAIL_WHEN: a word; a Studio run whose task holds it fails at its
//   first agent step (routes/studio-runs.cjs). Unset, as under scripts/run, no run fails for
//   what it was asked.
// CORVANE_STANDIN_UI_SERVER_KEEP_STATE=1: the user's changes are saved under CORVANE_DATA_ROOT
//   and replayed at the next start (saved-state.cjs); off, every start serves the fixtures alone.
// CORVANE_STANDIN_UI_SERVER_SCRIPT overrides single routes (see lib/standin.cjs); the token
// is checked before a scripted answer is used.
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { corsHeaders, createStandin, listenLoopback, parseJsonOr, parsePort, preflight, readBody, sendAnswer, sha256Hex, sleep } = require(
  path.join(__dirname, '..', 'lib', 'standin.cjs'),
);
const { loadFixture } = require(path.join(__dirname, 'fixtures.cjs'));
const { openSavedState } = require(path.join(__dirname, 'saved-state.cjs'));
const { chatPageAnswer, chatPageUrl } = require(path.join(__dirname, 'chat-page.cjs'));

const standin = createStandin('ui-server');
const startedAt = Date.now();
const expectedToken = process.env.CORVANE_API_TOKEN ?? '';

// Each family's module (every file in routes/), with the fixture of the same name.
const FAMILIES = fs
  .readdirSync(path.join(__dirname, 'routes'))
  .filter((name) => name.endsWith('.cjs'))
  .map((name) => name.slice(0, -'.cjs'.length))
  .sort();
// `shared` is one object every module sees, for state two families both serve (e.g. the
// Studio's workflows, which its run routes read); read it at request time, not at load.
const shared = {};
const routes = FAMILIES.flatMap((family) =>
  require(path.join(__dirname, 'routes', `${family}.cjs`))({ standin, fixture: loadFixture(standin, family), startedAt, shared }),
);

// Request bodies reach the journal with their secrets (API keys, passwords, tokens) as digests:
// tests compare digests of the values they typed.
const SECRET_FIELD = /^(?:apiKey|password|passphrase|secret|token)$|(?:ApiKey|Password|Passphrase|Secret|Token)$/;
function hideSecrets(value) {
  if (Array.isArray(value)) return value.map(hideSecrets);
  if (!value || typeof value !== 'object') return value;
  const out = {};
  for (const [key, field] of Object.entries(value)) {
    out[key] = SECRET_FIELD.test(key) && typeof field === 'string' ? `sha256:${sha256Hex(field)}` : hideSecrets(field);
  }
  return out;
}

function tokenVerdict(request) {
  const given = request.headers['x-corvane-token'];
  if (given === undefined) return 'missing';
  if (expectedToken.length === 0) return 'wrong';
  // Equal-length digests, so the comparison takes the same time whatever was sent.
  const a = Buffer.from(sha256Hex(String(given)), 'hex');
  const b = Buffer.from(sha256Hex(expectedToken), 'hex');
  return crypto.timingSafeEqual(a, b) ? 'ok' : 'wrong';
}

// `at` is when the request was made (ms since the epoch): now, or a replayed change's own time.
function apiRoute(method, pathname, query, text, at) {
  for (const route of routes) {
    if (route.method !== method) continue;
    const match = typeof route.path === 'string' ? (route.path === pathname ? [pathname] : null) : route.path.exec(pathname);
    if (match) return route.answer({ match, query, body: parseJsonOr(text, null), text, at });
  }
  return { status: 404, json: { error: 'not found' } };
}

const routeRequest = (method, rawPath, text, at = Date.now()) =>
  apiRoute(method, rawPath.split('?')[0], new URLSearchParams(rawPath.split('?')[1] ?? ''), text, at);
// CORVANE_STANDIN_UI_SERVER_KEEP_STATE=1: what the user changed outlives a restart (saved-state.cjs).
const savedState = openSavedState(standin, (line) => process.stderr.write(`ui-server stand-in: ${line}\n`));

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
  '.glb': 'model/gltf-binary',
  '.vrm': 'application/octet-stream',
  '.txt': 'text/plain; charset=utf-8',
};

// The front end, confined to CORVANE_UI_DIST; a path that is no file gets index.html.
function staticAnswer(request, pathname) {
  const dist = process.env.CORVANE_UI_DIST;
  if (!dist) return { status: 404, body: 'no CORVANE_UI_DIST' };
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return { status: 400, body: 'malformed path' };
  }
  const root = path.resolve(dist);
  const wanted = path.resolve(root, `.${decoded}`);
  if (decoded.includes('\0') || (wanted !== root && !wanted.startsWith(root + path.sep))) {
    return { status: 404, body: 'not found' };
  }
  let file = wanted;
  if (!fs.existsSync(file) || !fs.statSync(file).isFile()) file = path.join(root, 'index.html');
  if (!fs.existsSync(file)) return { status: 404, body: 'not found' };
  const type = CONTENT_TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
  return { status: 200, file, type, head: request.method === 'HEAD' };
}

function sendFile(response, answer, extraHeaders, record) {
  const bytes = fs.readFileSync(answer.file);
  record({ status: 200, file: answer.file });
  response.writeHead(200, { ...extraHeaders, 'content-type': answer.type, 'content-length': bytes.length, 'cache-control': 'no-cache' });
  response.end(answer.head ? undefined : bytes);
}

const server = http.createServer(async (request, response) => {
  const text = await readBody(request).catch(() => '');
  const rawPath = request.url;
  const pathname = rawPath.split('?')[0];
  const entry = {
    method: request.method,
    path: rawPath,
    origin: request.headers.origin,
    contentType: request.headers['content-type'],
    body: hideSecrets(parseJsonOr(text, text.length > 0 ? text : undefined)),
  };
  if (standin.mode === 'silent') {
    standin.journal('request', { ...entry, silent: true });
    return;
  }
  if (standin.mode === 'slow') await sleep(standin.delayMs);
  if (request.method === 'OPTIONS') {
    preflight(request, response, (outcome) => standin.journal('request', { ...entry, preflight: true, ...outcome }), {
      methods: 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
      headers: request.headers['access-control-request-headers'] ?? 'x-corvane-token, content-type',
    });
    return;
  }
  const cors = corsHeaders(request);
  if (pathname === '/api' || pathname.startsWith('/api/')) {
    const token = tokenVerdict(request);
    let answer;
    if (token !== 'ok') answer = { status: 401, json: { error: 'unauthorized' } };
    else if (standin.mode === 'fail') answer = { status: 500, json: { error: 'stand-in failure mode' } };
    else answer = standin.scriptedAnswer(request.method, rawPath);
    if (token === 'ok' && standin.mode !== 'fail' && !answer) {
      const at = Date.now();
      answer = await routeRequest(request.method, rawPath, text, at);
      savedState.record({ method: request.method, path: rawPath, text, at }, answer);
    }
    await sendAnswer(response, answer, cors, (outcome) => standin.journal('request', { ...entry, token, runId: answer.runId, ...outcome }));
    return;
  }
  const scripted = standin.scriptedAnswer(request.method, rawPath) ?? chatPageAnswer(request.method, pathname, parseJsonOr(text, null));
  if (scripted) {
    await sendAnswer(response, scripted, cors, (outcome) => standin.journal('request', { ...entry, ...outcome }));
    return;
  }
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    await sendAnswer(response, { status: 405, body: 'method not allowed' }, cors, (outcome) =>
      standin.journal('request', { ...entry, ...outcome }),
    );
    return;
  }
  const answer = staticAnswer(request, pathname);
  const record = (outcome) => standin.journal('request', { ...entry, ...outcome });
  if (answer.file) sendFile(response, answer, cors, record);
  else await sendAnswer(response, answer, cors, record);
});

// The chat page is this stand-in's own; the jobs routes report its address.
shared.chatPageUrl = () => (server.listening ? chatPageUrl(server.address().port) : null);

const port = parsePort(process.argv[2]) ?? parsePort(process.env.CORVANE_UI_PORT) ?? 0;
savedState.replay(routeRequest).then(() => listenLoopback(standin, server, port, process.env.CORVANE_UI_HOST));
