'use strict';
// Delegated coding's defaults and the REZ agent's user plugins. The delegated-coding view is the
// connections module's (GET /api/local-coder, read here through `shared.localCoder`); this
// module writes its defaults. A write replaces the stored defaults with the ones sent, so a
// field a client leaves out is lost, as with the real API. A refused write changes nothing.
// Every write must name its `actor` (else 403).
//   PUT    /api/local-coder/delegation-defaults  the defaults with cloudProvider, cloudModel, effort
//   GET    /api/rez-plugins                      {safeMode, plugins: [{name, version, enabled, source}]}
//   PUT    /api/rez-plugins/safe-mode            {on}
//   PUT    /api/rez-plugins/{name}               {enabled}
//   DELETE /api/rez-plugins/{name}
//   POST   /api/rez-plugins                      {sourceDir, consentPlugin}: the folder must be one
//          of the fixture's `installable` folders, whose package name the consent must repeat
// The fixture: `rezPlugins` {safeMode, plugins}, `installable` {folder: {name, version}} and
// `failures` (see ../route-helpers.cjs).
const path = require('node:path');
const { absolutePath, clone, decodedSegment, fail, isRecord, list, withFailures } = require(
  path.join(__dirname, '..', 'route-helpers.cjs'),
);

const EFFORTS = ['off', 'low', 'medium', 'high', 'xhigh', 'max'];
const LANES = ['local', 'cloud'];
// What a delegation-defaults request carries besides the defaults themselves.
const REQUEST_FIELDS = ['cloudProvider', 'cloudModel', 'effort', 'actor'];

function actorRefusal(body) {
  if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
  if (typeof body.actor !== 'string' || body.actor.trim() === '') return fail(403, 'a change must name its actor');
  return null;
}

module.exports = function settingsDelegationRoutes({ fixture, shared }) {
  const seed = isRecord(fixture.rezPlugins) ? fixture.rezPlugins : {};
  const plugins = { safeMode: seed.safeMode === true, plugins: list(seed.plugins).filter(isRecord).map(clone) };
  const installable = isRecord(fixture.installable) ? fixture.installable : {};
  const coder = () => (typeof shared.localCoder === 'function' ? shared.localCoder() : null);

  function saveDefaults(body) {
    const refusal = actorRefusal(body);
    if (refusal) return refusal;
    const view = coder();
    if (!isRecord(view)) return fail(503, 'delegated coding is not available');
    if (typeof body.enabled !== 'boolean') return fail(400, 'enabled must be true or false');
    if (!LANES.includes(body.defaultLane)) return fail(400, 'defaultLane must be local or cloud');
    if (body.effort !== null && !EFFORTS.includes(body.effort)) return fail(400, `effort must be null or one of ${EFFORTS.join(', ')}`);
    const profiles = list(view.localProfiles).filter(isRecord);
    if (body.localModelConfigurationId !== null && !profiles.some((profile) => profile.id === body.localModelConfigurationId)) {
      return fail(400, `no local profile ${JSON.stringify(body.localModelConfigurationId)}`);
    }
    const provider = list(view.providers)
      .filter(isRecord)
      .find((entry) => entry.id === body.cloudProvider);
    if (!provider) return fail(400, `provider ${JSON.stringify(body.cloudProvider)} is not offered for delegated coding`);
    if (provider.capable !== true)
      return fail(409, typeof provider.reason === 'string' ? provider.reason : `${provider.id} cannot do delegated coding`);
    if (!list(provider.models).includes(body.cloudModel))
      return fail(400, `model ${JSON.stringify(body.cloudModel)} is not offered by ${provider.id}`);
    if (body.enabled && body.defaultLane === 'local' && !isRecord(view.localCoder)) {
      return fail(409, 'No local coder is adopted, so the local lane cannot be the default.');
    }
    view.delegationDefaults = Object.fromEntries(Object.entries(body).filter(([key]) => !REQUEST_FIELDS.includes(key)));
    view.cloudProvider = { provider: provider.id, model: body.cloudModel };
    view.delegation = { ...(isRecord(view.delegation) ? view.delegation : {}), cloudEffort: body.effort };
    return { json: clone(view) };
  }

  function findPlugin(encoded) {
    const name = decodedSegment(encoded);
    if (name === null) return { error: fail(400, 'the plugin name is not a valid percent-encoded segment') };
    const plugin = plugins.plugins.find((candidate) => candidate.name === name);
    return plugin ? { plugin } : { error: fail(404, `no user plugin named ${name}`) };
  }

  // A change of one named plugin: `change` answers a refusal, or null once it is made.
  function pluginRoute(method, change) {
    return {
      method,
      path: /^\/api\/rez-plugins\/([^/]+)$/,
      answer: ({ match, body }) => {
        const refusal = actorRefusal(body);
        if (refusal) return refusal;
        const { plugin, error } = findPlugin(match[1]);
        return error ?? change(plugin, body) ?? { json: clone(plugins) };
      },
    };
  }

  function install(body) {
    const refusal = actorRefusal(body);
    if (refusal) return refusal;
    const sourceDir = typeof body.sourceDir === 'string' ? body.sourceDir : '';
    const consent = typeof body.consentPlugin === 'string' ? body.consentPlugin : '';
    if (sourceDir === '' || consent === '') return fail(400, 'sourceDir and consentPlugin are required');
    if (sourceDir !== sourceDir.trim() || consent !== consent.trim())
      return fail(400, 'sourceDir and consentPlugin must not carry surrounding blanks');
    if (!absolutePath(sourceDir)) return fail(400, `${sourceDir} is not an absolute folder path`);
    const found = installable[sourceDir];
    if (!isRecord(found)) return fail(400, `${sourceDir} holds no REZ plugin package.json`);
    if (found.name !== consent)
      return fail(403, `The folder's package.json names ${found.name}, not ${consent}; type its exact name to consent.`);
    if (plugins.plugins.some((plugin) => plugin.name === found.name)) return fail(409, `${found.name} is already installed`);
    plugins.plugins.push({ name: found.name, version: String(found.version ?? '0.0.0'), enabled: true, source: sourceDir });
    return { json: clone(plugins) };
  }

  return withFailures(
    [
      { method: 'PUT', path: '/api/local-coder/delegation-defaults', answer: ({ body }) => saveDefaults(body) },
      { method: 'GET', path: '/api/rez-plugins', answer: () => ({ json: clone(plugins) }) },
      {
        method: 'PUT',
        path: '/api/rez-plugins/safe-mode',
        answer: ({ body }) => {
          const refusal = actorRefusal(body);
          if (refusal) return refusal;
          if (typeof body.on !== 'boolean') return fail(400, 'on must be true or false');
          plugins.safeMode = body.on;
          return { json: clone(plugins) };
        },
      },
      pluginRoute('PUT', (plugin, body) => {
        if (typeof body.enabled !== 'boolean') return fail(400, 'enabled must be true or false');
        plugin.enabled = body.enabled;
        return null;
      }),
      pluginRoute('DELETE', (plugin) => {
        plugins.plugins.splice(plugins.plugins.indexOf(plugin), 1);
        return null;
      }),
      { method: 'POST', path: '/api/rez-plugins', answer: ({ body }) => install(body) },
    ],
    fixture.failures,
  );
};
