'use strict';
// The avatar routes: the avatar-enabled setting and the VRM models, made from code by
// vrm/standin-vrm.mjs when first asked for.
//
//   GET  /v1/avatar-settings          {enabled}
//   PUT  /v1/avatar-settings          {enabled: bool} -> {enabled}; 400 {detail} otherwise
//   GET  /v1/avatar/vrm               {models: [{filename, name}]}
//   GET  /v1/avatar/vrm/{filename}    the model (model/gltf-binary); 404 {detail} when unknown
//
// The page's origin may read them (CORS, with the preflight of the PUT).
// CORVANE_STANDIN_PELLWICK_ENGINE_AVATAR_ENABLED  "0": the setting starts off
// CORVANE_STANDIN_PELLWICK_ENGINE_AVATAR_MODE:
//   no-models   the list is empty
//   not-vrm     the files are plain glTF without VRM data
//   save-fails  PUT answers 503 {detail: "avatar settings are read-only in this engine"}
// Single answers can be scripted as for every route (_SCRIPT, see lib/standin.cjs).
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { corsHeaders, parseJsonOr, preflight, readBody } = require(path.join(__dirname, '..', '..', 'lib', 'standin.cjs'));

const MODELS = [
  { filename: 'pellwick.vrm', name: 'Pellwick', colour: '#7c83f0' },
  { filename: 'pellwick-mint.vrm', name: 'Pellwick (mint)', colour: '#3fb68b' },
];

module.exports = ({ standin }) => {
  const mode = standin.knob('AVATAR_MODE') ?? 'normal';
  let enabled = standin.knob('AVATAR_ENABLED') !== '0';
  const files = new Map();
  let generator;

  const withCors = (request, answer) => ({ ...answer, headers: { ...corsHeaders(request), ...(answer.headers ?? {}) } });

  async function modelBytes(model) {
    if (!files.has(model.filename)) {
      generator ??= import(pathToFileURL(path.join(__dirname, 'vrm', 'standin-vrm.mjs')).href);
      const { makeStandinVrm } = await generator;
      files.set(model.filename, makeStandinVrm({ colour: model.colour, name: model.name, vrm: mode !== 'not-vrm' }));
    }
    return files.get(model.filename);
  }

  const allowPreflight = (methods) => ({
    method: 'OPTIONS',
    async answer({ request, response }) {
      // The engine journals the request itself.
      preflight(request, response, () => {}, { methods, headers: 'content-type' });
      return null;
    },
  });

  return [
    { ...allowPreflight('GET, PUT'), path: '/v1/avatar-settings' },
    { ...allowPreflight('GET'), path: /^\/v1\/avatar\/vrm(?:\/[^/]*)?$/ },
    {
      method: 'GET',
      path: '/v1/avatar-settings',
      async answer({ request }) {
        return withCors(request, { json: { enabled } });
      },
    },
    {
      method: 'PUT',
      path: '/v1/avatar-settings',
      async answer({ request }) {
        const body = parseJsonOr(await readBody(request), null);
        if (mode === 'save-fails') {
          return withCors(request, { status: 503, json: { detail: 'avatar settings are read-only in this engine' } });
        }
        if (!body || typeof body !== 'object' || typeof body.enabled !== 'boolean') {
          return withCors(request, { status: 400, json: { detail: 'enabled must be true or false' } });
        }
        enabled = body.enabled;
        standin.journal('avatar-settings', { enabled });
        return withCors(request, { json: { enabled } });
      },
    },
    {
      method: 'GET',
      path: '/v1/avatar/vrm',
      async answer({ request }) {
        const models = mode === 'no-models' ? [] : MODELS.map(({ filename, name }) => ({ filename, name }));
        return withCors(request, { json: { models } });
      },
    },
    {
      method: 'GET',
      path: /^\/v1\/avatar\/vrm\/([^/]+)$/,
      async answer({ request, response, match }) {
        let filename;
        try {
          filename = decodeURIComponent(match[1]);
        } catch {
          filename = undefined;
        }
        const model = MODELS.find((listed) => listed.filename === filename);
        if (!model)
          return withCors(request, { status: 404, json: { detail: `no avatar model named ${JSON.stringify(filename ?? match[1])}` } });
        const bytes = await modelBytes(model);
        // Binary: written here, as the shared answer writer sends text.
        response.writeHead(200, {
          ...corsHeaders(request),
          'content-type': 'model/gltf-binary',
          'content-length': bytes.length,
          'cache-control': 'no-store',
        });
        response.end(bytes);
        return null;
      },
    },
  ];
};
