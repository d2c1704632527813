'use strict';
// The account stand-in's users, sessions and port in one file (when a file is named), so a
// restart keeps the user signed in: the page's stored tokens still validate and refresh.
const net = require('node:net');
const path = require('node:path');
const { readStateFile, writeStateFile } = require(path.join(__dirname, '..', 'lib', 'state-file.cjs'));

const VERSION = 1;
const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// Loads the file into the maps (saved users are added to the seeded ones; the same e-mail
// keeps its saved record) and returns {save, port, keepPort}; with no file, saving does nothing.
function openAccountState(file, { users, accessTokens, refreshTokens }, say) {
  let port = null;
  if (!file) return { save() {}, port: () => null, keepPort() {} };
  const loaded = readStateFile(file, say, 'the given accounts');
  if (loaded !== undefined && (!isRecord(loaded) || loaded.version !== VERSION)) {
    say(`the saved state ${file} is not a version ${VERSION} record; starting from the given accounts`);
  } else if (loaded !== undefined) {
    for (const user of Array.isArray(loaded.users) ? loaded.users : []) {
      if (isRecord(user) && typeof user.email === 'string' && typeof user.id === 'string') users.set(user.email.toLowerCase(), user);
    }
    for (const [token, entry] of Array.isArray(loaded.accessTokens) ? loaded.accessTokens : []) {
      // A token with no end is saved with expiresAt null (JSON has no Infinity).
      if (typeof token === 'string' && isRecord(entry)) accessTokens.set(token, { ...entry, expiresAt: entry.expiresAt ?? Infinity });
    }
    for (const [token, entry] of Array.isArray(loaded.refreshTokens) ? loaded.refreshTokens : []) {
      if (typeof token === 'string' && isRecord(entry)) refreshTokens.set(token, entry);
    }
    if (Number.isInteger(loaded.port) && loaded.port > 0 && loaded.port <= 65535) port = loaded.port;
  }
  const save = () => {
    try {
      writeStateFile(file, {
        version: VERSION,
        port,
        users: [...users.values()],
        accessTokens: [...accessTokens].map(([token, entry]) => [
          token,
          { ...entry, expiresAt: Number.isFinite(entry.expiresAt) ? entry.expiresAt : null },
        ]),
        refreshTokens: [...refreshTokens],
      });
    } catch (error) {
      say(`could not save the state to ${file}: ${error.message}`);
    }
  };
  return {
    save,
    port: () => port,
    keepPort(bound) {
      port = bound;
      save();
    },
  };
}

// Whether 127.0.0.1:port can be listened on now.
function portIsFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

module.exports = { openAccountState, portIsFree };
