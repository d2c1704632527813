// The account-server stand-in, run as a real process on a free port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { listeningPort } from '../lib/listening-port.mjs';

const serverFile = join(dirname(fileURLToPath(import.meta.url)), '..', 'account-server', 'server.cjs');
const APP_ORIGIN = 'corvane-app://localhost';
const DEMO = { email: 'demo@example.test', password: 'demo-password-1', id: 'u-demo', emailVerified: true };
const sha = (text) => `sha256:${createHash('sha256').update(text).digest('hex')}`;

async function startServer(t, knobs = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'account-standin-'));
  const journal = join(folder, 'journal.jsonl');
  const child = spawn(process.execPath, [serverFile, '0'], {
    env: {
      PATH: process.env.PATH,
      CORVANE_PARENT_PID: String(process.pid),
      CORVANE_STANDIN_JOURNAL: journal,
      CORVANE_STANDIN_ACCOUNT_SERVER_CREDENTIALS: JSON.stringify([DEMO]),
      ...knobs,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await listeningPort(child);
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    }
  };
  t.after(async () => {
    await stop();
    rmSync(folder, { recursive: true, force: true });
  });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body, headers = {}) => {
    const response = await fetch(`${base}${path}`, {
      method,
      redirect: 'manual',
      headers: { origin: APP_ORIGIN, ...(body === undefined ? {} : { 'content-type': 'application/json' }), ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { status: response.status, headers: response.headers, text, json };
  };
  const journalLines = () =>
    existsSync(journal)
      ? readFileSync(journal, 'utf8')
          .trim()
          .split('\n')
          .map((line) => JSON.parse(line))
      : [];
  return { base, port, call, journalLines, folder, stop };
}

const validate = (server, token) => server.call('GET', '/auth/validate', undefined, { authorization: `Bearer ${token}` });

test('sign-in, validate, refresh rotation and log-out', async (t) => {
  const server = await startServer(t);
  const denied = await server.call('POST', '/auth/login', { email: DEMO.email, password: 'wrong', product: 'corvane' });
  assert.equal(denied.status, 401);
  assert.equal(denied.json.error, 'Invalid email or password');

  const first = await server.call('POST', '/auth/login', { email: 'Demo@Example.test', password: DEMO.password, product: 'corvane' });
  assert.equal(first.status, 200);
  const valid = await validate(server, first.json.accessToken);
  assert.deepEqual(valid.json, { valid: true, user: { id: 'u-demo', email: DEMO.email }, emailVerified: true });

  const second = await server.call('POST', '/auth/refresh', { refreshToken: first.json.refreshToken });
  assert.equal(second.status, 200);
  assert.notEqual(second.json.refreshToken, first.json.refreshToken);
  // The spent pair is gone: its refresh token works once only, its access token no more.
  assert.equal((await server.call('POST', '/auth/refresh', { refreshToken: first.json.refreshToken })).status, 401);
  assert.equal((await validate(server, first.json.accessToken)).status, 401);
  assert.equal((await validate(server, second.json.accessToken)).json.valid, true);

  assert.equal((await server.call('POST', '/auth/logout', { refreshToken: second.json.refreshToken })).status, 200);
  const after = await validate(server, second.json.accessToken);
  assert.deepEqual([after.status, after.json.valid], [401, false]);
  assert.equal((await server.call('POST', '/auth/refresh', { refreshToken: second.json.refreshToken })).status, 401);
});

test('register, forgot-password and the answers to malformed requests', async (t) => {
  const server = await startServer(t);
  const account = { email: 'new@example.test', password: 'pw-new', privacyAccepted: true, marketingOptIn: false, product: 'corvane' };
  const cases = [
    ['POST', '/auth/register', { ...account, privacyAccepted: false }, 400],
    ['POST', '/auth/register', { ...account, email: DEMO.email }, 409],
    ['POST', '/auth/register', { ...account, password: '' }, 400],
    ['POST', '/auth/login', { email: DEMO.email }, 400],
    ['POST', '/auth/forgot-password', { product: 'corvane' }, 400],
    ['POST', '/auth/refresh', {}, 401],
    ['GET', '/auth/validate', undefined, 401],
    ['GET', '/auth/unknown', undefined, 404],
    ['GET', '/auth/login', undefined, 404],
  ];
  for (const [method, path, body, status] of cases) {
    const answer = await server.call(method, path, body);
    assert.equal(answer.status, status, `${method} ${path} ${JSON.stringify(body)}`);
    assert.equal(typeof answer.json.error, 'string', `${method} ${path}`);
  }
  const notJson = await fetch(`${server.base}/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: '{"email"',
  });
  assert.equal(notJson.status, 400);

  const made = await server.call('POST', '/auth/register', { ...account, displayName: 'New' });
  assert.equal(made.status, 200);
  assert.deepEqual((await validate(server, made.json.accessToken)).json.emailVerified, false);
  assert.equal((await server.call('POST', '/auth/login', { email: account.email, password: account.password })).status, 200);
  for (const email of [account.email, 'nobody@example.test']) {
    assert.deepEqual((await server.call('POST', '/auth/forgot-password', { email, product: 'corvane' })).json, { ok: true });
  }
});

test('CORS answers the app origin only, preflights included', async (t) => {
  const server = await startServer(t);
  const preflight = await server.call('OPTIONS', '/auth/validate', undefined, {
    'access-control-request-method': 'GET',
    'access-control-request-headers': 'authorization',
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get('access-control-allow-origin'), APP_ORIGIN);
  assert.match(preflight.headers.get('access-control-allow-headers'), /authorization/);
  assert.match(preflight.headers.get('access-control-allow-headers'), /content-type/);

  const foreign = await server.call('OPTIONS', '/auth/login', undefined, { origin: 'http://127.0.0.1:9' });
  assert.equal(foreign.status, 403);
  assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  const plain = await server.call(
    'POST',
    '/auth/login',
    { email: DEMO.email, password: DEMO.password },
    { origin: 'https://elsewhere.example' },
  );
  assert.equal(plain.headers.get('access-control-allow-origin'), null);
  const own = await server.call('POST', '/auth/login', { email: DEMO.email, password: DEMO.password });
  assert.equal(own.headers.get('access-control-allow-origin'), APP_ORIGIN);
});

test('the journal keeps passwords and tokens only as digests', async (t) => {
  const server = await startServer(t);
  const pair = (await server.call('POST', '/auth/login', { email: DEMO.email, password: DEMO.password })).json;
  await validate(server, pair.accessToken);
  const renewed = (await server.call('POST', '/auth/refresh', { refreshToken: pair.refreshToken })).json;
  const page = await server.call('GET', '/auth/github?product=corvane');
  const link = /href="([^"]+)"/.exec(page.text)[1].replaceAll('&amp;', '&');

  const text = readFileSync(join(server.folder, 'journal.jsonl'), 'utf8');
  const linkTokens = new URL(link).searchParams;
  for (const secret of [
    DEMO.password,
    pair.accessToken,
    pair.refreshToken,
    renewed.accessToken,
    renewed.refreshToken,
    linkTokens.get('token'),
    linkTokens.get('refresh'),
  ]) {
    assert.equal(text.includes(secret), false, 'a secret in clear');
  }
  const requests = server.journalLines().filter((line) => line.event === 'request');
  const [login, check, refresh] = requests;
  assert.equal(login.body.password, sha(DEMO.password));
  assert.equal(login.reply.accessToken, sha(pair.accessToken));
  assert.equal(check.authorization, `Bearer ${sha(pair.accessToken)}`);
  assert.equal(refresh.body.refreshToken, sha(pair.refreshToken));
  assert.equal(refresh.reply.refreshToken, sha(renewed.refreshToken));
});

test('the browser sign-in page returns a working session by link, never by redirect', async (t) => {
  const server = await startServer(t);
  const desktop = await server.call('GET', '/auth/google?product=corvane');
  assert.equal(desktop.status, 200);
  const link = new URL(/href="([^"]+)"/.exec(desktop.text)[1].replaceAll('&amp;', '&'));
  assert.equal(`${link.protocol}//${link.host}${link.pathname}`, 'corvane://auth/callback');
  const session = await validate(server, link.searchParams.get('token'));
  assert.equal(session.json.user.email, 'google-user@example.test');
  assert.equal((await server.call('POST', '/auth/refresh', { refreshToken: link.searchParams.get('refresh') })).status, 200);

  const browser = await server.call('GET', `/auth/github?product=corvane&returnUrl=${encodeURIComponent('http://127.0.0.1:5173/studio')}`);
  const back = new URL(/href="([^"]+)"/.exec(browser.text)[1].replaceAll('&amp;', '&'));
  assert.equal(back.origin + back.pathname, 'http://127.0.0.1:5173/studio');
  assert.ok(back.searchParams.get('token') && back.searchParams.get('refresh'));
  assert.equal((await server.call('GET', `/auth/github?returnUrl=${encodeURIComponent('javascript:alert(1)')}`)).status, 400);
});

test('access tokens expire after the set lifetime; a refresh renews them', async (t) => {
  const server = await startServer(t, { CORVANE_STANDIN_ACCOUNT_SERVER_ACCESS_TTL_MS: '300' });
  const pair = (await server.call('POST', '/auth/login', { email: DEMO.email, password: DEMO.password })).json;
  assert.equal((await validate(server, pair.accessToken)).status, 200);
  const deadline = Date.now() + 5000;
  while ((await validate(server, pair.accessToken)).status === 200) {
    assert.ok(Date.now() < deadline, 'the access token never expired');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const renewed = (await server.call('POST', '/auth/refresh', { refreshToken: pair.refreshToken })).json;
  assert.equal((await validate(server, renewed.accessToken)).status, 200);
});

test('scripted answers: failures, a slow reply, a redirect and a body that is not JSON', async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'account-script-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const script = join(folder, 'script.json');
  writeFileSync(
    script,
    JSON.stringify({
      'GET /auth/validate': { status: 503, json: { error: 'maintenance' }, times: 1 },
      'POST /auth/refresh': { status: 429, json: { error: 'slow down' } },
      'POST /auth/login': { status: 302, headers: { location: 'https://elsewhere.example/' } },
      'POST /auth/register': { body: '<html>gateway</html>' },
      'POST /auth/forgot-password': { status: 408, delayMs: 300 },
    }),
  );
  const server = await startServer(t, { CORVANE_STANDIN_ACCOUNT_SERVER_SCRIPT: script });
  assert.equal((await validate(server, 'x')).status, 503);
  assert.equal((await validate(server, 'x')).status, 401); // once only, then itself again
  assert.equal((await server.call('POST', '/auth/refresh', { refreshToken: 'x' })).status, 429);
  const redirect = await server.call('POST', '/auth/login', {});
  assert.equal(redirect.status, 302);
  assert.equal(redirect.headers.get('location'), 'https://elsewhere.example/');
  const garbled = await server.call('POST', '/auth/register', {});
  assert.deepEqual([garbled.status, garbled.json, garbled.text], [200, undefined, '<html>gateway</html>']);
  const started = Date.now();
  assert.equal((await server.call('POST', '/auth/forgot-password', { email: 'a@b' })).status, 408);
  assert.ok(Date.now() - started >= 300);
});

test('with a state file, a restart keeps the users, the sessions and the port', async (t) => {
  const kept = mkdtempSync(join(tmpdir(), 'account-standin-state-'));
  t.after(() => rmSync(kept, { recursive: true, force: true }));
  const knobs = { CORVANE_STANDIN_ACCOUNT_SERVER_STATE_FILE: join(kept, 'account.json') };
  const account = { email: 'new@example.test', password: 'pw-new', privacyAccepted: true, marketingOptIn: false, product: 'corvane' };

  const first = await startServer(t, knobs);
  const signedUp = await first.call('POST', '/auth/register', account);
  const signedIn = await first.call('POST', '/auth/login', { email: DEMO.email, password: DEMO.password, product: 'corvane' });
  await first.stop();

  const second = await startServer(t, knobs);
  assert.equal(second.port, first.port, 'the last port, free again, is taken again');
  assert.equal((await validate(second, signedIn.json.accessToken)).json.valid, true);
  const renewed = await second.call('POST', '/auth/refresh', { refreshToken: signedIn.json.refreshToken });
  assert.equal(renewed.status, 200);
  assert.equal((await second.call('POST', '/auth/login', { email: account.email, password: account.password })).status, 200);
  assert.equal((await second.call('POST', '/auth/refresh', { refreshToken: signedUp.json.refreshToken })).status, 200);
  await second.stop();

  // The spent refresh token stays spent; the renewed one works after a third start.
  const third = await startServer(t, knobs);
  assert.equal((await third.call('POST', '/auth/refresh', { refreshToken: signedIn.json.refreshToken })).status, 401);
  assert.equal((await third.call('POST', '/auth/refresh', { refreshToken: renewed.json.refreshToken })).status, 200);
});

test('a state file that cannot be read is set aside and the given accounts are served', async (t) => {
  const kept = mkdtempSync(join(tmpdir(), 'account-standin-state-'));
  t.after(() => rmSync(kept, { recursive: true, force: true }));
  const file = join(kept, 'account.json');
  writeFileSync(file, 'not json');
  const server = await startServer(t, { CORVANE_STANDIN_ACCOUNT_SERVER_STATE_FILE: file });
  assert.equal((await server.call('POST', '/auth/login', { email: DEMO.email, password: DEMO.password })).status, 200);
  const aside = readdirSync(kept).filter((name) => name.startsWith('account.json.unreadable-'));
  assert.equal(aside.length, 1);
  assert.equal(readFileSync(join(kept, aside[0]), 'utf8'), 'not json');
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).version, 1, 'a fresh state is saved');
});
