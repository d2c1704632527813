// The account-server stand-in for program tests that need the workbench behind the sign-in
// gate: started on a free port of its own, and a sign-in through the page as a user does.
import { spawn } from 'node:child_process';
import { openSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './harness.mjs';
import { Page } from './page.mjs';

const accountServerScript = fileURLToPath(new URL('../../../standins/account-server/server.cjs', import.meta.url));

export const demoUser = { email: 'ada@example.test', password: 'analytical-engine', id: 'user-ada', emailVerified: true };

// Starts the stand-in with these users; resolves to its origin. It is a child of the session.
// A journal file records what it was asked; a script file, which the test may rewrite, makes it
// answer otherwise.
export async function startAccountStandin(s, users = [demoUser], { journal, script } = {}) {
  const child = spawn(process.execPath, [accountServerScript, '0'], {
    cwd: s.root,
    env: {
      PATH: process.env.PATH,
      CORVANE_PARENT_PID: String(process.pid),
      CORVANE_STANDIN_ACCOUNT_SERVER_CREDENTIALS: JSON.stringify(users),
      ...(journal ? { CORVANE_STANDIN_JOURNAL: journal } : {}),
      ...(script ? { CORVANE_STANDIN_ACCOUNT_SERVER_SCRIPT: script } : {}),
    },
    stdio: ['ignore', 'pipe', openSync(join(s.root, 'account-server.log'), 'a')],
  });
  s.children.push(child);
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^listening (\d+)\n/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`the account stand-in ended at start (${code})`)));
  });
  child.stdout.destroy();
  return `http://127.0.0.1:${port}`;
}

// Signs in by e-mail on the sign-in page and waits for the workbench's sidebar.
export async function signIn(page, user = demoUser) {
  await page.click('button', 'Sign in', { timeout: 60000 });
  await page.type(await page.findByRole('textbox', 'Email'), user.email, { clear: true });
  await page.type(await page.findByRole('textbox', 'Password'), user.password, { clear: true });
  await page.click('button', 'Sign in with email');
  await page.findByRole('navigation', 'Main', { timeout: 30000 });
  await page.findByRole('button', 'Sign out');
}

// The workbench as a signed-in user first sees it: the account stand-in with these users,
// the program under WebDriver with `env`, the page and its bridge, the Ready status, a
// sign-in as the first user, and the Studio. `env` may name the journal, fixtures, scripts;
// `accountJournal` is the account stand-in's journal.
export async function openWorkbench(s, { users = [demoUser], env = {}, accountJournal } = {}) {
  const accountOrigin = await startAccountStandin(s, users, { journal: accountJournal });
  const driver = await s.webdriver([], { CORVANE_DEV_AUTH_SERVER: accountOrigin, ...env });
  const page = new Page(driver);
  await waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__CORVANE_IPC__'), { what: 'the page and its bridge' });
  await waitFor(async () => {
    const status = await driver.invoke('backend_status');
    return status.ok && status.value.ready;
  }, { timeout: 60000, interval: 250, what: 'the Ready status' });
  await signIn(page, users[0]);
  await page.findByRole('heading', 'Studio', { timeout: 60000 });
  return { driver, page, accountOrigin };
}
