'use strict';
// The settings screen's shell-facing areas: the coding-client integrations (a state per app,
// client and side that apply and disconnect change), and the database panel over the family's
// database registry, bootstrap.db. The registry is what the shell reads at its next start, so a
// prepared switch followed by the shell's relaunch really opens the chosen file.
//   GET    /api/integrations                  {status, health, sides: {wsl}, cli}
//   POST   /api/integrations/apply|disconnect {clients, wsl}: {results, backups, wslError?}
//   GET    /api/database/info                 {active, switch, databases}
//   POST   /api/database/import/preview {path}: {blocked} or {file, warnings}
//   POST   /api/database/register {path}; DELETE /api/database/entries/{id}
//   POST   /api/database/export {directory}: {path, sizeBytes, sha256}; never replaces a file
//   POST   /api/database/prepare-switch {id}: makes {id} the registry's active database and the
//          one in use its last known good
// The registry: CORVANE_BOOTSTRAP_DB, else bootstrap.db in the family folder ($XDG_DATA_HOME/Lumvale,
// else ~/.local/share/Lumvale), else in CORVANE_DATA_ROOT: the shell's rule for a data folder it
// chose itself. It is written with better-sqlite3 (in the installation tree; elsewhere the module
// named by CORVANE_STANDIN_UI_SERVER_SQLITE_MODULE); without it the calls that need SQLite answer
// 503 and switching is not allowed.
// Fixture (settings-shell.json): `integrations` {status, health, sides, cli, wslError}; `databases`
// [{id, label, path}] listed besides the registry's; `machines`; `switch` {allowed, reason} in
// place of the computed one; `failures` mapping "METHOD /path" to an answer given instead.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { clone, decodedSegment, fail, isRecord, list } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const trimmedEnv = (name) => {
  const value = process.env[name];
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
};

const NEWEST_SCHEMA = 78;
const APPS = ['seldane', 'corvane', 'brevanth'];
const CLIENTS = { claude: 'Claude Code', codex: 'Codex' };

function loadSqlite(standin) {
  for (const name of [standin.knob('SQLITE_MODULE'), 'better-sqlite3']) {
    if (!name) continue;
    try {
      return require(name);
    } catch {
      // the next candidate
    }
  }
  return null;
}

function registryPath() {
  const explicit = trimmedEnv('CORVANE_BOOTSTRAP_DB');
  if (explicit) return explicit;
  const xdg = process.env.XDG_DATA_HOME;
  const home = process.env.HOME;
  const local = xdg && path.isAbsolute(xdg) ? xdg : home ? path.join(home, '.local', 'share') : null;
  if (local) return path.join(local, 'Lumvale', 'bootstrap.db');
  const data = process.env.CORVANE_DATA_ROOT;
  return data ? path.join(data, 'bootstrap.db') : null;
}

function fileSize(file) {
  try {
    const stat = fs.statSync(file);
    return stat.isFile() ? stat.size : 0;
  } catch {
    return 0;
  }
}

function sha256File(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// --- integrations ------------------------------------------------------------------

// The same reading of a cell as the page's: connected, outdated, not installed or missing.
function cellState(status, app, client, side) {
  const entries = status.filter((entry) => entry.app === app && entry.client === client && (entry.side ?? 'win') === side);
  const prodIn = (entry, states) => entry.profile === 'prod' && states.includes(entry.state);
  if (entries.some((entry) => entry.profile === 'connected' || prodIn(entry, ['configured', 'mixed']))) return 'connected';
  if (entries.some((entry) => prodIn(entry, ['outdated']))) return 'outdated';
  if (entries.length > 0 && entries.every((entry) => entry.profile === 'not installed' || entry.state === 'not installed'))
    return 'not installed';
  return 'missing';
}

function integrationRoutes(fixture) {
  const given = isRecord(fixture.integrations) ? clone(fixture.integrations) : {};
  let status = list(given.status).filter(isRecord);
  const health = isRecord(given.health) ? given.health : {};
  const distributions = list(isRecord(given.sides) ? given.sides.wsl : []).filter((name) => typeof name === 'string');
  const resource = process.env.CORVANE_RESOURCE_DIR ?? path.join(__dirname, '..', '..');
  const cli =
    given.cli === null
      ? undefined
      : isRecord(given.cli)
        ? given.cli
        : { platform: process.platform, runner: process.execPath, script: path.join(resource, 'dist-bundle', 'lumvale-integrations.mjs') };
  let backupCount = 0;

  function setCell(app, client, side, state) {
    status = status.filter((entry) => !(entry.app === app && entry.client === client && (entry.side ?? 'win') === side));
    status.push({ app, client, side, profile: 'prod', state });
  }

  function change(action, body) {
    if (!isRecord(body) || !Array.isArray(body.clients) || body.clients.length === 0 || !body.clients.every((id) => id in CLIENTS)) {
      return fail(400, 'clients must list claude or codex');
    }
    if (body.wsl !== undefined && typeof body.wsl !== 'boolean') return fail(400, 'wsl must be true or false');
    const sides = ['win'];
    let wslError;
    if (body.wsl === true) {
      if (typeof given.wslError === 'string') wslError = given.wslError;
      else if (distributions.length === 0) wslError = 'no WSL distribution is installed';
      else sides.push('wsl');
    }
    const results = [];
    const edited = new Set();
    for (const client of new Set(body.clients)) {
      for (const side of sides) {
        for (const app of APPS) {
          const state = cellState(status, app, client, side);
          if (state === 'not installed') {
            if (action === 'apply') results.push({ app, client, side, result: 'skipped', detail: `${CLIENTS[client]} is not installed` });
            continue;
          }
          const connect = action === 'apply';
          if (connect ? state === 'connected' : state === 'missing') continue;
          setCell(app, client, side, connect ? 'configured' : 'missing');
          results.push({ app, client, side, result: 'changed', detail: connect ? 'configured' : 'removed' });
          edited.add(`${client}:${side}`);
        }
      }
    }
    const backups = [...edited].map((key) => `${process.env.HOME ?? ''}/.lumvale-backups/${key.replace(':', '-')}-${++backupCount}`);
    return { json: { results, backups, ...(wslError ? { wslError } : {}) } };
  }

  return [
    {
      method: 'GET',
      path: '/api/integrations',
      answer: () => ({ json: { status: clone(status), health: clone(health), sides: { wsl: distributions }, ...(cli ? { cli } : {}) } }),
    },
    { method: 'POST', path: '/api/integrations/apply', answer: ({ body }) => change('apply', body) },
    { method: 'POST', path: '/api/integrations/disconnect', answer: ({ body }) => change('disconnect', body) },
  ];
}

// --- the database panel ------------------------------------------------------------

function databaseRoutes(standin, fixture) {
  const sqlite = loadSqlite(standin);
  const registry = registryPath();
  const activePath = trimmedEnv('CORVANE_DB_PATH') ?? path.join(process.env.CORVANE_DATA_ROOT ?? process.cwd(), 'db', 'corvane.db');
  // id (text) -> {id, label, path, rowId: the registry's own id value, or undefined when not stored there}
  const entries = new Map();
  let nextId = 1;
  const freshId = () => {
    while (entries.has(`db-${nextId}`)) nextId += 1;
    return `db-${nextId}`;
  };
  const labelFor = (file) => path.basename(file);
  const byPath = (file) => [...entries.values()].find((entry) => entry.path === file);

  function readRegistry() {
    if (!sqlite || !registry || !fs.existsSync(registry)) return;
    let db;
    try {
      db = new sqlite(registry, { readonly: true, fileMustExist: true });
      for (const row of db.prepare('SELECT * FROM databases').all()) {
        if (typeof row.path !== 'string' || byPath(row.path)) continue;
        const id = String(row.id);
        entries.set(id, {
          id,
          label: typeof row.label === 'string' && row.label !== '' ? row.label : labelFor(row.path),
          path: row.path,
          rowId: row.id,
        });
      }
    } catch (error) {
      process.stderr.write(`ui-server stand-in: could not read the database registry ${registry}: ${error.message}\n`);
    } finally {
      db?.close();
    }
  }

  readRegistry();
  for (const entry of list(fixture.databases).filter(isRecord)) {
    if (typeof entry.path !== 'string' || byPath(entry.path)) continue;
    const id = typeof entry.id === 'string' && !entries.has(entry.id) ? entry.id : freshId();
    entries.set(id, { id, label: typeof entry.label === 'string' ? entry.label : labelFor(entry.path), path: entry.path });
  }
  if (!byPath(activePath)) {
    const id = freshId();
    entries.set(id, { id, label: labelFor(activePath), path: activePath });
  }

  function switchState() {
    if (isRecord(fixture.switch)) return { allowed: fixture.switch.allowed === true, reason: String(fixture.switch.reason ?? '') };
    if (process.env.CORVANE_DB_SOURCE === 'env') {
      return {
        allowed: false,
        reason: 'CORVANE_DB_PATH chooses the database for this start of Corvane; switching takes effect only without it.',
      };
    }
    if (!sqlite || !registry) return { allowed: false, reason: 'The database registry cannot be written on this computer.' };
    return { allowed: true, reason: '' };
  }

  // {schemaVersion, durableRecords} of a Corvane database, or {blocked} saying why it is none.
  function inspect(file) {
    try {
      if (!fs.statSync(file).isFile()) return { blocked: `${file} is not a file.` };
    } catch {
      return { blocked: `There is no file at ${file}.` };
    }
    let db;
    try {
      db = new sqlite(file, { readonly: true, fileMustExist: true });
      const version = db.prepare('SELECT COALESCE(MAX(version), 0) AS version FROM schema_migrations').get().version;
      if (!Number.isInteger(version)) return { blocked: `${file} is not a Corvane database.` };
      if (version > NEWEST_SCHEMA) {
        return { blocked: `${file} was written by a newer Corvane (schema ${version}; this version understands up to ${NEWEST_SCHEMA}).` };
      }
      const hasRecords = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'durable_records'").get();
      const durableRecords = hasRecords ? db.prepare('SELECT COUNT(*) AS n FROM durable_records').get().n : 0;
      return { schemaVersion: version, durableRecords };
    } catch {
      return { blocked: `${file} is not a Corvane database.` };
    } finally {
      db?.close();
    }
  }

  const needsSqlite = () => (sqlite ? null : fail(503, 'SQLite (better-sqlite3) is not available to this stand-in'));

  // Why `file` cannot be added, or null.
  function refusal(file) {
    if (typeof file !== 'string' || file.trim() === '') return 'Enter the path of a database file.';
    if (!path.isAbsolute(file)) return 'Enter the full path of the database file.';
    if (byPath(file)) return 'This database is already in the list.';
    const found = inspect(file);
    return found.blocked ?? null;
  }

  // Writes the registry: every listed database the registry needs, and the active row.
  function writeRegistry(target, previous) {
    const db = new sqlite(registry);
    try {
      db.exec(`CREATE TABLE IF NOT EXISTS databases (id TEXT PRIMARY KEY, path TEXT NOT NULL, label TEXT);
        CREATE TABLE IF NOT EXISTS active_database (singleton INTEGER PRIMARY KEY, database_id, last_known_good_id);`);
      const hasLabel = db
        .prepare('PRAGMA table_info(databases)')
        .all()
        .some((column) => column.name === 'label');
      const store = (entry) => {
        if (entry.rowId !== undefined) return;
        if (hasLabel) db.prepare('INSERT INTO databases (id, path, label) VALUES (?, ?, ?)').run(entry.id, entry.path, entry.label);
        else db.prepare('INSERT INTO databases (id, path) VALUES (?, ?)').run(entry.id, entry.path);
        entry.rowId = entry.id;
      };
      db.transaction(() => {
        store(target);
        store(previous);
        db.prepare('DELETE FROM active_database WHERE singleton = 1').run();
        db.prepare('INSERT INTO active_database (singleton, database_id, last_known_good_id) VALUES (1, ?, ?)').run(
          target.rowId,
          previous.rowId,
        );
      })();
    } finally {
      db.close();
    }
  }

  function exportName(directory) {
    const stamp = new Date().toISOString().replace(/[-:]/g, '').replace(/\..*$/, '').replace('T', '-');
    for (let n = 1; ; n += 1) {
      const candidate = path.join(directory, n === 1 ? `corvane-${stamp}.db` : `corvane-${stamp}-${n}.db`);
      if (!fs.existsSync(candidate)) return candidate;
    }
  }

  return [
    {
      method: 'GET',
      path: '/api/database/info',
      answer: () => {
        const found = sqlite && fs.existsSync(activePath) ? inspect(activePath) : {};
        return {
          json: {
            active: {
              path: activePath,
              sizeBytes: fileSize(activePath),
              schemaVersion: found.schemaVersion ?? NEWEST_SCHEMA,
              counts: { durable_records: found.durableRecords ?? 0 },
              machines: list(fixture.machines),
            },
            switch: switchState(),
            databases: [...entries.values()].map(({ id, label, path: file }) => ({ id, label, path: file })),
          },
        };
      },
    },
    {
      method: 'POST',
      path: '/api/database/import/preview',
      answer: ({ body }) => {
        const missing = needsSqlite();
        if (missing) return missing;
        const file = isRecord(body) ? body.path : undefined;
        const blocked = refusal(file);
        if (blocked) return { json: { blocked } };
        const found = inspect(file);
        const warnings =
          found.schemaVersion < NEWEST_SCHEMA
            ? [`This database uses schema ${found.schemaVersion}; Corvane upgrades it to ${NEWEST_SCHEMA} when it opens it.`]
            : [];
        return {
          json: {
            file: { schemaVersion: found.schemaVersion, sizeBytes: fileSize(file), counts: { durable_records: found.durableRecords } },
            warnings,
          },
        };
      },
    },
    {
      method: 'POST',
      path: '/api/database/register',
      answer: ({ body }) => {
        const missing = needsSqlite();
        if (missing) return missing;
        const file = isRecord(body) ? body.path : undefined;
        const blocked = refusal(file);
        if (blocked) return fail(byPath(file) ? 409 : 400, blocked);
        const entry = { id: freshId(), label: labelFor(file), path: file };
        entries.set(entry.id, entry);
        return { json: { database: { id: entry.id, label: entry.label, path: entry.path } } };
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/database\/entries\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        if (id === null) return fail(400, 'the id is not a valid percent-encoded segment');
        const entry = entries.get(id);
        if (!entry) return fail(404, `no database ${id} in the list`);
        if (entry.path === activePath) return fail(409, 'The database in use cannot be removed from the list.');
        if (entry.rowId !== undefined && sqlite && registry) {
          const db = new sqlite(registry);
          try {
            const active = db.prepare('SELECT database_id FROM active_database WHERE singleton = 1').get();
            if (active && String(active.database_id) === id)
              return fail(409, 'Corvane switches to this database at its next start; it cannot be removed now.');
            db.prepare('DELETE FROM databases WHERE id = ?').run(entry.rowId);
          } finally {
            db.close();
          }
        }
        entries.delete(id);
        return { json: { ok: true, id } };
      },
    },
    {
      method: 'POST',
      path: '/api/database/export',
      answer: ({ body }) => {
        const directory = isRecord(body) && typeof body.directory === 'string' ? body.directory.trim() : '';
        if (directory === '' || !path.isAbsolute(directory)) return fail(400, 'Enter the full path of a folder to export to.');
        if (!fs.existsSync(directory) || !fs.statSync(directory).isDirectory()) return fail(400, `There is no folder at ${directory}.`);
        if (!fs.existsSync(activePath)) return fail(409, `The database in use (${activePath}) has not been created yet.`);
        const target = exportName(directory);
        try {
          fs.copyFileSync(activePath, target, fs.constants.COPYFILE_EXCL);
        } catch (error) {
          return fail(500, `Could not write ${target}: ${error.message}`);
        }
        return { json: { path: target, sizeBytes: fileSize(target), sha256: sha256File(target) } };
      },
    },
    {
      method: 'POST',
      path: '/api/database/prepare-switch',
      answer: ({ body }) => {
        const id = isRecord(body) && typeof body.id === 'string' ? body.id : null;
        const entry = id === null ? undefined : entries.get(id);
        if (!entry) return fail(404, `no database ${id} in the list`);
        if (entry.path === activePath) return fail(409, 'That database is already in use.');
        const state = switchState();
        if (!state.allowed) return fail(409, state.reason);
        const found = inspect(entry.path);
        if (found.blocked) return fail(409, found.blocked);
        try {
          fs.mkdirSync(path.dirname(registry), { recursive: true, mode: 0o700 });
          writeRegistry(entry, byPath(activePath));
        } catch (error) {
          return fail(500, `Could not write the database registry ${registry}: ${error.message}`);
        }
        standin.journal('database-switch', { registry, from: activePath, to: entry.path });
        return { json: { ok: true, id: entry.id, path: entry.path } };
      },
    },
  ];
}

module.exports = function settingsShellRoutes({ standin, fixture }) {
  const failures = isRecord(fixture.failures) ? fixture.failures : {};
  return [...integrationRoutes(fixture), ...databaseRoutes(standin, fixture)].map((route) => ({
    ...route,
    answer: (request) => {
      const scripted = failures[`${route.method} ${request.match[0]}`];
      return isRecord(scripted)
        ? { status: scripted.status ?? 500, json: scripted.json ?? { error: 'scripted failure' } }
        : route.answer(request);
    },
  }));
};
