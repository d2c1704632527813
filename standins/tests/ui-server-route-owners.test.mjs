// Every route of the UI-server stand-in has one owner: modules load in name order and the
// first match answers, so a second module serving the same method and path is silently
// shadowed and its family's screen reads another family's data.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const folder = fileURLToPath(new URL('../ui-server/routes/', import.meta.url));
const standins = fileURLToPath(new URL('../', import.meta.url));
// Loaded by computed path: the stand-ins are plain Node modules, not part of the typed front end.
const { createStandin } = require(standins + 'lib/standin.cjs');
const { loadFixture } = require(standins + 'ui-server/fixtures.cjs');

test('no two route modules of the stand-in serve the same method and path', () => {
  // The stand-in ends itself when the process that started it is gone: this one started it.
  process.env.CORVANE_PARENT_PID = String(process.pid);
  const standin = createStandin('ui-server');
  const shared = {};
  const owners = new Map();
  const twice = [];
  for (const name of readdirSync(folder)
    .filter((file) => file.endsWith('.cjs'))
    .sort()) {
    const family = name.slice(0, -'.cjs'.length);
    const routes = require(folder + name)({ standin, fixture: loadFixture(standin, family), startedAt: Date.now(), shared });
    for (const route of routes) {
      const key = `${route.method} ${String(route.path)}`;
      const owner = owners.get(key);
      if (owner !== undefined && owner !== family) twice.push(`${key}: ${owner} and ${family}`);
      else owners.set(key, family);
    }
  }
  assert.deepEqual(twice, []);
});
