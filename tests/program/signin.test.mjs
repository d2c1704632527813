// Signing in to the workbench in the real window against the account-server stand-in: sign-up,
// sign-in, sign-out, an unreachable account server, a browser sign-in returning by a deep
// link handed over by a second launch and confirmed by the user (and the links that must
// change nothing), where the session is kept, and the frame around it (the local API's token
// and CORS, the start-up gate following the shell's "backend-status" events).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { childrenOf, withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';
import { demoUser, startAccountStandin } from './lib/account.mjs';
import { journalEntries } from './lib/journal.mjs';
import { recordOpenedAddresses } from './lib/default_handler.mjs';

const APP_ORIGIN = 'corvane-app://localhost';
const UNREACHABLE = "Can't reach the account server. Check your connection and try again.";
const refusedLink = (reason) => `A sign-in link was refused: ${reason}. Still waiting for the browser sign-in.`;
const confirmation = (email) => `Sign in to Corvane as ${email}?`;
const digest = (text) => `sha256:${createHash('sha256').update(text, 'utf8').digest('hex')}`;

// The account stand-in with its own journal and a script file the test rewrites to make it
// answer otherwise.
async function startAccountServer(s, credentials) {
  const journal = join(s.root, 'account-journal.jsonl');
  const script = join(s.root, 'account-script.json');
  writeFileSync(script, '{}');
  return {
    origin: await startAccountStandin(s, credentials, { journal, script }),
    script: (answers) => writeFileSync(script, JSON.stringify(answers)),
    requests: () => journalEntries(journal, { event: 'request' }),
    journalText: () => (existsSync(journal) ? readFileSync(journal, 'utf8') : ''),
  };
}

// The shared session as another client of the desktop's credential store reads it.
async function keyringSession(s) {
  try {
    const { stdout } = await s.tool('secret-tool', ['lookup', 'service', 'com.orvinta.lumvale', 'user', 'shared-session',
      'target', 'shared-session.com.orvinta.lumvale']);
    return JSON.parse(stdout);
  } catch {
    return null;  // exits 1 when there is no such item
  }
}

// A session the stand-in hands out through its browser sign-in page, as a corvane:// link.
async function providerLink(origin, provider) {
  const html = await fetch(`${origin}/auth/${provider}?product=corvane`).then((r) => r.text());
  const href = /id="return" href="([^"]+)"/.exec(html)[1].replaceAll('&amp;', '&');
  const url = new URL(href);
  return { href, accessToken: url.searchParams.get('token'), refreshToken: url.searchParams.get('refresh') };
}

async function pageFetch(driver, path) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      fetch(arguments[0]).then(async (r) => done({ status: r.status, body: await r.json() }), (e) => done({ error: String(e) }));`,
    args: [path],
  });
}

function emitFromPage(driver, event, payload) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      window.__CORVANE_IPC__.emit(arguments[0], arguments[1]).then(() => done(true), (e) => done(String(e)));`,
    args: [event, payload],
  });
}

async function waitForWorkbench(page, email) {
  await page.findByRole('heading', 'Studio', { timeout: 30000 });
  await page.findByRole('navigation', 'Main');
  await page.findByRole('button', 'Sign out');
  await page.waitForText(email);
}

async function waitForSignInPage(page) {
  await page.findByRole('button', 'Create account', { timeout: 30000 });
  await page.findByRole('button', 'Sign in');
}

// Neither the access nor the refresh token may sit in browser storage beside the one key
// that holds the access token.
async function assertBrowserStorage(page, accessToken, refreshToken) {
  const local = await page.storage();
  const session = await page.storage({ session: true });
  assert.equal(local.corvane_access_token, accessToken ?? undefined);
  assert.equal('corvane_refresh_token' in local, false);
  if (refreshToken) {
    for (const [key, value] of Object.entries({ ...local, ...session })) {
      assert.equal(value.includes(refreshToken), false, `the refresh token is in browser storage under ${key}`);
    }
  }
}


test('signing up, in and out, an unreachable account server and a deep link, in the real window', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const account = await startAccountServer(s, [demoUser]);
    const opened = recordOpenedAddresses(s);
    const uiJournal = join(s.root, 'journal.jsonl');
    const env = { CORVANE_DEV_AUTH_SERVER: account.origin, CORVANE_STANDIN_JOURNAL: uiJournal };
    const driver = await s.webdriver([], env);
    const page = new Page(driver);
    await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), {
      what: 'the page and its bridge',
    });
    // Once the shell is Ready, no start-up event of its own comes between the checks below.
    await waitFor(async () => {
      const status = await driver.invoke('backend_status');
      return status.ok && status.value.ready;
    }, { timeout: 60000, interval: 250, what: 'the Ready status' });

    await t.test('a first start shows the sign-in page in its create mode', async () => {
      await waitForSignInPage(page);
      const create = await page.findByRole('button', 'Create account');
      assert.equal(await driver.execute('return arguments[0].getAttribute("aria-pressed")', [create]), 'true');
      assert.equal(await keyringSession(s), null);
      await assertBrowserStorage(page, null);
    });

    let signedUp;
    await t.test('signing up lands in the workbench with the session in the keyring only', async () => {
      await page.type(await page.findByRole('textbox', 'Name (optional)'), '  Grace Hopper ');
      await page.type(await page.findByRole('textbox', 'Email'), 'grace@example.test');
      await page.type(await page.findByRole('textbox', 'Password'), 'cobol-1959');
      const submit = await page.findByRole('button', 'Create free account');
      assert.equal(await driver.execute('return arguments[0].disabled', [submit]), true, 'no submit before the privacy box');
      await page.click('checkbox', /^I agree to the privacy notice and account terms/);
      await page.click(submit);
      await waitForWorkbench(page, 'grace@example.test');

      signedUp = await keyringSession(s);
      assert.ok(signedUp && signedUp.accessToken && signedUp.refreshToken, 'the keyring holds the pair');
      await assertBrowserStorage(page, signedUp.accessToken, signedUp.refreshToken);
      const register = account.requests().find((r) => r.method === 'POST' && r.path === '/auth/register');
      assert.equal(register.origin, APP_ORIGIN);
      assert.equal(register.contentType, 'application/json');
      assert.deepEqual(register.body, {
        email: 'grace@example.test', password: digest('cobol-1959'), displayName: 'Grace Hopper',
        privacyAccepted: true, marketingOptIn: false, product: 'corvane',
      });
      assert.equal(register.reply.refreshToken, digest(signedUp.refreshToken));
    });

    await t.test('every /api request of the page carries the token and passes CORS', async () => {
      assert.deepEqual(await pageFetch(driver, '/api/gpu-queue/alerts'), { status: 200, body: { alerts: [] } });
      // The banners poll both paths; wait for the second round so there is more than one request of each.
      await waitFor(() => journalEntries(uiJournal, { service: 'ui-server', event: 'request' })
        .filter((r) => r.origin === APP_ORIGIN && !r.preflight && r.path === '/api/gpu-queue/diagnosis').length >= 2,
      { what: 'the diagnosis poll' });
      const fromPage = journalEntries(uiJournal, { service: 'ui-server', event: 'request' }).filter((r) => r.origin === APP_ORIGIN);
      const calls = fromPage.filter((r) => !r.preflight);
      assert.ok(calls.some((r) => r.method === 'GET' && r.path === '/api/gpu-queue/alerts'));
      for (const call of calls) {
        assert.match(call.path, /^\/api\//);
        assert.equal(call.token, 'ok', `${call.method} ${call.path}`);
        assert.equal(call.status, 200, `${call.method} ${call.path}`);
      }
      const preflights = fromPage.filter((r) => r.preflight);
      assert.ok(preflights.length > 0, 'the token header asks for a preflight');
      for (const preflight of preflights) assert.equal(preflight.status, 204, preflight.path);
    });

    await t.test('the start-up gate follows every "backend-status" event', async () => {
      assert.equal(await emitFromPage(driver, 'backend-status', { ready: false, phase: 'Restarting services' }), true);
      await page.waitForText('Starting services… Restarting services. This takes a few seconds the first time.');
      const gate = await page.findByRole('status', /^Starting services…/);
      assert.equal(await driver.execute('return arguments[0].getAttribute("aria-busy")', [gate]), 'true');
      assert.deepEqual(await page.queryAllByRole('heading', 'Studio'), []);
      await page.findByRole('navigation', 'Main');  // the sidebar stays usable
      assert.equal(await emitFromPage(driver, 'backend-status', { ready: true, phase: 'Ready' }), true);
      await page.findByRole('heading', 'Studio');
      assert.equal((await page.text()).includes('Starting services…'), false);
    });

    await t.test('signing out ends the session at the server and forgets it everywhere', async () => {
      await page.click('button', 'Sign out');
      await waitForSignInPage(page);
      await waitFor(async () => (await keyringSession(s)) === null, { what: 'the keyring to forget the session' });
      await assertBrowserStorage(page, null);
      const logout = account.requests().find((r) => r.method === 'POST' && r.path === '/auth/logout');
      assert.deepEqual(logout.body, { refreshToken: digest(signedUp.refreshToken) });
    });

    await t.test('signing in by e-mail: a wrong password is shown and stores nothing; the right one lands in the workbench', async () => {
      await page.click('button', 'Sign in');
      const email = await page.findByRole('textbox', 'Email');
      const password = await page.findByRole('textbox', 'Password');
      await page.type(email, demoUser.email, { clear: true });
      await page.type(password, 'difference-engine', { clear: true });
      await page.click('button', 'Sign in with email');
      await page.findByRole('alert', 'Invalid email or password');
      assert.equal(await keyringSession(s), null);
      await assertBrowserStorage(page, null);

      await page.type(password, demoUser.password, { clear: true });
      await page.click('button', 'Sign in with email');
      await waitForWorkbench(page, demoUser.email);
      const stored = await keyringSession(s);
      await assertBrowserStorage(page, stored.accessToken, stored.refreshToken);
      const login = account.requests().filter((r) => r.method === 'POST' && r.path === '/auth/login').at(-1);
      assert.deepEqual(login.body, { email: demoUser.email, password: digest(demoUser.password), product: 'corvane' });
    });

    await t.test('an unreachable account server holds the start on the splash until "Try again" succeeds', async () => {
      const before = await keyringSession(s);
      const validations = () => account.requests().filter((r) => r.method === 'GET' && r.path.startsWith('/auth/validate'));
      // A redirect counts as unreachable too: the page must not follow it.
      for (const answer of [{ status: 503 }, { status: 429 }, { status: 408 }, { status: 302, headers: { location: '/auth/validate?moved=1' } }]) {
        account.script({ 'GET /auth/validate': answer });
        const seen = validations().length;
        await page.seedStorage({}, { reload: true });
        await page.waitForText(UNREACHABLE, { timeout: 30000 });
        await page.findByRole('button', 'Try again');
        assert.deepEqual(await page.queryAllByRole('button', 'Sign out'), [], `status ${answer.status}`);
        const asked = validations().slice(seen);
        assert.ok(asked.length > 0, 'the start asked the server');
        for (const r of asked) assert.deepEqual([r.path, r.status], ['/auth/validate', answer.status]);
        assert.deepEqual(await keyringSession(s), before, 'an unreachable server keeps the session');
      }
      account.script({});
      await page.click('button', 'Try again');
      await waitForWorkbench(page, demoUser.email);
      assert.equal(validations().at(-1).status, 200);
    });

    // A valid pair made elsewhere: a page that can open a corvane: link could plant it.
    let planted;
    const bearers = () => account.requests().map((r) => r.authorization).filter(Boolean);
    const handOver = async (href) => {
      const second = s.launch([href], env);
      assert.deepEqual(await s.exitOf(second, 30000), { code: 0, signal: null }, 'the second launch hands over and ends');
    };
    const continueWithGitHub = async () => {
      const before = opened().length;
      await page.click('button', 'Continue with GitHub');
      await waitFor(() => opened().length > before, { what: 'the browser sign-in to open' });
      assert.equal(opened().at(-1), `${account.origin}/auth/github?product=corvane`);
    };
    let heard;
    const lateLinks = [];  // links after the wait ended: none of them may ever be asked about
    await t.test('a browser sign-in\'s callback is confirmed naming its account; refused links and links nobody asked for change nothing', async () => {
      // What the page heard, seen by a listener registered after its own, which the same
      // dispatch therefore reaches after the page's.
      await driver.command('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          window.__heardLinks = [];
          window.__CORVANE_IPC__.listen('deep-link://new-url', (e) => window.__heardLinks.push(...e.payload)).then(() => done(true));`,
        args: [],
      });
      heard = async (count) => waitFor(() => driver.execute('return window.__heardLinks.length').then((n) => n >= count),
        { what: `${count} links heard by the page` });

      // Signed in, nothing is pending: neither a well-formed pair nor a NUL token is taken.
      const before = await keyringSession(s);
      planted = await providerLink(account.origin, 'google');
      await handOver(planted.href);
      await handOver('corvane://auth/callback?token=%00&refresh=x');
      await heard(2);
      await waitForWorkbench(page, demoUser.email);
      assert.deepEqual(await keyringSession(s), before);

      await page.click('button', 'Sign out');
      await waitForSignInPage(page);
      // Pending, a token no header can carry is refused before anything is asked or stored,
      // and the sign-in still waits: the user is told why.
      await continueWithGitHub();
      await handOver('corvane://auth/callback?token=%00&refresh=x');
      await heard(3);
      await page.findByRole('alert', refusedLink('its token cannot be used (it holds a control character)'));
      // Still pending, a pair the account server refuses leaves the sign-in form as it was.
      await handOver('corvane://auth/callback?token=at-forged&refresh=rt-forged');
      await waitFor(() => account.requests().some((r) => r.authorization === `Bearer ${digest('at-forged')}` && r.status === 401),
        { what: 'the forged pair to be refused' });
      await heard(4);
      await page.findByRole('alert', refusedLink('the account server does not accept it'));
      await waitForSignInPage(page);
      assert.equal(await keyringSession(s), null);
      await assertBrowserStorage(page, null);

      // Still pending after those two, a server-valid pair from elsewhere is only offered,
      // naming its account; nothing is stored until "Continue", and "Cancel" stores nothing.
      await handOver(planted.href);
      await page.findByRole('heading', confirmation('google-user@example.test'));
      await page.findByRole('button', 'Continue');
      assert.deepEqual(await page.queryAllByRole('button', 'Continue with GitHub'), []);
      assert.equal(await keyringSession(s), null);
      await assertBrowserStorage(page, null, planted.refreshToken);
      await page.click('button', 'Cancel');
      await waitForSignInPage(page);
      assert.equal(await keyringSession(s), null);
      await assertBrowserStorage(page, null, planted.refreshToken);
      // "Cancel" ended the wait: the next link is not even asked about.
      const asked = bearers().length;
      const late = await providerLink(account.origin, 'github');
      lateLinks.push(late);
      await handOver(late.href);
      await heard(6);
      await waitForSignInPage(page);
      assert.equal(bearers().length, asked);

      // The callback of the sign-in the page started signs in, once confirmed.
      await continueWithGitHub();
      const github = await providerLink(account.origin, 'github');
      await handOver(github.href);
      await page.findByRole('heading', confirmation('github-user@example.test'));
      assert.equal(await keyringSession(s), null);
      await assertBrowserStorage(page, null, github.refreshToken);
      await page.click('button', 'Continue');
      await waitForWorkbench(page, 'github-user@example.test');
      assert.deepEqual(await keyringSession(s), { accessToken: github.accessToken, refreshToken: github.refreshToken });
      await assertBrowserStorage(page, github.accessToken, github.refreshToken);
      assert.ok(bearers().includes(`Bearer ${digest(github.accessToken)}`));
      // Links are taken in order: had the one after "Cancel" been asked about, it would show by now.
      assert.equal(bearers().includes(`Bearer ${digest(late.accessToken)}`), false, 'a link after "Cancel" was asked about');
      assert.equal(bearers().filter((b) => !b.startsWith('Bearer sha256:')).length, 0, 'a token no header carries was sent');

      // Tokens never reach a journal or the program's output in clear.
      const session = await keyringSession(s);
      for (const secret of [signedUp.accessToken, signedUp.refreshToken, session.accessToken, session.refreshToken]) {
        assert.equal(account.journalText().includes(secret), false);
        assert.equal(readFileSync(uiJournal, 'utf8').includes(secret), false);
        assert.equal(s.logText().includes(secret), false);
      }
    });

    await t.test('a sign-in by e-mail ends the browser sign-in\'s wait: a link after it replaces nothing', async () => {
      await page.click('button', 'Sign out');
      await waitForSignInPage(page);
      await continueWithGitHub();
      await page.click('button', 'Sign in');
      await page.type(await page.findByRole('textbox', 'Email'), demoUser.email, { clear: true });
      await page.type(await page.findByRole('textbox', 'Password'), demoUser.password, { clear: true });
      await page.click('button', 'Sign in with email');
      await waitForWorkbench(page, demoUser.email);
      const signedIn = await keyringSession(s);
      const asked = bearers().length;
      const late = await providerLink(account.origin, 'github');
      lateLinks.push(late);
      await handOver(late.href);
      await heard(8);
      await waitForWorkbench(page, demoUser.email);
      assert.deepEqual(await page.queryAllByRole('button', 'Continue'), []);
      assert.deepEqual(await keyringSession(s), signedIn);
      assert.equal(bearers().length, asked, 'the late link was asked about');
    });

    await t.test('a legacy browser refresh token moves to the keyring and renews a rejected access token', async () => {
      await page.click('button', 'Sign out');
      await waitForSignInPage(page);
      const legacy = await fetch(`${account.origin}/auth/login`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email: demoUser.email, password: demoUser.password, product: 'corvane' }),
      }).then((r) => r.json());
      await page.seedStorage({ corvane_access_token: 'at-no-longer-valid', corvane_refresh_token: legacy.refreshToken }, { reload: true });
      await waitForWorkbench(page, demoUser.email);
      const renewed = await keyringSession(s);
      assert.ok(renewed.accessToken && renewed.refreshToken);
      assert.notEqual(renewed.refreshToken, legacy.refreshToken, 'the spent refresh token was replaced');
      await assertBrowserStorage(page, renewed.accessToken, legacy.refreshToken);
      await assertBrowserStorage(page, renewed.accessToken, renewed.refreshToken);
      const refreshes = account.requests().filter((r) => r.method === 'POST' && r.path === '/auth/refresh');
      assert.deepEqual(refreshes.map((r) => [r.body.refreshToken, r.status]), [[digest(legacy.refreshToken), 200]]);
    });

    await t.test('a later start finds the session in the keyring and waits at the gate until the services are ready', async () => {
      // Ended as the desktop session would end it.
      const [browser] = childrenOf(driver.driverPid);
      process.kill(browser, 'SIGTERM');
      await waitFor(() => {
        try {
          const stat = readFileSync(`/proc/${browser}/stat`, 'utf8');
          return ['Z', 'X'].includes(stat[stat.lastIndexOf(')') + 2]);
        } catch {
          return true;
        }
      }, { timeout: 30000, what: 'the first program to end' });

      // The shell reports Ready only once the UI server takes its admission state; until the
      // script is lifted, it answers 503 and the shell keeps asking (for 15 s, then the start fails).
      const uiScript = join(s.root, 'ui-script.json');
      writeFileSync(uiScript, JSON.stringify({ 'POST /api/workflow-admission': { status: 503, json: { error: 'held' } } }));
      // Started by a link: no sign-in of this page waits for it, so it is not taken either.
      const startLink = await providerLink(account.origin, 'google');
      const later = await s.webdriver([startLink.href], { ...env, CORVANE_STANDIN_UI_SERVER_SCRIPT: uiScript });
      const laterPage = new Page(later);
      await laterPage.waitForText('Starting services… Waiting for services. This takes a few seconds the first time.', { timeout: 30000 });
      await laterPage.findByRole('button', 'Sign out');  // signed in from the keyring, around the closed gate
      await laterPage.waitForText(demoUser.email);
      assert.deepEqual(await laterPage.queryAllByRole('heading', 'Studio'), []);
      writeFileSync(uiScript, '{}');
      await laterPage.findByRole('heading', 'Studio', { timeout: 30000 });
      await laterPage.waitForText(demoUser.email);
      for (const link of [startLink, ...lateLinks]) {
        assert.equal(account.requests().some((r) => r.authorization === `Bearer ${digest(link.accessToken)}`), false,
          'a link nobody waited for was used');
      }
    });
  });
});
