'use strict';
// Local-model runtime and tuning: the tuning catalog with resources and a quant matrix, the
// model servers, load activity, the lifecycle queue, the NVMe hot cache, residency
// preferences, what runs, and the tuning actions. Starting a model makes it
// the only one running (the others are reported as `evicted`) and resident on its server;
// saved copies join the catalog as provisional profiles. The fixture's `failures` map
// "METHOD /path" to an answer {status, json} given instead of the normal one.
//   GET  /api/model-tuning, /servers, /load-activity, /hot-cache; POST|DELETE /api/model-tuning/hot-cache
//   GET  /api/model-tuning/{id}/optimizer, /ini, /fit; POST /api/model-tuning/{id}/validate|profile|verify|benchmark|optimizer/apply
//   POST /api/model-tuning/{id}/load|unload; POST /api/model-tuning/{id}/apply-suggested {suggestion}
//        The fixture's `fits` (id -> fit) say whether a profile fits the card now; a load of one
//        that does not is refused 409 with its `suggestedSettings`, until they are applied.
//   GET  /api/v1/model-lifecycle/queue, /api/v1/runtime; POST /api/v1/models/{id}/start|stop
//   GET|POST /api/model-lifecycle/preferences; GET /api/model-sampling-profiles
const path = require('node:path');
const { clone, decodedSegment, fail, isRecord, list } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const PRESET_ID = /^[a-z0-9_]{1,80}$/;

module.exports = function modelRuntimeRoutes({ fixture }) {
  const profiles = list(fixture.models)
    .filter((profile) => isRecord(profile) && isRecord(profile.entry))
    .map(clone);
  const resources = isRecord(fixture.resources) ? clone(fixture.resources) : {};
  const quantMatrix = list(fixture.quantMatrix).map(clone);
  const servers = list(fixture.servers).filter(isRecord).map(clone);
  const lanes = list(fixture.lanes).filter(isRecord).map(clone);
  const jobs = list(fixture.jobs).map(clone);
  const hotCache = isRecord(fixture.hotCache) ? clone(fixture.hotCache) : { enabled: false, totalBytes: 0, capBytes: 0, entries: [] };
  const configuredCache = list(fixture.cacheable).map(clone);
  let preferred = list(fixture.preferredResidentModels).map(String);
  let running = list(fixture.running).filter(isRecord).map(clone);
  const gpuDevices = list(fixture.gpuDevices).map(clone);
  const optimizer = isRecord(fixture.optimizer) ? fixture.optimizer : {};
  const failures = isRecord(fixture.failures) ? fixture.failures : {};
  const fits = isRecord(fixture.fits) ? clone(fixture.fits) : {};
  const fitOf = (profile) => (isRecord(fits[profile.entry.id]) ? fits[profile.entry.id] : { fits: null, reason: 'no load receipt yet' });
  let activity = { phase: 'idle' };
  let persistence = 0;

  const find = (encoded) => {
    const id = decodedSegment(encoded);
    return profiles.find((profile) => profile.entry.id === id) ?? null;
  };
  const notFound = (encoded) => fail(404, `model profile ${decodedSegment(encoded) ?? encoded} not found`);
  const serverOf = (profile) => servers.find((server) => server.backend === profile.backend) ?? null;

  function unload(profile) {
    const server = serverOf(profile);
    if (!server) return;
    server.loadedModels = list(server.loadedModels).filter((name) => name !== profile.entry.model);
    server.loadedInstances = server.loadedModels.length;
  }

  function start(profile) {
    const evicted = running.filter((entry) => entry.id !== profile.entry.id).map((entry) => entry.id);
    for (const id of evicted) {
      const other = profiles.find((candidate) => candidate.entry.id === id);
      if (other) unload(other);
    }
    running = [{ provider: profile.backend, id: profile.entry.id }];
    const server = serverOf(profile);
    if (server) {
      server.loadedModels = [...new Set([...list(server.loadedModels), profile.entry.model])];
      server.loadedInstances = server.loadedModels.length;
    }
    activity = { phase: 'ready', model: profile.entry.model, percent: 100 };
    return evicted;
  }

  function optionErrors(profile, options) {
    if (!isRecord(options)) return ['options must be an object'];
    const errors = [];
    const matrix = new Map(list(profile.supportMatrix).map((option) => [option.optionKey, option]));
    for (const [key, value] of Object.entries(options)) {
      const option = matrix.get(key);
      if (!option) continue;
      if (!option.supported) errors.push(`${key} is not supported by ${profile.backend}`);
      else if (option.type === 'integer' && !Number.isInteger(value)) errors.push(`${key} must be a whole number`);
      else if (option.type === 'boolean' && typeof value !== 'boolean') errors.push(`${key} must be true or false`);
      else if (option.type === 'enum' && !list(option.enumValues).includes(value))
        errors.push(`${key} must be one of ${list(option.enumValues).join(', ')}`);
    }
    if (Number.isInteger(options.ctxSize) && options.ctxSize > (profile.maxContext ?? 131072))
      errors.push(`ctxSize ${options.ctxSize} exceeds the model's ${profile.maxContext ?? 131072}`);
    return errors;
  }

  function copyOf(profile, saveAs, changes) {
    if (typeof saveAs !== 'string' || saveAs.trim() === '') return { error: fail(400, 'saveAs is required') };
    if (saveAs === profile.entry.id) return { error: fail(409, 'a tuned copy never overwrites its baseline') };
    if (profiles.some((candidate) => candidate.entry.id === saveAs)) return { error: fail(409, `${saveAs} already exists`) };
    const copy = clone(profile);
    Object.assign(copy.entry, changes, { id: saveAs, baselineModelId: profile.entry.id, qualityGate: { status: 'provisional' } });
    copy.lastReceipt = null;
    profiles.push(copy);
    return { copy };
  }

  const tuningPath = (rest) => new RegExp(`^/api/model-tuning/([^/]+)/${rest}$`);
  const routes = [
    {
      method: 'GET',
      path: '/api/model-tuning',
      answer: () => ({
        json: {
          models: clone(profiles),
          resources: clone(resources),
          resourceError: fixture.resourceError ?? null,
          quantMatrix: clone(quantMatrix),
        },
      }),
    },
    { method: 'GET', path: '/api/model-tuning/servers', answer: () => ({ json: { servers: clone(servers) } }) },
    { method: 'GET', path: '/api/model-tuning/load-activity', answer: () => ({ json: clone(activity) }) },
    { method: 'GET', path: '/api/model-tuning/hot-cache', answer: () => ({ json: clone(hotCache) }) },
    {
      method: 'POST',
      path: '/api/model-tuning/hot-cache',
      answer: () => {
        if (!hotCache.enabled) return fail(409, 'the hot cache is disabled');
        hotCache.entries = clone(configuredCache);
        hotCache.totalBytes = configuredCache.reduce((sum, entry) => sum + (Number(entry.bytes) || 0), 0);
        return { json: { ok: true } };
      },
    },
    {
      method: 'DELETE',
      path: '/api/model-tuning/hot-cache',
      answer: () => {
        hotCache.entries = [];
        hotCache.totalBytes = 0;
        return { json: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: '/api/v1/model-lifecycle/queue',
      answer: () => ({ json: { lanes: clone(lanes), jobs: clone(jobs), gpuDevices: clone(gpuDevices) } }),
    },
    { method: 'GET', path: '/api/v1/runtime', answer: () => ({ json: { running: clone(running), exclusive: running.length <= 1 } }) },
    { method: 'GET', path: '/api/model-lifecycle/preferences', answer: () => ({ json: { preferredResidentModels: [...preferred] } }) },
    {
      method: 'POST',
      path: '/api/model-lifecycle/preferences',
      answer: ({ body }) => {
        if (
          !isRecord(body) ||
          !Array.isArray(body.preferredResidentModels) ||
          !body.preferredResidentModels.every((name) => typeof name === 'string')
        ) {
          return fail(400, 'preferredResidentModels must be a list of model names');
        }
        preferred = [...body.preferredResidentModels];
        return { json: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: tuningPath('optimizer'),
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        const candidate = optimizer[profile.entry.id];
        return {
          json: isRecord(candidate)
            ? { available: true, ...clone(candidate) }
            : { available: false, reason: 'No benchmark evidence for this profile yet.' },
        };
      },
    },
    {
      method: 'GET',
      path: tuningPath('ini'),
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        if (profile.backend !== 'llama-server') return fail(400, 'INI previews exist for llama-server profiles only');
        const options = { model: profile.entry.model, ...profile.entry.options };
        const lines = [`[${profile.entry.id}]`, ...Object.entries(options).map(([key, value]) => `${key} = ${value}`)];
        return { json: { ini: `${lines.join('\n')}\n` } };
      },
    },
    {
      method: 'POST',
      path: tuningPath('validate'),
      answer: ({ match, body }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        const errors = optionErrors(profile, isRecord(body) ? body.options : null);
        return { json: { valid: errors.length === 0, errors } };
      },
    },
    {
      method: 'POST',
      path: tuningPath('profile'),
      answer: ({ match, body }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        if (!PRESET_ID.test(String(body.samplingProfileId ?? '')))
          return fail(400, 'samplingProfileId must be 1 to 80 lower-case letters, digits and underscores');
        const errors = optionErrors(profile, body.options ?? {});
        if (errors.length > 0) return fail(422, errors.join('; '));
        const provenance = {
          ...(profile.entry.taskPresetProvenance ?? {}),
          [body.taskClass]: { samplingProfileId: body.samplingProfileId },
        };
        const made = copyOf(profile, body.saveAs, {
          endpoint: body.endpoint ?? profile.entry.endpoint,
          options: body.options ?? {},
          sampling: body.sampling ?? {},
          taskPresets: body.taskPresets ?? {},
          taskPresetProvenance: provenance,
          systemPrompt: body.systemPrompt ?? '',
          tuningSource: 'model-tuning-ui',
          displayName: `${profile.entry.displayName ?? profile.entry.model} (tuned)`,
        });
        if (made.error) return made.error;
        return { json: { model: { id: made.copy.entry.id } } };
      },
    },
    {
      method: 'POST',
      path: tuningPath('optimizer/apply'),
      answer: ({ match, body }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        const candidate = optimizer[profile.entry.id];
        if (!isRecord(candidate)) return fail(409, 'no optimizer candidate for this profile');
        const options = { ...profile.entry.options };
        for (const [key, change] of Object.entries(candidate.changes ?? {})) {
          if (change.to === null || change.to === undefined) delete options[key];
          else options[key] = change.to;
        }
        const made = copyOf(profile, isRecord(body) ? body.saveAs : undefined, { options, tuningSource: 'optimizer' });
        if (made.error) return made.error;
        return { json: { model: { id: made.copy.entry.id } } };
      },
    },
    {
      method: 'POST',
      path: tuningPath('verify'),
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        return { json: { verified: running.some((entry) => entry.id === profile.entry.id), evicted: [] } };
      },
    },
    {
      method: 'POST',
      path: tuningPath('benchmark'),
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        const evicted = start(profile);
        const decodeTps = Number(profile.benchmarkTps ?? 42.5);
        persistence += 1;
        profile.lastReceipt = { loadDurationMs: 3800, status: 'provisional', decodeTps, classes: { smoke: 'provisional' } };
        return {
          json: {
            modelId: profile.entry.id,
            model: profile.entry.model,
            decodeTps,
            throughputSource: 'provider',
            completionTokens: 128,
            inferenceDurationMs: Math.round((128 / decodeTps) * 1000),
            persistenceId: `smoke-${persistence}`,
            evicted,
          },
        };
      },
    },
    {
      method: 'POST',
      path: tuningPath('load'),
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        const fit = fitOf(profile);
        if (fit.fits === false) {
          return fail(
            409,
            `${profile.entry.model} does not fit on the card right now`,
            isRecord(fit.suggestedSettings) ? { suggestedSettings: clone(fit.suggestedSettings) } : {},
          );
        }
        start(profile);
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: tuningPath('unload'),
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        running = running.filter((entry) => entry.id !== profile.entry.id);
        unload(profile);
        return { json: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: tuningPath('fit'),
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        return { json: clone(fitOf(profile)) };
      },
    },
    {
      method: 'POST',
      path: tuningPath('apply-suggested'),
      answer: ({ match, body }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        const suggestion = isRecord(body) ? body.suggestion : undefined;
        if (
          !isRecord(suggestion) ||
          !Number.isInteger(suggestion.contextLength) ||
          typeof suggestion.kvCacheType !== 'string' ||
          !Number.isInteger(suggestion.gpuLayers)
        ) {
          return fail(400, 'suggestion needs contextLength, kvCacheType and gpuLayers');
        }
        profile.resolvedProfile = {
          ...(isRecord(profile.resolvedProfile) ? profile.resolvedProfile : {}),
          contextLength: suggestion.contextLength,
          llamaKCacheQuantizationType: suggestion.kvCacheType,
          gpuLayers: suggestion.gpuLayers,
        };
        const before = fitOf(profile);
        fits[profile.entry.id] = {
          fits: true,
          reason: 'fits with its own settings',
          vramMiB: before.suggestedVramMiB ?? before.vramMiB ?? null,
          vramHeadroomMiB: before.suggestedHeadroomMiB ?? null,
        };
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/v1\/models\/([^/]+)\/(start|stop)$/,
      answer: ({ match }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        if (match[2] === 'start') return { json: { ok: true, evicted: start(profile) } };
        running = running.filter((entry) => entry.id !== profile.entry.id);
        unload(profile);
        return { json: { ok: true, evicted: [] } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/model-storage\/([^/]+)\/promote$/,
      answer: ({ match, body }) => {
        const profile = find(match[1]);
        if (!profile) return notFound(match[1]);
        if (!isRecord(body) || body.tier !== 'hot') return fail(400, 'tier must be "hot"');
        profile.storageTier = 'hot';
        return { json: { ok: true } };
      },
    },
  ];

  return routes.map((route) => ({
    ...route,
    answer: (request) => {
      const key = `${route.method} ${request.match[0]}`;
      return isRecord(failures[key]) ? clone(failures[key]) : route.answer(request);
    },
  }));
};
