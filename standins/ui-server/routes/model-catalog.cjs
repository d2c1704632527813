'use strict';
// The model registry: catalog profiles with their default assignments, context variants,
// refresh / repoint / retire / restore, the registered files and the library of copies.
// Writes change the state the next read answers. The fixture's `failures` map
// "METHOD /path" to an answer {status, json} given instead of the normal one (e.g.
// {"PUT /api/llama-models/defaults": {"status": 500, "json": {"error": "registry locked"}}}).
//   GET  /api/models/catalog               {models, defaults, locations, generatedAt}
//   PUT  /api/llama-models/defaults        {defaults, providerDefaults}
//   POST /api/model-profiles/variant       {baseId, suffix, contextLength, acknowledgeUnverifiedFit}
//   POST /api/model-profiles/tressolan-variant {baseId, contextLength}
//   POST /api/models/refresh               {id, apply, verifyHash}
//   POST /api/models/repoint               {id, path}
//   POST /api/models/retire, /api/models/restore {id}; POST /api/models/retire-missing {apply}
//   GET  /api/models/retired; PUT /api/model-configurations/{id}/lifecycle {action}
//   GET  /api/model-files, /api/model-library/status
// `shared.modelCatalog` lets other families read the profiles, defaults and folders, add a
const path = require('node:path');
const { clone, decodedSegment, fail, isRecord, list, text } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const isEmbedding = (model) => model.modelType === 'embedding' || model.modelType === 'embeddings';

module.exports = function modelCatalogRoutes({ fixture, shared }) {
  const models = list(fixture.models).filter(isRecord).map(clone);
  let retired = list(fixture.retired).filter(isRecord).map(clone);
  const defaults = isRecord(fixture.defaults) ? clone(fixture.defaults) : { defaults: {}, providerDefaults: {} };
  const locations = isRecord(fixture.locations) ? clone(fixture.locations) : {};
  const files = list(fixture.files).filter(isRecord).map(clone);
  const library = isRecord(fixture.library) ? clone(fixture.library) : { locations: [], untracked: [], models: [] };
  // id -> the fields a refresh from the file would change.
  const fileDrift = isRecord(fixture.fileDrift) ? clone(fixture.fileDrift) : {};
  // Profiles something still uses: id -> blocker details.
  const inUse = isRecord(fixture.inUse) ? fixture.inUse : {};
  const failures = isRecord(fixture.failures) ? fixture.failures : {};

  const find = (id) => models.find((model) => model.id === id);
  shared.modelCatalog = {
    models: () => models,
    find,
    defaults: () => defaults,
    locations: () => locations,
    setLocations: (provider, paths) => {
      locations[provider] = [...paths];
    },
    add: (model) => models.push(clone(model)),
  };
  const blockersOf = (id) => list(inUse[id]).map((detail) => ({ detail: String(detail) }));

  // Role chips follow the defaults, so the loop-assignments list reflects a save.
  function withAssignments(model) {
    const appWide = Object.entries(defaults.defaults ?? {})
      .filter(([, id]) => id === model.id)
      .map(([role]) => role);
    const providerFallback = [];
    for (const [provider, roles] of Object.entries(defaults.providerDefaults ?? {})) {
      for (const [role, id] of Object.entries(isRecord(roles) ? roles : {}))
        if (id === model.id) providerFallback.push(`${provider}:${role}`);
    }
    return { ...model, assignments: { appWide, providerFallback } };
  }

  function validChoice(role, id, provider) {
    const model = find(id);
    if (!model) return `unknown model ${JSON.stringify(id)} for ${role}`;
    if (isEmbedding(model) !== (role === 'embedding')) return `${id} cannot serve the role ${role}`;
    if (provider !== undefined && model.provider !== provider) return `${id} is not registered for ${provider}`;
    return null;
  }

  const routes = [
    {
      method: 'GET',
      path: '/api/models/catalog',
      answer: () => ({
        json: {
          models: models.map(withAssignments),
          defaults: clone(defaults),
          locations: clone(locations),
          generatedAt: new Date().toISOString(),
        },
      }),
    },
    {
      method: 'PUT',
      path: '/api/llama-models/defaults',
      answer: ({ body }) => {
        if (!isRecord(body) || !isRecord(body.defaults) || !isRecord(body.providerDefaults))
          return fail(400, 'defaults and providerDefaults must be objects');
        for (const [role, id] of Object.entries(body.defaults)) {
          const problem = validChoice(role, id);
          if (problem) return fail(400, problem);
        }
        for (const [provider, roles] of Object.entries(body.providerDefaults)) {
          if (!isRecord(roles)) return fail(400, `providerDefaults.${provider} must be an object`);
          if ('coding' in roles) return fail(400, 'provider defaults never carry the role coding');
          for (const [role, id] of Object.entries(roles)) {
            const problem = validChoice(role, id, provider);
            if (problem) return fail(400, problem);
          }
        }
        defaults.defaults = clone(body.defaults);
        defaults.providerDefaults = clone(body.providerDefaults);
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/model-profiles\/(variant|tressolan-variant)$/,
      answer: ({ match, body }) => {
        const tressolan = match[1] === 'tressolan-variant';
        const base = isRecord(body) ? find(body.baseId) : undefined;
        if (!base) return fail(404, 'base profile not found');
        if (!Number.isInteger(body.contextLength) || body.contextLength <= 0)
          return fail(400, 'contextLength must be a positive whole number');
        if (tressolan !== (base.provider === 'tressolan'))
          return fail(400, `${base.id} is not a ${tressolan ? 'Tressolan' : 'llama-server'} profile`);
        const suffix = tressolan ? `ctx${body.contextLength / 1024}k` : text(body.suffix);
        if (!/^ctx\d+k$/.test(suffix)) return fail(400, 'suffix must be ctx{k}k');
        if (!tressolan && body.contextLength > (base.fitContextLength ?? 65536) && body.acknowledgeUnverifiedFit !== true) {
          return fail(
            422,
            `The fit of ${body.contextLength} tokens is unverified for ${base.id}; tick the acknowledgement to create it anyway.`,
          );
        }
        const id = `${base.id}-${suffix}`;
        if (find(id)) return fail(409, `${id} already exists`);
        models.push({
          ...clone(base),
          id,
          displayName: `${base.displayName ?? base.model} (${suffix})`,
          contextLength: body.contextLength,
          fileMissing: false,
        });
        return { json: { profile: { id } } };
      },
    },
    {
      method: 'POST',
      path: '/api/models/refresh',
      answer: ({ body }) => {
        const model = isRecord(body) ? find(body.id) : undefined;
        if (!model) return fail(404, 'profile not found');
        if (model.fileMissing) return fail(409, 'the file is gone', { blockers: [{ detail: `${model.artifactPath} does not exist` }] });
        const drift = isRecord(fileDrift[model.id]) ? fileDrift[model.id] : {};
        const changes = Object.entries(drift).map(([field, to]) => ({ field, from: model[field] ?? null, to }));
        const warnings = body.verifyHash === true ? [] : ['The file hash was not verified.'];
        if (body.apply === true) {
          Object.assign(model, drift);
          delete fileDrift[model.id];
          return { json: { changes, applied: true, warnings } };
        }
        return { json: { changes, applied: false, warnings } };
      },
    },
    {
      method: 'POST',
      path: '/api/models/repoint',
      answer: ({ body }) => {
        const model = isRecord(body) ? find(body.id) : undefined;
        if (!model) return fail(404, 'profile not found');
        const path = text(body.path);
        if (path === '') return fail(400, 'path is required');
        const name = (value) =>
          String(value ?? '')
            .split('/')
            .pop();
        // The stand-in's rule for "the same file": the same file name in another folder.
        if (name(path) !== name(model.artifactPath)) {
          return fail(409, 'A different file is refused.', {
            blockers: [{ detail: `${name(path)} is not the registered file ${name(model.artifactPath)}` }],
          });
        }
        model.artifactPath = path;
        model.fileMissing = false;
        return { json: { warnings: [] } };
      },
    },
    {
      method: 'POST',
      path: '/api/models/retire',
      answer: ({ body }) => {
        const model = isRecord(body) ? find(body.id) : undefined;
        if (!model) return fail(404, 'profile not found');
        const blockers = blockersOf(model.id);
        if (blockers.length > 0) return fail(409, `${model.id} is still in use`, { blockers });
        models.splice(models.indexOf(model), 1);
        retired.push({ ...model, archived: false, updatedAt: new Date().toISOString() });
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/models/retire-missing',
      answer: ({ body }) => {
        const missing = models.filter((model) => model.fileMissing === true);
        const blocked = missing
          .filter((model) => blockersOf(model.id).length > 0)
          .map((model) => ({ id: model.id, blockers: blockersOf(model.id) }));
        const free = missing.filter((model) => blockersOf(model.id).length === 0);
        if (isRecord(body) && body.apply === true) {
          for (const model of free) {
            models.splice(models.indexOf(model), 1);
            retired.push({ ...model, archived: false, updatedAt: new Date().toISOString() });
          }
        }
        return { json: { retired: free.map((model) => model.id), blocked } };
      },
    },
    { method: 'GET', path: '/api/models/retired', answer: () => ({ json: { models: clone(retired) } }) },
    {
      method: 'POST',
      path: '/api/models/restore',
      answer: ({ body }) => {
        const entry = isRecord(body) ? retired.find((model) => model.id === body.id) : undefined;
        if (!entry) return fail(404, 'retired profile not found');
        retired = retired.filter((model) => model !== entry);
        const { archived, updatedAt, ...model } = entry;
        models.push(model);
        return { json: { ok: true } };
      },
    },
    {
      method: 'PUT',
      path: /^\/api\/model-configurations\/([^/]+)\/lifecycle$/,
      answer: ({ match, body }) => {
        const id = decodedSegment(match[1]);
        const entry = retired.find((model) => model.id === id);
        if (!entry) return fail(404, `retired profile ${id} not found`);
        const action = isRecord(body) ? body.action : undefined;
        if (action === 'archive') entry.archived = true;
        else if (action === 'restore') entry.archived = false;
        else if (action === 'enable') {
          retired = retired.filter((model) => model !== entry);
          const { archived, updatedAt, ...model } = entry;
          models.push(model);
        } else return fail(400, 'action must be restore, enable or archive');
        return { json: { ok: true } };
      },
    },
    { method: 'GET', path: '/api/model-files', answer: () => ({ json: { files: clone(files) } }) },
    { method: 'GET', path: '/api/model-library/status', answer: () => ({ json: clone(library) }) },
  ];

  // A failure knob wins over the normal answer of its route.
  return routes.map((route) => ({
    ...route,
    answer: (request) => {
      const key = `${route.method} ${request.match[0]}`;
      return isRecord(failures[key]) ? clone(failures[key]) : route.answer(request);
    },
  }));
};
