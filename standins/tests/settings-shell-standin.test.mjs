// The stand-in's settings routes: apply and disconnect change what the integrations read
// answers, and the database panel works on real SQLite files: a preview says why a file is
// refused, an export never replaces a file, and a prepared switch writes the registry the shell
// reads at its next start, so the next start of the stand-in lists what the switch left behind.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const { scratch, start } = uiServerStandins('corvane-settings-shell-standin-');
const repo = fileURLToPath(new URL('../../', import.meta.url));

// better-sqlite3 as the installation tree's build of it: the test build lays it out beside the
// build folder (standins/tests/run installs it there).
const sqliteModule = [process.env.CORVANE_BUNDLE_DEPS_DIR, join(repo, 'build-automation/bundle-deps'), join(repo, 'build/bundle-deps')]
  .filter((folder) => folder !== undefined && folder !== '')
  .map((folder) => join(/** @type {string} */ (folder), 'node_modules/better-sqlite3'))
  .find((folder) => existsSync(join(folder, 'build/Release/better_sqlite3.node')));
const Database = sqliteModule === undefined ? null : createRequire(import.meta.url)(sqliteModule);
const needsSqlite = Database === null ? 'better-sqlite3 is not built here (scripts/test builds it)' : false;

/**
 * A Corvane database at schema `version`, with `records` durable records.
 *
 * @param {string} file
 * @param {number} version
 */
function corvaneDatabase(file, version, records = 0) {
  const db = new Database(file);
  db.exec('CREATE TABLE schema_migrations (version INTEGER); CREATE TABLE durable_records (id INTEGER PRIMARY KEY);');
  db.prepare('INSERT INTO schema_migrations VALUES (?)').run(version);
  for (let i = 0; i < records; i += 1) db.prepare('INSERT INTO durable_records DEFAULT VALUES').run();
  db.close();
  return file;
}

/**
 * The registry as the shell reads it at start: the active and the last known good path.
 *
 * @param {string} file
 */
function registryChoice(file) {
  const db = new Database(file, { readonly: true });
  const read = (/** @type {string} */ column) =>
    db.prepare(`SELECT d.path FROM active_database a JOIN databases d ON d.id = a.${column} WHERE a.singleton = 1`).get()?.path;
  const choice = { active: read('database_id'), lastKnownGood: read('last_known_good_id') };
  db.close();
  return choice;
}

const cell = (/** @type {any} */ status, /** @type {string} */ app, /** @type {string} */ client, side = 'win') =>
  status
    .filter((/** @type {any} */ entry) => entry.app === app && entry.client === client && (entry.side ?? 'win') === side)
    .map((/** @type {any} */ entry) => entry.state);

test('integrations: apply and disconnect change the cells the next read answers; bad requests and scripted failures are refused', async () => {
  const fixtures = join(scratch, 'failing');
  mkdirSync(fixtures, { recursive: true });
  const fixture = JSON.parse(readFileSync(join(repo, 'standins/fixtures/ui-server/settings-shell.json'), 'utf8'));
  const call = uiServerClient(await start());
  const before = (await call('GET', '/api/integrations')).json;
  assert.deepEqual(before.sides, { wsl: ['Ubuntu-24.04'] });
  assert.equal(typeof before.cli.runner, 'string');

  const applied = await call('POST', '/api/integrations/apply', { clients: ['claude', 'codex'], wsl: true });
  assert.equal(applied.status, 200);
  const changed = applied.json.results
    .filter((/** @type {any} */ r) => r.result === 'changed')
    .map((/** @type {any} */ r) => `${r.app}/${r.client}/${r.side}`);
  // Seldane was connected to Claude Code already; Codex is not installed in WSL.
  assert.deepEqual(changed.sort(), [
    'brevanth/claude/win',
    'brevanth/claude/wsl',
    'brevanth/codex/win',
    'corvane/claude/win',
    'corvane/claude/wsl',
    'corvane/codex/win',
    'seldane/claude/wsl',
    'seldane/codex/win',
  ]);
  assert.deepEqual(
    applied.json.results.filter((/** @type {any} */ r) => r.result === 'skipped').map((/** @type {any} */ r) => [r.app, r.side, r.detail]),
    [
      ['seldane', 'wsl', 'Codex is not installed'],
      ['corvane', 'wsl', 'Codex is not installed'],
      ['brevanth', 'wsl', 'Codex is not installed'],
    ],
  );
  assert.equal(applied.json.backups.length, 3);
  let status = (await call('GET', '/api/integrations')).json.status;
  assert.deepEqual(
    [cell(status, 'corvane', 'claude'), cell(status, 'brevanth', 'codex'), cell(status, 'corvane', 'codex', 'wsl')],
    [['configured'], ['configured'], ['not installed']],
  );

  const gone = await call('POST', '/api/integrations/disconnect', { clients: ['claude'], wsl: false });
  assert.deepEqual(
    gone.json.results.map((/** @type {any} */ r) => `${r.app}/${r.result}`),
    ['seldane/changed', 'corvane/changed', 'brevanth/changed'],
  );
  status = (await call('GET', '/api/integrations')).json.status;
  assert.deepEqual([cell(status, 'seldane', 'claude'), cell(status, 'seldane', 'claude', 'wsl')], [['missing'], ['configured']]);
  assert.deepEqual((await call('POST', '/api/integrations/disconnect', { clients: ['claude'] })).json.results, []);

  for (const body of [{ clients: [] }, { clients: ['vim'] }, { clients: ['codex'], wsl: 'yes' }, []]) {
    assert.equal((await call('POST', '/api/integrations/apply', body)).status, 400, JSON.stringify(body));
  }

  fixture.integrations.sides = { wsl: [] };
  fixture.failures = { 'POST /api/integrations/disconnect': { status: 503, json: { error: 'the client settings are locked' } } };
  writeFileSync(join(fixtures, 'settings-shell.json'), JSON.stringify(fixture));
  const failing = uiServerClient(await start({ CORVANE_STANDIN_UI_SERVER_FIXTURES: fixtures }));
  assert.equal(
    (await failing('POST', '/api/integrations/apply', { clients: ['claude'], wsl: true })).json.wslError,
    'no WSL distribution is installed',
  );
  assert.deepEqual(await failing('POST', '/api/integrations/disconnect', { clients: ['claude'] }), {
    status: 503,
    json: { error: 'the client settings are locked' },
  });
});

test('database: previews, the list, exports and a prepared switch that the next start follows', { skip: needsSqlite }, async () => {
  const folder = join(scratch, 'databases');
  const exports = join(scratch, 'exports');
  mkdirSync(folder, { recursive: true });
  mkdirSync(exports, { recursive: true });
  const active = corvaneDatabase(join(folder, 'corvane.db'), 78, 2);
  const older = corvaneDatabase(join(folder, 'older.db'), 77, 3);
  // The same name in another letter case is another file on this system.
  const upper = corvaneDatabase(join(folder, 'Older.db'), 78);
  const newer = corvaneDatabase(join(folder, 'newer.db'), 79);
  writeFileSync(join(folder, 'notes.db'), 'not a database');
  const registry = join(scratch, 'family', 'bootstrap.db');
  const env = {
    CORVANE_DB_PATH: active,
    CORVANE_DB_SOURCE: 'default',
    CORVANE_BOOTSTRAP_DB: registry,
    CORVANE_STANDIN_UI_SERVER_SQLITE_MODULE: /** @type {string} */ (sqliteModule),
  };
  const call = uiServerClient(await start(env));

  const info = (await call('GET', '/api/database/info')).json;
  assert.deepEqual(info.active.path, active);
  assert.deepEqual(
    [info.active.schemaVersion, info.active.counts.durable_records, info.active.machines.length, info.switch.allowed],
    [78, 2, 1, true],
  );
  const activeId = info.databases.find((/** @type {any} */ d) => d.path === active).id;

  const preview = async (/** @type {string} */ path) => (await call('POST', '/api/database/import/preview', { path })).json;
  assert.deepEqual(await preview(join(folder, 'missing.db')), { blocked: `There is no file at ${join(folder, 'missing.db')}.` });
  assert.deepEqual(await preview('older.db'), { blocked: 'Enter the full path of the database file.' });
  assert.deepEqual(await preview(newer), {
    blocked: `${newer} was written by a newer Corvane (schema 79; this version understands up to 78).`,
  });
  assert.deepEqual(await preview(join(folder, 'notes.db')), { blocked: `${join(folder, 'notes.db')} is not a Corvane database.` });
  assert.deepEqual(await preview(active), { blocked: 'This database is already in the list.' });
  const good = await preview(older);
  assert.deepEqual([good.file.schemaVersion, good.file.counts.durable_records, good.warnings.length], [77, 3, 1]);

  assert.equal((await call('POST', '/api/database/register', { path: older })).status, 200);
  assert.equal((await call('POST', '/api/database/register', { path: older })).status, 409);
  assert.equal((await call('POST', '/api/database/register', { path: upper })).status, 200);
  assert.equal((await call('POST', '/api/database/register', { path: newer })).status, 400);
  const listed = (await call('GET', '/api/database/info')).json.databases;
  assert.deepEqual(
    listed.map((/** @type {any} */ d) => d.path),
    [active, older, upper],
  );
  const [, olderId, upperId] = listed.map((/** @type {any} */ d) => d.id);

  const first = await call('POST', '/api/database/export', { directory: exports });
  const second = await call('POST', '/api/database/export', { directory: exports });
  assert.notEqual(first.json.path, second.json.path, 'an export never replaces a file');
  assert.equal(first.json.sha256, createHash('sha256').update(readFileSync(active)).digest('hex'));
  assert.equal(first.json.sizeBytes, readFileSync(first.json.path).length);
  assert.equal((await call('POST', '/api/database/export', { directory: join(scratch, 'nowhere') })).status, 400);

  assert.equal((await call('DELETE', `/api/database/entries/${encodeURIComponent(activeId)}`)).status, 409);
  assert.equal((await call('DELETE', '/api/database/entries/db-404')).status, 404);
  assert.equal((await call('DELETE', `/api/database/entries/${encodeURIComponent(upperId)}`)).status, 200);
  assert.equal((await call('POST', '/api/database/prepare-switch', { id: activeId })).status, 409);
  assert.equal((await call('POST', '/api/database/prepare-switch', { id: 'db-404' })).status, 404);
  assert.equal(existsSync(registry), false, 'nothing is written before a switch');
  assert.deepEqual((await call('POST', '/api/database/prepare-switch', { id: olderId })).json, { ok: true, id: olderId, path: older });
  assert.deepEqual(registryChoice(registry), { active: older, lastKnownGood: active });

  // The shell's next start hands the services the registry's choice.
  const next = uiServerClient(await start({ ...env, CORVANE_DB_PATH: older, CORVANE_DB_SOURCE: 'registry' }));
  const after = (await next('GET', '/api/database/info')).json;
  assert.deepEqual(
    [after.active.path, after.active.schemaVersion, after.databases.map((/** @type {any} */ d) => d.path).sort()],
    [older, 77, [active, older].sort()],
  );

  // With CORVANE_DB_PATH deciding, a switch could not take effect.
  const fixed = uiServerClient(await start({ ...env, CORVANE_DB_SOURCE: 'env' }));
  assert.equal((await fixed('GET', '/api/database/info')).json.switch.allowed, false);
  assert.equal((await fixed('POST', '/api/database/prepare-switch', { id: olderId })).status, 409);
});

test('database: without SQLite the stand-in says so instead of pretending', async () => {
  const call = uiServerClient(
    await start({
      CORVANE_DB_PATH: join(scratch, 'absent.db'),
      CORVANE_BOOTSTRAP_DB: join(scratch, 'none', 'bootstrap.db'),
      CORVANE_STANDIN_UI_SERVER_SQLITE_MODULE: join(scratch, 'no-such-module'),
    }),
  );
  const info = (await call('GET', '/api/database/info')).json;
  assert.deepEqual([info.switch.allowed, info.active.sizeBytes], [false, 0]);
  assert.equal((await call('POST', '/api/database/import/preview', { path: '/tmp/x.db' })).status, 503);
});
