// The settings screen in the real window, against the shell's own commands and the stand-ins: a
// port saved and the engine restarted onto it, the theme followed by the shell's window, an
// update check whose install first warns about running model jobs, and a database switch that
// relaunches the program onto the chosen file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { dirname, join } from 'node:path';
import { freePort, program, slowProviderStop, waitFor, withSession } from './lib/harness.mjs';
import { corvanesOf } from './lib/instances.mjs';
import { journalEntries, standinRequests } from './lib/journal.mjs';
import { openWorkbench } from './lib/account.mjs';
import { updateServer } from './lib/update-server.mjs';

const tree = dirname(program);
const user = { email: 'mira@example.test', password: 'settings-shell-7', id: 'user-mira', emailVerified: true };
const property = (driver, element, name) => driver.execute('return arguments[0][arguments[1]]', [element, name]);

// Runs `code` on the installation's own Node.js with its better-sqlite3 as `Database`.
function withSqlite(code) {
  const module = JSON.stringify(join(tree, 'dist-bundle/node_modules/better-sqlite3'));
  execFileSync(join(tree, 'dist-bundle/runtime/node'), ['-e', `const Database = require(${module});\n${code}`]);
}

const listening = (port) => new Promise((resolve) => {
  const socket = connect({ host: '127.0.0.1', port }, () => {
    socket.destroy();
    resolve(true);
  });
  socket.on('error', () => resolve(false));
});

test('settings: a port and an engine restart, the window theme, an update check and a database switch', { timeout: 480000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const offer = await updateServer(s, { releaseNotes: 'Faster start\n<b>tray</b> fixed' });
    // The engine port comes from shell.db, as a user's saved choice does, so the page may change it.
    const firstPort = await freePort();
    const settingsFolder = join(s.env.XDG_CONFIG_HOME, 'corvane');
    mkdirSync(settingsFolder, { recursive: true });
    withSqlite(`const db = new Database(${JSON.stringify(join(settingsFolder, 'shell.db'))});
      db.exec("CREATE TABLE IF NOT EXISTS app_ports (role TEXT PRIMARY KEY, port INTEGER NOT NULL CHECK (port BETWEEN 1024 AND 65535), updated_at TEXT NOT NULL)");
      db.prepare("INSERT INTO app_ports VALUES ('pellwick-engine', ?, datetime('now'))").run(${firstPort});
      db.close();`);
    const { driver, page } = await openWorkbench(s, {
      users: [user],
      env: { CORVANE_STANDIN_JOURNAL: journal, CORVANE_UPDATER_SETTINGS_FILE: offer.settings, PELLWICK_ENGINE_PORT: '', ...slowProviderStop(s) },
    });
    await page.click('link', 'Settings', { timeout: 30000 });
    await page.findByRole('heading', 'Settings');

    await t.test('a saved port is noticed until "Restart engine now" moves the engine onto it', async () => {
      const field = await page.findByRole('spinbutton', 'Pellwick engine', { timeout: 30000 });
      await waitFor(async () => (await property(driver, field, 'value')) === String(firstPort), { what: 'the saved port in the field' });
      await waitFor(() => listening(firstPort), { timeout: 60000, what: 'the engine on the saved port' });
      const secondPort = await freePort();
      await page.type(field, String(secondPort), { clear: true });
      await page.click('button', 'Save ports');
      await page.waitForText(`Saved. Corvane is still using port ${firstPort}; restart it to apply the new port.`);
      assert.deepEqual((await driver.invoke('get_pellwick_port_settings')).value,
        { current: secondPort, saved: secondPort, default: 8767, envOverride: false, running: firstPort });
      await page.click('button', 'Restart engine now');
      await page.waitForText('Corvane engine restarted.', { timeout: 60000 });
      assert.equal((await driver.invoke('get_pellwick_port_settings')).value.running, secondPort);
      assert.equal(await listening(secondPort), true);
      assert.equal(await listening(firstPort), false);
      assert.equal((await page.queryAllByRole('button', 'Restart engine now')).length, 0);
    });

    await t.test("the theme buttons set the page's theme, and the shell's window follows", async () => {
      // WebKit answers the colour-scheme query from the window's GTK theme, which window|set_theme sets.
      const state = () => driver.execute(`return [document.documentElement.dataset.theme,
        matchMedia('(prefers-color-scheme: dark)').matches, localStorage.getItem('corvane:theme')]`);
      assert.deepEqual(await state(), ['dark', true, null]);
      await page.click('button', 'Light');
      await waitFor(async () => JSON.stringify(await state()) === JSON.stringify(['light', false, 'light']), { what: 'the light window' });
      assert.equal(await driver.execute('return arguments[0].getAttribute("aria-pressed")', [await page.findByRole('button', 'Light')]), 'true');
      await page.click('button', 'Dark');
      await waitFor(async () => JSON.stringify(await state()) === JSON.stringify(['dark', true, 'dark']), { what: 'the dark window' });
    });

    await t.test('an update check offers the new version, and installing it first warns about the running model jobs', async () => {
      await page.click('button', 'Check for updates');
      await page.waitForText('99.0.0 is available', { timeout: 60000 });
      const notes = await driver.execute("const notes = document.querySelector('.settings-shell__notes'); return [notes.textContent, notes.children.length];");
      assert.deepEqual(notes, ['Faster start\n<b>tray</b> fixed', 0]);
      await page.click('button', 'Update and restart');
      await page.waitForText('1 model job is running and 2 waiting. Updating restarts Corvane and will stop them.');
      assert.ok(standinRequests(journal, 'ui-server', { method: 'GET', path: /^\/api\/v1\/model-lifecycle\/queue\?limit=200$/ }).length > 0);
      await page.findByRole('button', 'Update anyway');
      await page.click('button', 'Cancel');
      await page.findByRole('button', 'Update and restart');
      const downloads = readFileSync(join(s.root, 'update-server/journal.jsonl'), 'utf8').split('\n').filter((line) => line.includes('/download/'));
      assert.deepEqual(downloads, [], 'nothing was downloaded');
    });

    await t.test('a database switch confirms, prepares the registry and relaunches the program onto the chosen file', async () => {
      const chosen = join(s.root, 'chosen.db');
      withSqlite(`const db = new Database(${JSON.stringify(chosen)});
        db.exec('CREATE TABLE schema_migrations (version INTEGER); INSERT INTO schema_migrations VALUES (78);');
        db.close();`);
      const [old] = corvanesOf(s);
      assert.ok(old);
      await page.click('button', 'Database (advanced)');
      await page.waitForText('In use now', { timeout: 30000 });
      await page.type(await page.findByRole('textbox', 'Database file path'), chosen);
      await page.click('button', 'Check file');
      await page.waitForText('Looks good: schema 78, 1 MiB, 0 saved records.');
      await page.click('button', 'Add to list');
      await page.click('button', 'Switch to this…', { timeout: 30000 });
      await page.findByRole('dialog', 'Corvane will save a backup, finish or pause running work, restart, and open this database. Continue?');
      await page.click('button', 'Switch and restart');
      // On a loaded machine the old window can close moments after the notice appears, so the
      // page may be gone before a look at its text: that is the relaunch under way, and the
      // checks below prove it.
      await page.waitForText('Restarting Corvane on the other database… the window will close and reopen.')
        .catch(async (error) => {
          if (!/^WebDriver /.test(error.message)) throw error;
          await waitFor(() => corvanesOf(s).some((pid) => pid !== old) || !corvanesOf(s).includes(old),
            { timeout: 30000, what: 'the relaunch that closed the window' }).catch(() => { throw error; });
        });

      const [prepared] = journalEntries(journal, { service: 'ui-server', event: 'database-switch' });
      assert.equal(prepared.to, chosen);
      assert.equal(prepared.registry, join(s.env.XDG_DATA_HOME, 'Lumvale/bootstrap.db'));
      const relaunched = await waitFor(() => corvanesOf(s).find((pid) => pid !== old), { timeout: 90000, what: 'the relaunched program' });
      try {
        await waitFor(() => !corvanesOf(s).includes(old), { timeout: 90000, what: 'the old instance to end' });
        // The relaunched program chose the registry's database and handed it to its services.
        const started = await waitFor(() => journalEntries(journal, { service: 'ui-server', event: 'start' })
          .find((entry) => entry.env.CORVANE_DB_PATH === chosen), { timeout: 120000, what: 'a UI server started on the chosen database' });
        assert.equal(started.env.CORVANE_DB_SOURCE, 'registry');
        assert.ok(existsSync(chosen));
      } finally {
        try { process.kill(relaunched, 'SIGTERM'); } catch {}
        await waitFor(() => !corvanesOf(s).includes(relaunched), { timeout: 40000, what: 'the relaunched program to end' }).catch(() => {});
      }
    });
  });
});
