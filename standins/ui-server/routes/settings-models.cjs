'use strict';
// The model settings: each local provider's ordered model folders, models registered by name,
// the model each app's task uses, and per-loop runtime settings. Folders and registered models
// are the model-catalog module's state (`shared.modelCatalog`), so the catalog reads what is
// written here; run profiles are the profiles module's (`shared.runProfiles`). Writes change
// what the next read answers; a refused write changes nothing.
//   GET|PUT /api/model-locations        PUT {provider, paths}: {locations}
//   POST    /api/models/register        {provider, model, endpoint, creator, source, modelType,
//                                        artifactPath, weightQuantization, contextLength}: {modelId}
//   GET|PUT /api/app-model-assignments  PUT {app, task, modelId (a model id, "run-profile:{id}" or null)}: {apps}
//   GET|PUT /api/loop-settings          PUT {role, patch {contextLength, kvCacheType, gpuLayers} or null}
// The fixture: `apps` [{app, label, tasks: [{task, label, role, roleLabel}]}], `assignments`
// {"{app}/{task}": model id or run-profile reference}, `loopRoles` [{role, label}], `loops`
// {role: settings}, and `failures` (see ../route-helpers.cjs).
const path = require('node:path');
const { absolutePath, clone, fail, isRecord, list, text, withFailures } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const FOLDER_PROVIDERS = ['ollama', 'lm-studio', 'llama-server'];
const REGISTRABLE = ['lm-studio', 'ollama', 'tressolan'];
const KV_CACHE_TYPES = ['f16', 'q8_0', 'q4_0'];
const RUN_PROFILE = 'run-profile:';

const isEmbedding = (model) => model.modelType === 'embedding' || model.modelType === 'embeddings';
const wholeFrom = (value, least) => Number.isInteger(value) && value >= least;

module.exports = function settingsModelRoutes({ fixture, shared }) {
  const catalog = () => shared.modelCatalog;
  const runProfiles = () => (typeof shared.runProfiles === 'function' ? shared.runProfiles() : []);
  const apps = list(fixture.apps).filter(isRecord).map(clone);
  const assignments = new Map(Object.entries(isRecord(fixture.assignments) ? fixture.assignments : {}));
  const loopRoles = list(fixture.loopRoles).filter(isRecord).map(clone);
  const loops = isRecord(fixture.loops) ? clone(fixture.loops) : {};

  const locationsView = () => ({ locations: clone(catalog()?.locations() ?? {}) });

  function saveLocations(body) {
    if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
    if (!FOLDER_PROVIDERS.includes(body.provider)) return fail(400, `provider must be one of ${FOLDER_PROVIDERS.join(', ')}`);
    if (!Array.isArray(body.paths) || !body.paths.every((entry) => typeof entry === 'string'))
      return fail(400, 'paths must be a list of folder paths');
    for (const folder of body.paths) {
      if (folder.trim() === '' || !absolutePath(folder.trim()))
        return fail(400, `${JSON.stringify(folder)} is not an absolute folder path`);
    }
    if (new Set(body.paths).size !== body.paths.length) return fail(400, 'a folder is listed twice');
    catalog().setLocations(body.provider, body.paths);
    return { json: locationsView() };
  }

  function register(body) {
    if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
    const provider = body.provider;
    if (!REGISTRABLE.includes(provider)) return fail(400, `provider must be one of ${REGISTRABLE.join(', ')}`);
    const model = text(body.model);
    if (model === '') return fail(400, 'model is required');
    const endpoint = text(body.endpoint);
    if (endpoint !== '' && !/^https?:\/\/\S+$/i.test(endpoint)) return fail(400, 'endpoint must be an http(s) address');
    if (body.modelType !== undefined && body.modelType !== 'embeddings') return fail(400, 'modelType may only be embeddings');
    const record = { model, provider, modelType: body.modelType ?? 'llm', roles: [], enabled: true };
    if (endpoint !== '') record.endpoint = endpoint;
    if (text(body.creator) !== '') record.modelCreator = text(body.creator);
    if (text(body.source) !== '') record.modelSource = text(body.source);
    if (provider === 'tressolan') {
      const artifactPath = text(body.artifactPath);
      if (artifactPath === '' || !absolutePath(artifactPath) || !artifactPath.toLowerCase().endsWith('.gguf'))
        return fail(400, 'artifactPath must be an absolute GGUF path');
      if (text(body.weightQuantization) === '') return fail(400, 'weightQuantization is required');
      if (!wholeFrom(body.contextLength, 1)) return fail(400, 'contextLength must be a whole number from 1');
      if (body.creator !== undefined || body.modelType !== undefined) return fail(400, 'a Tressolan model takes no creator or model type');
      Object.assign(record, {
        artifactPath,
        weightQuantization: text(body.weightQuantization),
        contextLength: body.contextLength,
        lifecycleOwner: 'external',
        modelHashKind: 'verified-artifact-sha256',
      });
    } else {
      record.modelHashKind = 'declared-provider-identity';
    }
    const id = `${provider}/${model}`;
    if (catalog().find(id)) return fail(409, `${id} is already registered`);
    catalog().add({ id, ...record });
    return { json: { modelId: id } };
  }

  function effective(task, assigned) {
    if (typeof assigned === 'string' && assigned.startsWith(RUN_PROFILE)) {
      const id = assigned.slice(RUN_PROFILE.length);
      const profile = runProfiles().find((candidate) => candidate.id === id);
      const out = { source: 'assignment', runProfile: { id }, modelId: profile?.modelConfigurationId ?? null };
      if (!profile) out.issue = `Run profile ${id} no longer exists`;
      else if (profile.enabled === false || profile.archived === true) out.issue = `Run profile ${id} is disabled`;
      return out;
    }
    if (typeof assigned === 'string') {
      const out = { source: 'assignment', modelId: assigned };
      if (!catalog()?.find(assigned)) out.issue = `${assigned} is no longer registered`;
      return out;
    }
    const fallback = catalog()?.defaults().defaults?.[task.role];
    return typeof fallback === 'string' ? { source: 'role-default', modelId: fallback } : { source: 'none', modelId: null };
  }

  const appsView = () => ({
    apps: apps.map((app) => ({
      ...clone(app),
      tasks: list(app.tasks)
        .filter(isRecord)
        .map((task) => {
          const assigned = assignments.get(`${app.app}/${task.task}`) ?? null;
          return { ...clone(task), assigned, effective: effective(task, assigned) };
        }),
    })),
  });

  function assign(body) {
    if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
    const app = apps.find((candidate) => candidate.app === body.app);
    const task = app ? list(app.tasks).find((candidate) => isRecord(candidate) && candidate.task === body.task) : undefined;
    if (!task) return fail(404, `no task ${JSON.stringify(body.task)} for the app ${JSON.stringify(body.app)}`);
    const key = `${app.app}/${task.task}`;
    const value = body.modelId;
    if (value === null) {
      assignments.delete(key);
      return { json: appsView() };
    }
    if (typeof value !== 'string' || value === '') return fail(400, 'modelId must be a model id, a run-profile reference or null');
    if (value.startsWith(RUN_PROFILE)) {
      if (task.role === 'embedding') return fail(400, 'an embedding task takes an embedding model, not a run profile');
      const profile = runProfiles().find((candidate) => candidate.id === value.slice(RUN_PROFILE.length));
      if (!profile) return fail(400, `no run profile ${value.slice(RUN_PROFILE.length)}`);
      if (profile.archived === true) return fail(409, `run profile ${profile.id} is archived`);
    } else {
      const model = catalog()?.find(value);
      if (!model) return fail(400, `unknown model ${value}`);
      if (isEmbedding(model) !== (task.role === 'embedding')) return fail(409, `${value} cannot serve the role ${task.role}`);
    }
    assignments.set(key, value);
    return { json: appsView() };
  }

  const loopsView = () => ({ roles: clone(loopRoles), loops: clone(loops) });

  function saveLoop(body) {
    if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
    if (!loopRoles.some((entry) => entry.role === body.role)) return fail(404, `no loop role ${JSON.stringify(body.role)}`);
    if (body.patch === null) {
      delete loops[body.role];
      return { json: loopsView() };
    }
    const patch = body.patch;
    if (!isRecord(patch)) return fail(400, 'patch must be an object or null');
    const unknown = Object.keys(patch).filter((key) => !['contextLength', 'kvCacheType', 'gpuLayers'].includes(key));
    if (unknown.length > 0) return fail(400, `unknown loop settings: ${unknown.join(', ')}`);
    const { contextLength = null, kvCacheType = null, gpuLayers = null } = patch;
    if (contextLength !== null && !wholeFrom(contextLength, 1)) return fail(400, 'contextLength must be a whole number from 1 or null');
    if (kvCacheType !== null && !KV_CACHE_TYPES.includes(kvCacheType))
      return fail(400, `kvCacheType must be one of ${KV_CACHE_TYPES.join(', ')} or null`);
    if (gpuLayers !== null && !wholeFrom(gpuLayers, 0)) return fail(400, 'gpuLayers must be a whole number from 0 or null');
    const next = Object.fromEntries(Object.entries({ contextLength, kvCacheType, gpuLayers }).filter(([, value]) => value !== null));
    if (Object.keys(next).length === 0) delete loops[body.role];
    else loops[body.role] = next;
    return { json: loopsView() };
  }

  return withFailures(
    [
      { method: 'GET', path: '/api/model-locations', answer: () => ({ json: locationsView() }) },
      { method: 'PUT', path: '/api/model-locations', answer: ({ body }) => saveLocations(body) },
      { method: 'POST', path: '/api/models/register', answer: ({ body }) => register(body) },
      { method: 'GET', path: '/api/app-model-assignments', answer: () => ({ json: appsView() }) },
      { method: 'PUT', path: '/api/app-model-assignments', answer: ({ body }) => assign(body) },
      { method: 'GET', path: '/api/loop-settings', answer: () => ({ json: loopsView() }) },
      { method: 'PUT', path: '/api/loop-settings', answer: ({ body }) => saveLoop(body) },
    ],
    fixture.failures,
  );
};
