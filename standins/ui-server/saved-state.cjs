'use strict';
// What the user made, kept across restarts when CORVANE_STANDIN_UI_SERVER_KEEP_STATE is "1"
// (scripts/run sets it; tests leave it off and get the fixtures alone). Every /api request
// that changed something (POST, PUT, PATCH, DELETE answered 2xx by a route) is saved in
// order in $CORVANE_DATA_ROOT/ui-server-standin/state.json, with the time it was made, and
// replayed through the same routes at the next start, before the stand-in listens, each at
// its own time: the route modules keep their state as they like, and the ids they hand out
// are deterministic, so a replay rebuilds it, times included. A route's answer may say for
// itself whether it changed something (`changesState`): a read that moved a run on is saved,
// a post that only computed an answer is not.
// What the shell does around a start or a quit (admission, provider services, run cancels)
// and what goes on to the engine are not the user's work and are not saved.
const path = require('node:path');
const { readStateFile, writeStateFile } = require(path.join(__dirname, '..', 'lib', 'state-file.cjs'));

const CHANGES = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);
const NOT_SAVED = [
  /^\/api\/workflow-admission$/,
  /^\/api\/provider-services\//,
  /^\/api\/workflow-runs\/[^/]*\/cancel$/,
  /^\/api\/pellwick\//,
];
const VERSION = 1;

function openSavedState(standin, say) {
  const on = standin.knob('KEEP_STATE') === '1';
  const root = process.env.CORVANE_DATA_ROOT;
  if (on && !root) say('CORVANE_STANDIN_UI_SERVER_KEEP_STATE is set but CORVANE_DATA_ROOT is not; nothing is saved');
  const file = on && root ? path.join(root, 'ui-server-standin', 'state.json') : null;
  let changes = [];

  function worthSaving(method, rawPath, answer) {
    const status = answer.status ?? 200;
    if (file === null || status < 200 || status >= 300) return false;
    if (typeof answer.changesState === 'boolean') return answer.changesState;
    const pathname = rawPath.split('?')[0];
    return CHANGES.has(method) && !NOT_SAVED.some((pattern) => pattern.test(pathname));
  }

  function save() {
    try {
      writeStateFile(file, { version: VERSION, changes });
    } catch (error) {
      say(`could not save the state to ${file}: ${error.message}`);
    }
  }

  return {
    file,
    // Replays the saved changes through `route(method, rawPath, text, at)`, each at the time
    // it was made (a change saved without one is made now); keeps those that still succeed.
    async replay(route) {
      if (file === null) return;
      const saved = readStateFile(file, say);
      if (saved === undefined) return;
      if (!saved || saved.version !== VERSION || !Array.isArray(saved.changes)) {
        say(`the saved state ${file} has no version ${VERSION} list of changes; starting from the fixtures`);
        return;
      }
      let timed = true;
      for (const change of saved.changes) {
        if (!change || typeof change.method !== 'string' || typeof change.path !== 'string' || typeof change.text !== 'string') continue;
        timed &&= Number.isSafeInteger(change.at);
        const at = Number.isSafeInteger(change.at) ? change.at : Date.now();
        const answer = await route(change.method, change.path, change.text, at);
        if (worthSaving(change.method, change.path, answer)) changes.push({ ...change, at });
      }
      standin.journal('state-restored', { file, changes: changes.length, of: saved.changes.length });
      // Saved again when some were dropped, or given the time they are first made at.
      if (changes.length !== saved.changes.length || !timed) save();
    },
    // Called after a route answered a request {method, path, text, at} with `answer`.
    record(request, answer) {
      if (!worthSaving(request.method, request.path, answer)) return;
      changes.push(request);
      save();
    },
  };
}

module.exports = { openSavedState };
