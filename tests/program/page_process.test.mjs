// The web view's own storage (local storage holds the access token) is the user's alone, and a
// page whose process dies comes back: reloaded, still signed in; dying twice within a minute,
// it asks the user to quit instead of leaving an empty window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { childrenOf, withSession, waitFor } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { corvanesOf } from './lib/instances.mjs';
import { journalEntries, standinRequests } from './lib/journal.mjs';

// What the Studio, the workbench's first screen, asks for when it is shown.
const STUDIO_LIST = /^\/api\/workflows(\?|$)/;

const modeOf = (path) => (statSync(path).mode & 0o777).toString(8);

function filesUnder(folder) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

// Whether a user other than the owner could read the file: it is readable by others and every
// folder above it lets others through.
function othersCanRead(path) {
  if (!(statSync(path).mode & 0o004)) return false;
  for (let folder = dirname(path); ; folder = dirname(folder)) {
    if (!(statSync(folder).mode & 0o001)) return false;
    if (folder === dirname(folder)) return true;
  }
}

const gone = (pid) => {
  try { return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] === 'Z'; } catch { return true; }
};

// The live web processes of the one Corvane program in the session.
function webProcessesOf(corvane) {
  return childrenOf(corvane).filter((pid) => {
    try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces') && !gone(pid); } catch { return false; }
  });
}

test('the web view storage is owner-only; a killed page comes back signed in, and twice in a minute asks to quit', { timeout: 240000 }, async () => {
  // The usual umask: without explicit modes the engine's folders would be 755 and its files 644.
  const previous = process.umask(0o022);
  try {
    await withSession(async (s) => {
      // What an earlier version left: the engine's folders and a stored file open to everyone.
      const data = join(s.env.XDG_DATA_HOME, 'corvane');
      const cache = join(s.env.XDG_CACHE_HOME, 'corvane');
      const earlier = join(data, 'localstorage');
      mkdirSync(earlier, { recursive: true, mode: 0o755 });
      mkdirSync(cache, { recursive: true, mode: 0o755 });
      writeFileSync(join(earlier, 'earlier.localstorage'), 'stored before', { mode: 0o644 });
      chmodSync(data, 0o755);

      const journal = join(s.root, 'journal.jsonl');
      const accountJournal = join(s.root, 'account-journal.jsonl');
      const { page } = await openWorkbench(s, { env: { CORVANE_STANDIN_JOURNAL: journal }, accountJournal });
      const token = (await page.storage()).corvane_access_token;
      assert.ok(token, 'the page stored its access token');

      for (const folder of [data, cache, earlier]) assert.equal(modeOf(folder), '700', folder);
      assert.equal(modeOf(join(earlier, 'earlier.localstorage')), '600');
      // The engine writes the token to disk in its own time; wherever it lands, no one else reads it.
      const holders = () => filesUnder(data).filter((file) => {
        const bytes = readFileSync(file);
        return bytes.includes(Buffer.from(token, 'utf16le')) || bytes.includes(Buffer.from(token));
      });
      const stored = await waitFor(() => holders().length && holders(), { timeout: 30000, what: 'the token on disk' });
      for (const file of [...filesUnder(data), ...filesUnder(cache)]) assert.equal(othersCanRead(file), false, file);
      assert.ok(stored.every((file) => file.startsWith(`${data}/`)));

      const [corvane] = corvanesOf(s);
      const shellLog = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs/shell.log');
      const logLines = () => (existsSync(shellLog) ? readFileSync(shellLog, 'utf8') : '');
      const webProcess = () => waitFor(() => {
        const found = webProcessesOf(corvane);
        return found.length === 1 && found[0];
      }, { what: 'the one web process of the one window' });
      const killPage = async () => {
        const web = await webProcess();
        process.kill(web, 'SIGKILL');
        await waitFor(() => gone(web), { what: `web process ${web} to end` });
        return { web, at: Date.now() };
      };
      const validations = () => journalEntries(accountJournal, { service: 'account-server', event: 'request' })
        .filter((entry) => !entry.preflight && entry.path === '/auth/validate');
      const [signedIn] = validations();
      assert.ok(signedIn && signedIn.authorization, 'the sign-in validated its session');

      // Killed once: the page is loaded again in a new process, finds its stored session valid
      // and shows the workbench again. (The driver drops its session with the page it drove.)
      const first = await killPage();
      assert.notEqual(await webProcess(), first.web);
      const revalidated = await waitFor(() => validations().find((entry) => entry.at > first.at), {
        timeout: 60000, what: 'the reloaded page checking its stored session',
      });
      assert.deepEqual([revalidated.authorization, revalidated.status], [signedIn.authorization, 200]);
      await waitFor(() => standinRequests(journal, 'ui-server', { path: STUDIO_LIST }).some((entry) => entry.at > first.at), {
        timeout: 60000, what: 'the workbench behind the sign-in shown again',
      });
      assert.match(logLines(), /window main: the page stopped \(its web process crashed or was killed\); loading it again/);

      // Killed again within the minute: the dialog, and its default button quits.
      await killPage();
      await waitFor(() => s.visibleWindows('The page stopped unexpectedly').then((w) => w.length === 1), { what: 'the dialog' });
      assert.match(logLines(), /again within a minute; asking to quit/);
      await s.answerDialog('The page stopped unexpectedly');
      await waitFor(() => gone(corvane), { timeout: 60000, what: 'the program to quit' });
      assert.match(logLines(), /ExitRequested code=Some\(1\)/);
    });
  } finally {
    process.umask(previous);
  }
});
