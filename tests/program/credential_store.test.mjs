// A session whose Secret Service answers (the bus starts it on demand) but keeps its login
// keyring locked, as a fresh or a locked desktop has it: scripts/run's check finds that it
// cannot store, and a sign-in in the program shows why and what to do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';
import { demoUser, startAccountStandin } from './lib/account.mjs';

const checkScript = fileURLToPath(new URL('../../scripts/lib/secret-service.sh', import.meta.url));
const PERSIST_FAILED = 'Could not persist authentication credentials in the OS credential store';

async function secretServiceCheck(s) {
  try {
    const { stdout } = await s.tool('bash', ['-c', 'source "$0" && secret_service_check', checkScript], { timeout: 90000 });
    return { status: 0, said: stdout.trim() };
  } catch (error) {
    return { status: error.code, said: String(error.stdout).trim() };
  }
}

test('a locked keyring: the run check says it cannot store, and the sign-in shows the store\'s reason', { timeout: 240000 }, async () => {
  await withSession(async (s) => {
    const check = await secretServiceCheck(s);
    assert.equal(check.status, 1);
    assert.match(check.said, /^cannot store: .*locked/);

    const accountOrigin = await startAccountStandin(s, [demoUser]);
    const driver = await s.webdriver([], { CORVANE_DEV_AUTH_SERVER: accountOrigin });
    const page = new Page(driver);
    await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), { what: 'the page and its bridge' });
    await page.click('button', 'Sign in', { timeout: 60000 });
    await page.type(await page.findByRole('textbox', 'Email'), demoUser.email, { clear: true });
    await page.type(await page.findByRole('textbox', 'Password'), demoUser.password, { clear: true });
    await page.click('button', 'Sign in with email');
    const alert = await page.findByRole('alert', new RegExp(`^${PERSIST_FAILED}`), { timeout: 30000 });
    const lines = await driver.execute('return [...arguments[0].children].map((line) => line.textContent)', [alert]);
    assert.equal(lines.length, 2, JSON.stringify(lines));
    assert.equal(lines[0], PERSIST_FAILED);
    assert.match(lines[1], /^could not store the shared session in the credential store: .*locked.*\. Unlock your desktop's keyring/);
    // Nothing reached browser storage.
    assert.equal(await driver.execute('return localStorage.getItem("corvane_access_token")'), null);
  }, { keyring: 'locked' });
});

test('an unlocked keyring: the run check stores, reads back and removes its item', async () => {
  await withSession(async (s) => {
    const items = async () => (await s.tool('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path',
      '/org/freedesktop/secrets/collection/login', '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.freedesktop.Secret.Collection', 'Items'])).stdout;
    const before = await items();
    assert.deepEqual(await secretServiceCheck(s), { status: 0, said: 'usable' });
    assert.equal(await items(), before, 'the check leaves no item behind');
  });
});
