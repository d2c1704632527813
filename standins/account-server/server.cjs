'use strict';
// Stand-in for the account server: e-mail sign-in and sign-up, token validation, refresh
// with single-use rotated refresh tokens, log-out, password reset, and the browser sign-in
// pages. It answers CORS for the app origin and never redirects on its own.
//
// Started as `node server.cjs [port]` (0 or missing: any free port); prints
// "listening <port>". Ends when CORVANE_PARENT_PID is gone.
//
// Routes:
//   GET  /auth/validate          Authorization "Bearer <access>" → {valid, user {id, email}, emailVerified};
//                                401 {valid: false, error} for an unknown or expired token
//   POST /auth/refresh           {refreshToken} → {accessToken, refreshToken}; the old pair is spent
//   POST /auth/login             {email, password, product} → the pair, or 401 {error}
//   POST /auth/register          {email, password, displayName?, privacyAccepted, marketingOptIn, product}
//                                → the pair, 409 when the e-mail is taken, 400 without privacyAccepted
//   POST /auth/forgot-password   {email, product} → {ok: true} whether or not the account exists
//   POST /auth/logout            {refreshToken} → {ok: true}; that session ends
//   GET  /auth/{github|google}   ?product=corvane[&returnUrl=…]: a page whose link returns a new
//                                session, to returnUrl when given, else to corvane://auth/callback
//
// Knobs:
//   CORVANE_STANDIN_ACCOUNT_SERVER_CREDENTIALS    the accounts there are at start, JSON
//                                                 [{email, password, id?, emailVerified?}]
//                                                 (the name keeps it hashed in the journal)
//   CORVANE_STANDIN_ACCOUNT_SERVER_ACCESS_TTL_MS  lifetime of an access token (default: no end)
//   CORVANE_STANDIN_ACCOUNT_SERVER_SCRIPT         scripted answers per "<METHOD> <raw path>"
//                                                 (see lib/standin.cjs): 503, 429, 408, a delay,
//                                                 a 302, a body that is not JSON …
//   CORVANE_STANDIN_JOURNAL                       one JSON line per request; passwords and tokens
//                                                 appear only as "sha256:<hex>"
//   CORVANE_STANDIN_ACCOUNT_SERVER_STATE_FILE     keeps the users, the sessions and the port in this
//                                                 file across restarts (scripts/run sets it), so the
//                                                 page's stored session still works; started with
//                                                 port 0, the stand-in takes its last port again when
//                                                 it is free. An unreadable file is set aside.
const crypto = require('node:crypto');
const http = require('node:http');
const path = require('node:path');
const { openAccountState, portIsFree } = require(path.join(__dirname, 'saved-state.cjs'));

const { corsHeaders, createStandin, listenLoopback, parseJsonOr, parsePort, preflight, readBody, sendAnswer, sha256Hex } = require(
  path.join(__dirname, '..', 'lib', 'standin.cjs'),
);

const standin = createStandin('account-server');
const PROVIDERS = ['github', 'google'];
const SECRET_FIELDS = ['password', 'accessToken', 'refreshToken', 'token', 'refresh'];

const users = new Map(); // e-mail (lower case) → {id, email, password, emailVerified, displayName}
const accessTokens = new Map(); // token → {userId, expiresAt, refreshToken}
const refreshTokens = new Map(); // token → {userId}
const accessTtlMs = Number.parseInt(standin.knob('ACCESS_TTL_MS') ?? '', 10);

function addUser({ email, password, id, emailVerified = true, displayName }) {
  const user = { id: id ?? `user-${users.size + 1}`, email, password, emailVerified: emailVerified === true, displayName };
  users.set(String(email).toLowerCase(), user);
  return user;
}

for (const seeded of parseJsonOr(standin.knob('CREDENTIALS') ?? '[]', [])) {
  if (seeded && typeof seeded.email === 'string' && typeof seeded.password === 'string') addUser(seeded);
}
const saved = openAccountState(standin.knob('STATE_FILE'), { users, accessTokens, refreshTokens }, (line) =>
  process.stderr.write(`account-server stand-in: ${line}\n`),
);

const userById = (id) => [...users.values()].find((user) => user.id === id);
const newToken = (kind) => `${kind}-${crypto.randomBytes(24).toString('hex')}`;

function issuePair(user) {
  const refreshToken = newToken('rt');
  const accessToken = newToken('at');
  refreshTokens.set(refreshToken, { userId: user.id });
  accessTokens.set(accessToken, {
    userId: user.id,
    refreshToken,
    expiresAt: Number.isFinite(accessTtlMs) ? Date.now() + accessTtlMs : Infinity,
  });
  saved.save();
  return { accessToken, refreshToken };
}

// Ends the session a refresh token belongs to: the token and the access tokens issued with it.
function endSession(refreshToken) {
  refreshTokens.delete(refreshToken);
  for (const [token, entry] of accessTokens) if (entry.refreshToken === refreshToken) accessTokens.delete(token);
  saved.save();
}

// What the journal may hold: secrets as digests, wherever they appear.
function hidden(value) {
  return typeof value === 'string' ? `sha256:${sha256Hex(value)}` : value;
}
function hideSecrets(value) {
  if (Array.isArray(value)) return value.map(hideSecrets);
  if (!value || typeof value !== 'object') return value;
  const out = {};
  for (const [key, field] of Object.entries(value)) out[key] = SECRET_FIELDS.includes(key) ? hidden(field) : hideSecrets(field);
  return out;
}
function hidePath(rawPath) {
  const [pathname, query] = rawPath.split('?');
  if (query === undefined) return rawPath;
  const params = new URLSearchParams(query);
  for (const key of SECRET_FIELDS) if (params.has(key)) params.set(key, hidden(params.get(key)));
  return `${pathname}?${params}`;
}
function hideAuthorization(header) {
  if (header === undefined) return undefined;
  const match = /^Bearer (.*)$/.exec(header);
  return match ? `Bearer ${hidden(match[1])}` : hidden(header);
}

const text = (value) => (typeof value === 'string' ? value : '');
const failure = (status, error) => ({ status, json: { error } });

function validate(request) {
  const match = /^Bearer (.+)$/.exec(request.headers.authorization ?? '');
  const entry = match && accessTokens.get(match[1]);
  if (!entry || entry.expiresAt <= Date.now()) return { status: 401, json: { valid: false, error: 'invalid token' } };
  const user = userById(entry.userId);
  if (!user) return { status: 401, json: { valid: false, error: 'invalid token' } };
  return { json: { valid: true, user: { id: user.id, email: user.email }, emailVerified: user.emailVerified } };
}

function refresh(body) {
  const token = text(body.refreshToken);
  const entry = refreshTokens.get(token);
  if (!entry) return failure(401, 'invalid refresh token');
  const user = userById(entry.userId);
  endSession(token); // single use: the old pair is spent either way
  if (!user) return failure(401, 'invalid refresh token');
  return { json: issuePair(user) };
}

function login(body) {
  const email = text(body.email);
  const password = text(body.password);
  if (!email || !password) return failure(400, 'Email and password are required');
  const user = users.get(email.toLowerCase());
  if (!user || user.password !== password) return failure(401, 'Invalid email or password');
  return { json: issuePair(user) };
}

function register(body) {
  const email = text(body.email).trim();
  const password = text(body.password);
  if (!email || !password) return failure(400, 'Email and password are required');
  if (body.privacyAccepted !== true) return failure(400, 'You must accept the privacy notice and account terms');
  if (users.has(email.toLowerCase())) return failure(409, 'An account with this email already exists');
  const user = addUser({ email, password, emailVerified: false, displayName: body.displayName });
  return { json: issuePair(user) };
}

function logout(body) {
  endSession(text(body.refreshToken));
  return { json: { ok: true } };
}

function escapeHtml(value) {
  return value.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// The browser sign-in: the provider's user (made on first use) gets a session, returned by a
// link the user follows, never by a redirect.
function providerPage(provider, query) {
  const email = `${provider}-user@example.test`;
  const user = users.get(email) ?? addUser({ email, password: crypto.randomBytes(12).toString('hex') });
  const pair = issuePair(user);
  let target;
  const returnUrl = query.get('returnUrl');
  if (returnUrl) {
    let parsed;
    try {
      parsed = new URL(returnUrl);
    } catch {
      return { status: 400, body: 'returnUrl is not a URL' };
    }
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return { status: 400, body: 'returnUrl must be http(s)' };
    parsed.searchParams.set('token', pair.accessToken);
    parsed.searchParams.set('refresh', pair.refreshToken);
    target = parsed.toString();
  } else {
    target = `corvane://auth/callback?${new URLSearchParams({ token: pair.accessToken, refresh: pair.refreshToken })}`;
  }
  const name = provider === 'github' ? 'GitHub' : 'Google';
  return {
    headers: { 'content-type': 'text/html; charset=utf-8' },
    body:
      `<!doctype html><meta charset="utf-8"><title>Sign in with ${name}</title>` +
      `<p>Signed in as ${escapeHtml(email)} (stand-in).</p><p><a id="return" href="${escapeHtml(target)}">Return to Corvane</a></p>`,
  };
}

function route(request, pathname, query, body) {
  const method = request.method;
  if (method === 'GET' && pathname === '/auth/validate') return validate(request);
  const provider = /^\/auth\/([a-z]+)$/.exec(pathname);
  if (method === 'GET' && provider && PROVIDERS.includes(provider[1])) return providerPage(provider[1], query);
  if (method !== 'POST') return failure(404, 'not found');
  if (body === undefined) return failure(400, 'the body must be a JSON object');
  switch (pathname) {
    case '/auth/refresh':
      return refresh(body);
    case '/auth/login':
      return login(body);
    case '/auth/register':
      return register(body);
    case '/auth/forgot-password':
      return text(body.email) ? { json: { ok: true } } : failure(400, 'Email is required');
    case '/auth/logout':
      return logout(body);
    default:
      return failure(404, 'not found');
  }
}

const server = http.createServer(async (request, response) => {
  const raw = await readBody(request).catch(() => '');
  const rawPath = request.url;
  const url = new URL(rawPath, 'http://127.0.0.1');
  const parsed = parseJsonOr(raw, undefined);
  const body = parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : undefined;
  const entry = {
    method: request.method,
    path: hidePath(rawPath),
    origin: request.headers.origin,
    authorization: hideAuthorization(request.headers.authorization),
    contentType: request.headers['content-type'],
    body: parsed === undefined ? (raw.length > 0 ? '(not JSON)' : undefined) : hideSecrets(parsed),
  };
  const record = (outcome) => {
    const { reply, ...rest } = outcome;
    standin.journal('request', { ...entry, ...rest, reply: typeof reply === 'object' ? hideSecrets(reply) : undefined });
  };
  if (request.method === 'OPTIONS') {
    preflight(request, response, (outcome) => record({ preflight: true, ...outcome }), {
      methods: 'GET, POST, OPTIONS',
      headers: 'authorization, content-type',
    });
    return;
  }
  const answer = standin.scriptedAnswer(request.method, rawPath) ?? route(request, url.pathname, url.searchParams, body);
  await sendAnswer(response, answer, { ...corsHeaders(request), 'cache-control': 'no-store' }, record);
});

// Port 0 with a saved port that is free again: the same origin as last time.
const asked = parsePort(process.argv[2]) ?? 0;
(async () => {
  const port = asked === 0 && saved.port() !== null && (await portIsFree(saved.port())) ? saved.port() : asked;
  server.once('listening', () => saved.keepPort(server.address().port));
  listenLoopback(standin, server, port);
})();
