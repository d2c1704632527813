'use strict';
// Storage locations and model placement: the overview, where each category goes, locations
// (added, changed, measured, removed), category order, leftover files, model copies with
// their pins, and one copy job at a time that advances with the clock. Writes change what the
// next read answers. A location added with `create` true makes its folder on disk, and only
// inside HOME; a missing folder elsewhere is never offered for creation. Fixture paths that
// begin with "~/" are inside HOME. `shared.storageLocations()` answers the locations as GET
// /api/storage lists them, for the modules that use them as move targets.
// The fixture's `failures` map "METHOD /path" to an answer {status, json} given instead.
//   GET  /api/storage; GET /api/storage/resolve?category=
//   POST /api/storage/locations {path, label, tier, create}; PATCH|DELETE /api/storage/locations/{id}
//   POST /api/storage/locations/{id}/measure; PUT /api/storage/categories/{id} {locations}
//   GET  /api/storage/unreferenced; POST /api/storage/unreferenced/delete {path, confirm}
//   GET  /api/storage/models; PUT|DELETE /api/storage/pins {category, itemKind, itemId, locationId}
//   POST /api/storage/models/move/plan, /move {modelId, fromPath, toLocationId}; POST /move/cancel
//   POST /api/storage/models/copies/remove {modelId, path, confirm}
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { clone, decodedSegment, fail, isRecord, list, withFailures } = require('../route-helpers.cjs');

const text = (value) => (typeof value === 'string' ? value.trim() : '');
const GIB = 2 ** 30;
const TIERS = ['hot', 'warm', 'archive'];
const PIN_KEYS = { models: 'storage', 'hot-cache': 'hotCache' };
const RUNTIME_COPY = 'runtime-copy-not-in-use';

// Whole segments: "/mnt/dat" does not hold "/mnt/data/x".
function inside(parent, child) {
  const relative = path.relative(parent, child);
  return relative === '' || (!relative.startsWith('..') && !path.isAbsolute(relative));
}

module.exports = function settingsStorageRoutes({ fixture, shared }) {
  const home = path.resolve(process.env.HOME || os.homedir());
  const expand = (value) => (typeof value === 'string' && value.startsWith('~/') ? path.join(home, value.slice(2)) : value);
  const localRoot = expand(fixture.localRoot) || path.join(home, '.local', 'share', 'corvane');
  const copyTimes = { copyMs: 4000, verifyMs: 1500, finishMs: 500, ...(isRecord(fixture.copy) ? fixture.copy : {}) };
  const measurement = isRecord(fixture.measurement) ? fixture.measurement : { writeMbps: 1480, readMbps: 2210 };

  // A fixture location keeps the status it was given; an added one reads its drive.
  let locations = list(fixture.locations)
    .filter(isRecord)
    .map((location) => ({ ...clone(location), path: expand(location.path) }));
  const categories = list(fixture.categories).filter(isRecord).map(clone);
  let assignments = list(fixture.assignments).filter(isRecord).map(clone);
  const models = list(fixture.models)
    .filter(isRecord)
    .map((model) => ({
      ...clone(model),
      copies: list(model.copies)
        .filter(isRecord)
        .map((copy) => ({ ...clone(copy), path: expand(copy.path) })),
      pins: isRecord(model.pins) ? clone(model.pins) : { storage: null, hotCache: null },
    }));
  let leftovers = list(fixture.unreferenced)
    .filter(isRecord)
    .map((item) => ({ ...clone(item), path: expand(item.path) }));
  let job = null;
  let added = 0;

  function liveStatus(location) {
    try {
      if (!fs.statSync(location.path).isDirectory()) throw new Error('not a folder');
      const disk = fs.statfsSync(location.path);
      const freeBytes = disk.bavail * disk.bsize;
      return {
        online: true,
        freeBytes,
        totalBytes: disk.blocks * disk.bsize,
        volumeChanged: false,
        lowSpace: freeBytes < (location.reserveBytes ?? 0),
      };
    } catch {
      return { online: false, freeBytes: null, totalBytes: null, volumeChanged: false, lowSpace: false };
    }
  }

  const statusOf = (location) =>
    location.live ? liveStatus(location) : { online: true, volumeChanged: false, lowSpace: false, ...location.status };
  function present(location) {
    const { live, ...rest } = location;
    return { ...clone(rest), status: statusOf(location) };
  }
  const usable = (location) => {
    const status = statusOf(location);
    return location.enabled === true && status.online === true && status.volumeChanged !== true;
  };
  const locationById = (id) => locations.find((location) => location.id === id) ?? null;
  const modelById = (id) => models.find((model) => model.id === id) ?? null;
  const categoryById = (id) => categories.find((category) => category.id === id) ?? null;
  const orderOf = (category) =>
    assignments.filter((entry) => entry.category === category).sort((a, b) => (a.priority ?? 0) - (b.priority ?? 0));

  shared.storageLocations = () => locations.map(present);

  function resolution(category) {
    const order = orderOf(category);
    if (order.length === 0) return { chosen: { path: localRoot, label: 'Default location' }, candidates: [] };
    const candidates = [];
    for (const entry of order) {
      const location = locationById(entry.locationId);
      if (!location) continue;
      const status = statusOf(location);
      const reason =
        location.enabled !== true
          ? 'not in use'
          : status.online !== true
            ? 'offline'
            : status.volumeChanged === true
              ? 'on a different drive'
              : status.lowSpace === true
                ? 'low on space'
                : null;
      if (reason === null) return { chosen: { path: location.path, label: location.label }, candidates };
      candidates.push({ label: location.label, reason });
    }
    return { chosen: null, candidates };
  }

  // The folder may be made only when it lies inside HOME, also after every link is followed.
  function creatable(target) {
    if (!inside(home, target) || target === home) return false;
    let existing = target;
    while (!fs.existsSync(existing)) existing = path.dirname(existing);
    try {
      return inside(fs.realpathSync(home), fs.realpathSync(existing));
    } catch {
      return false;
    }
  }

  function addLocation(body) {
    if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
    const wanted = text(body.path);
    if (wanted === '' || wanted.includes('\0')) return fail(400, 'path is required');
    if (!path.isAbsolute(wanted)) return fail(400, `${wanted} is not an absolute path`);
    if (body.label !== undefined && typeof body.label !== 'string') return fail(400, 'label must be text');
    if (!TIERS.includes(body.tier)) return fail(400, `tier must be one of ${TIERS.join(', ')}`);
    if (body.create !== undefined && body.create !== true) return fail(400, 'create may only be true');
    const target = path.resolve(wanted);
    if (locations.some((location) => path.resolve(location.path) === target)) return fail(409, `${wanted} is already a storage location`);
    if (fs.existsSync(target)) {
      if (!fs.statSync(target).isDirectory()) return fail(400, `${wanted} is not a folder`);
    } else if (body.create !== true) {
      return fail(404, `The folder ${wanted} does not exist.`, { canCreate: creatable(target) });
    } else if (!creatable(target)) {
      return fail(403, `Corvane only creates folders inside your home folder; ${wanted} is not.`);
    } else {
      fs.mkdirSync(target, { recursive: true });
    }
    added += 1;
    const label = text(body.label) || path.basename(target) || target;
    const location = {
      id: `location-${added}`,
      label,
      path: target,
      tier: body.tier,
      reserveBytes: 0,
      enabled: true,
      live: true,
      measuredWriteMbps: null,
      measuredReadMbps: null,
    };
    locations.push(location);
    return { status: 201, json: { location: present(location) } };
  }

  function changeLocation(location, body) {
    const keys = isRecord(body) ? Object.keys(body) : [];
    if (keys.length !== 1) return fail(400, 'send exactly one of label, tier, reserveBytes, enabled, acceptVolumeChange');
    const [key] = keys;
    const value = body[key];
    if (key === 'label') {
      if (text(value) === '') return fail(400, 'label must not be empty');
      location.label = text(value);
    } else if (key === 'tier') {
      if (!TIERS.includes(value)) return fail(400, `tier must be one of ${TIERS.join(', ')}`);
      location.tier = value;
    } else if (key === 'reserveBytes') {
      if (!Number.isSafeInteger(value) || value < 0) return fail(400, 'reserveBytes must be a whole number of bytes, at least 0');
      location.reserveBytes = value;
    } else if (key === 'enabled') {
      if (typeof value !== 'boolean') return fail(400, 'enabled must be true or false');
      location.enabled = value;
    } else if (key === 'acceptVolumeChange') {
      if (value !== true) return fail(400, 'acceptVolumeChange may only be true');
      if (!location.live) location.status = { ...location.status, volumeChanged: false };
    } else {
      return fail(400, `${key} cannot be changed`);
    }
    return { json: { location: present(location) } };
  }

  function setCategory(category, body) {
    const entries = isRecord(body) ? body.locations : undefined;
    if (!Array.isArray(entries)) return fail(400, 'locations must be a list');
    const seen = new Set();
    for (const entry of entries) {
      if (!isRecord(entry) || typeof entry.locationId !== 'string') return fail(400, 'each entry needs a locationId');
      if (!locationById(entry.locationId)) return fail(404, `unknown location ${entry.locationId}`);
      if (seen.has(entry.locationId)) return fail(400, `${entry.locationId} is listed twice`);
      seen.add(entry.locationId);
      if (category.id === 'hot-cache' && !(Number.isSafeInteger(entry.capBytes) && entry.capBytes >= GIB))
        return fail(400, 'capBytes must be a whole number of bytes, at least 1 GiB');
    }
    assignments = [
      ...assignments.filter((entry) => entry.category !== category.id),
      ...entries.map((entry, priority) => ({
        scope: 'category',
        category: category.id,
        locationId: entry.locationId,
        priority,
        capBytes: category.id === 'hot-cache' ? entry.capBytes : null,
      })),
    ];
    return { json: { ok: true } };
  }

  // The copy job advances with the clock: copying, then verifying, then finishing.
  function currentJob() {
    if (!job || job.state !== 'running') return job;
    const elapsed = Date.now() - job.startedAt;
    const { copyMs, verifyMs, finishMs } = copyTimes;
    if (elapsed < copyMs)
      job.progress = { phase: 'copying', copiedBytes: Math.floor(job.totalBytes * (elapsed / copyMs)), totalBytes: job.totalBytes };
    else if (elapsed < copyMs + verifyMs) job.progress = { phase: 'verifying', copiedBytes: job.totalBytes, totalBytes: job.totalBytes };
    else if (elapsed < copyMs + verifyMs + finishMs)
      job.progress = { phase: 'finishing', copiedBytes: job.totalBytes, totalBytes: job.totalBytes };
    else if (typeof copyTimes.failWith === 'string') Object.assign(job, { state: 'failed', progress: null, error: copyTimes.failWith });
    else {
      Object.assign(job, { state: 'succeeded', progress: null });
      const model = modelById(job.modelId);
      const location = locationById(job.locationId);
      if (model)
        model.copies.push({
          path: job.toPath,
          label: location?.label ?? job.toPath,
          sizeBytes: job.totalBytes,
          locationId: job.locationId,
        });
    }
    return job;
  }

  function presentJob() {
    const current = currentJob();
    if (!current) return null;
    return {
      state: current.state,
      progress: current.progress,
      modelId: current.modelId,
      toPath: current.toPath,
      error: current.error ?? null,
    };
  }

  // What a copy of a model to a location would be, or why it cannot be.
  function copyPlan(body) {
    if (!isRecord(body) || typeof body.modelId !== 'string' || typeof body.fromPath !== 'string' || typeof body.toLocationId !== 'string') {
      return { refusal: fail(400, 'modelId, fromPath and toLocationId are required') };
    }
    const model = modelById(body.modelId);
    if (!model) return { refusal: fail(404, `unknown model ${body.modelId}`) };
    const from = model.copies.find((copy) => copy.path === body.fromPath);
    if (!from) return { refusal: fail(400, `${body.fromPath} is not a copy of ${model.id}`) };
    const location = locationById(body.toLocationId);
    if (!location) return { refusal: fail(404, `unknown location ${body.toLocationId}`) };
    if (!usable(location)) return { reason: `${location.label} cannot be used right now.` };
    if (model.copies.some((copy) => copy.locationId === location.id || inside(location.path, copy.path)))
      return { reason: `${location.label} already holds a copy of ${model.id}.` };
    const status = statusOf(location);
    const size = from.sizeBytes ?? 0;
    if (typeof status.freeBytes === 'number' && status.freeBytes - size < (location.reserveBytes ?? 0))
      return { reason: `Not enough free space on ${location.label}.` };
    const separator = location.path.includes('\\') && !location.path.includes('/') ? '\\' : '/';
    const toPath = location.path.replace(/[\\/]+$/, '') + separator + 'models' + separator + (model.fileName ?? path.basename(from.path));
    return {
      model,
      location,
      from,
      plan: { ok: true, sizeBytes: size, targetLabel: location.label, toPath, freeBytes: status.freeBytes ?? null },
    };
  }

  const routes = [
    {
      method: 'GET',
      path: '/api/storage',
      answer: () => ({
        json: { localRoot, locations: locations.map(present), categories: clone(categories), assignments: clone(assignments) },
      }),
    },
    {
      method: 'GET',
      path: '/api/storage/resolve',
      answer: ({ query }) => {
        const category = categoryById(query.get('category') ?? '');
        if (!category) return fail(404, `unknown category ${query.get('category')}`);
        return { json: resolution(category.id) };
      },
    },
    { method: 'POST', path: '/api/storage/locations', answer: ({ body }) => addLocation(body) },
    {
      method: 'PATCH',
      path: /^\/api\/storage\/locations\/([^/]+)$/,
      answer: ({ match, body }) => {
        const location = locationById(decodedSegment(match[1]));
        return location ? changeLocation(location, body) : fail(404, 'unknown location');
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/storage\/locations\/([^/]+)$/,
      answer: ({ match }) => {
        const location = locationById(decodedSegment(match[1]));
        if (!location) return fail(404, 'unknown location');
        // The folder and its files stay; only the record goes.
        locations = locations.filter((candidate) => candidate !== location);
        assignments = assignments.filter((entry) => entry.locationId !== location.id);
        for (const model of models) {
          for (const key of Object.values(PIN_KEYS)) if (model.pins[key]?.locationId === location.id) model.pins[key] = null;
        }
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/storage\/locations\/([^/]+)\/measure$/,
      answer: ({ match }) => {
        const location = locationById(decodedSegment(match[1]));
        if (!location) return fail(404, 'unknown location');
        if (statusOf(location).online !== true) return fail(409, `${location.label} is offline`);
        location.measuredWriteMbps = measurement.writeMbps ?? null;
        location.measuredReadMbps = measurement.readMbps ?? null;
        return { json: { location: present(location) } };
      },
    },
    {
      method: 'PUT',
      path: /^\/api\/storage\/categories\/([^/]+)$/,
      answer: ({ match, body }) => {
        const category = categoryById(decodedSegment(match[1]));
        return category ? setCategory(category, body) : fail(404, 'unknown category');
      },
    },
    {
      method: 'GET',
      path: '/api/storage/unreferenced',
      answer: () => ({ json: { items: clone(leftovers), totalBytes: leftovers.reduce((sum, item) => sum + (item.sizeBytes ?? 0), 0) } }),
    },
    {
      method: 'POST',
      path: '/api/storage/unreferenced/delete',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.path !== 'string' || body.confirm !== body.path)
          return fail(400, 'confirm must repeat the exact path');
        const item = leftovers.find((candidate) => candidate.path === body.path);
        if (!item) return fail(404, `${body.path} is not a leftover file`);
        if (item.kind === RUNTIME_COPY) return fail(409, 'runtime copies are removed from the Local AI section');
        leftovers = leftovers.filter((candidate) => candidate !== item);
        return { json: { ok: true } };
      },
    },
    { method: 'GET', path: '/api/storage/models', answer: () => ({ json: { models: clone(models), job: presentJob() } }) },
    {
      method: 'PUT',
      path: '/api/storage/pins',
      answer: ({ body }) => {
        if (!isRecord(body) || !(body.category in PIN_KEYS) || body.itemKind !== 'model')
          return fail(400, 'category must be "models" or "hot-cache" and itemKind "model"');
        const model = modelById(body.itemId);
        if (!model) return fail(404, `unknown model ${body.itemId}`);
        const location = locationById(body.locationId);
        if (!location) return fail(404, `unknown location ${body.locationId}`);
        if (!usable(location)) return fail(409, `${location.label} cannot be used right now`);
        model.pins[PIN_KEYS[body.category]] = { locationId: location.id };
        return { json: { ok: true } };
      },
    },
    {
      method: 'DELETE',
      path: '/api/storage/pins',
      answer: ({ body }) => {
        if (!isRecord(body) || !(body.category in PIN_KEYS) || body.itemKind !== 'model')
          return fail(400, 'category must be "models" or "hot-cache" and itemKind "model"');
        const model = modelById(body.itemId);
        if (!model) return fail(404, `unknown model ${body.itemId}`);
        model.pins[PIN_KEYS[body.category]] = null;
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/storage/models/move/plan',
      answer: ({ body }) => {
        const result = copyPlan(body);
        if (result.refusal) return result.refusal;
        return { json: result.reason ? { ok: false, reason: result.reason } : result.plan };
      },
    },
    {
      method: 'POST',
      path: '/api/storage/models/move',
      answer: ({ body }) => {
        if (currentJob()?.state === 'running') return fail(409, 'a copy is already running');
        const result = copyPlan(body);
        if (result.refusal) return result.refusal;
        if (result.reason) return fail(409, result.reason);
        job = {
          state: 'running',
          startedAt: Date.now(),
          modelId: result.model.id,
          locationId: result.location.id,
          toPath: result.plan.toPath,
          totalBytes: result.plan.sizeBytes,
          progress: null,
        };
        return { json: { job: presentJob() } };
      },
    },
    {
      method: 'POST',
      path: '/api/storage/models/move/cancel',
      answer: () => {
        if (currentJob()?.state !== 'running') return fail(409, 'no copy is running');
        Object.assign(job, { state: 'cancelled', progress: null });
        return { json: { job: presentJob() } };
      },
    },
    {
      method: 'POST',
      path: '/api/storage/models/copies/remove',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.path !== 'string' || body.confirm !== body.path)
          return fail(400, 'confirm must repeat the exact path');
        const model = modelById(body.modelId);
        if (!model) return fail(404, `unknown model ${body.modelId}`);
        const copy = model.copies.find((candidate) => candidate.path === body.path);
        if (!copy) return fail(404, `${body.path} is not a copy of ${model.id}`);
        if (model.copies.length < 2) return fail(409, `the only copy of ${model.id} cannot be deleted`);
        if (currentJob()?.state === 'running' && job.modelId === model.id) return fail(409, `a copy of ${model.id} is running`);
        model.copies = model.copies.filter((candidate) => candidate !== copy);
        return { json: { ok: true } };
      },
    },
  ];

  return withFailures(routes, fixture.failures);
};
