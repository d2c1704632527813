'use strict';
// Serving local models: the memory guardrail with its preview, GPU placement with the card
// speed measurement, the GPU lanes and the leases non-model jobs hold on them, and the
// externally managed Tressolan server. Writes change what the next read answers.
//   - A reserve below 64 MiB of VRAM (overall or for a card) is refused 409 unless the request
//     says `acknowledgeLowReserve` true; a null in a patch restores the built-in default.
//   - The measurement is refused 409 while the stored mode is "off".
//   - A holder whose fixture entry has `refuse` {status, error} refuses its release that way.
//   - Tressolan's `stopOutlived` fixture flag makes a stop answer `released` false, the
//     engine still running.
// The fixture's `failures` map "METHOD /path" to an answer {status, json} given instead.
//   GET|PUT /api/memory-guardrail {patch, acknowledgeLowReserve}; POST /api/memory-guardrail/preview {modelId, patch}
//   GET|PUT /api/gpu-placement {patch, by}; POST /api/gpu-placement/bench
//   GET /api/gpu-placement/lanes; DELETE /api/gpu-placement/lease/{id}
//   GET /api/v1/providers/tressolan/status; POST .../start, .../stop; PUT .../config {engineConfig}
const { clone, decodedSegment, fail, isRecord, list, withFailures } = require('../route-helpers.cjs');
const mib = (value) => typeof value === 'number' && Number.isFinite(value) && value >= 0;
const LOW_RESERVE_MIB = 64;
const POLICY_KEYS = ['vramReserveMiB', 'vramReserveMiBByLane', 'ramReserveMiB', 'maxCpuLayerFraction', 'mode', 'cudaOverheadMiB'];
const BUILT_IN = {
  vramReserveMiB: 1024,
  vramReserveMiBByLane: {},
  ramReserveMiB: 4096,
  maxCpuLayerFraction: 0.1,
  mode: 'enforce',
  cudaOverheadMiB: 300,
};

module.exports = function settingsServingRoutes({ fixture }) {
  const guardrail = isRecord(fixture.memoryGuardrail) ? clone(fixture.memoryGuardrail) : {};
  const defaults = { ...BUILT_IN, ...(isRecord(guardrail.defaults) ? guardrail.defaults : {}) };
  let policy = { ...defaults, ...(isRecord(guardrail.policy) ? guardrail.policy : {}) };
  const gpuLanes = list(guardrail.gpuLanes).filter(isRecord);
  const needs = isRecord(guardrail.modelNeeds) ? guardrail.modelNeeds : {};

  const placement = isRecord(fixture.gpuPlacement) ? clone(fixture.gpuPlacement) : {};
  const settings = {
    strategy: 'single-card',
    preferredLanes: [],
    measureSpeed: 'on-first-load',
    maxLoadedModels: 8,
    perModel: {},
    ...(placement.settings ?? {}),
  };
  const strategies = list(placement.strategies).filter(isRecord);
  const modes = list(placement.measureSpeedModes).filter(isRecord);
  const placementLanes = list(placement.lanes).filter(isRecord);
  const history = list(placement.history).filter(isRecord);
  const bench = isRecord(placement.bench) ? placement.bench : { measured: [], skipped: [] };

  const leases = isRecord(fixture.gpuLanes) ? clone(fixture.gpuLanes) : { lanes: [], queued: [] };
  const tressolan = {
    ready: false,
    running: false,
    endpoint: null,
    models: [],
    configPath: '',
    ...(isRecord(fixture.tressolan) ? clone(fixture.tressolan) : {}),
  };

  const guardrailReply = () => ({
    policy: clone(policy),
    gpuLanes: clone(gpuLanes),
    hardware: clone(guardrail.hardware ?? {}),
    recommended: clone(guardrail.recommended ?? {}),
  });

  // The policy a patch makes, or the text of why it is refused.
  function patched(patch) {
    if (!isRecord(patch)) return { error: 'patch must be an object' };
    const next = { ...policy };
    for (const [key, value] of Object.entries(patch)) {
      if (!POLICY_KEYS.includes(key)) return { error: `${key} is not a reserve setting` };
      if (value === null) {
        next[key] = clone(defaults[key]);
      } else if (key === 'mode') {
        if (value !== 'enforce' && value !== 'warn') return { error: 'mode must be "enforce" or "warn"' };
        next.mode = value;
      } else if (key === 'maxCpuLayerFraction') {
        if (typeof value !== 'number' || !(value >= 0 && value <= 1)) return { error: 'maxCpuLayerFraction must be from 0 to 1' };
        next.maxCpuLayerFraction = value;
      } else if (key === 'vramReserveMiBByLane') {
        if (!isRecord(value)) return { error: 'vramReserveMiBByLane must map card ids to MiB' };
        for (const [lane, reserve] of Object.entries(value)) {
          if (!gpuLanes.some((candidate) => candidate.laneId === lane)) return { error: `unknown card ${lane}` };
          if (!mib(reserve)) return { error: `the reserve of ${lane} must be a number of MiB, at least 0` };
        }
        next.vramReserveMiBByLane = { ...value };
      } else {
        if (!mib(value)) return { error: `${key} must be a number of MiB, at least 0` };
        next[key] = value;
      }
    }
    return { next };
  }

  function lowReserve(patch) {
    const overall = typeof patch.vramReserveMiB === 'number' && patch.vramReserveMiB < LOW_RESERVE_MIB;
    const lanes =
      isRecord(patch.vramReserveMiBByLane) && Object.values(patch.vramReserveMiBByLane).some((reserve) => reserve < LOW_RESERVE_MIB);
    return overall || lanes;
  }

  function admission(withPolicy, need) {
    const free = guardrail.hardware?.vramFreeMiB ?? 0;
    const headroom = free - withPolicy.vramReserveMiB - need;
    const admitted = headroom >= 0 || withPolicy.mode === 'warn';
    return {
      admitted,
      vramMiB: need,
      vramHeadroomMiB: headroom,
      reason: admitted
        ? null
        : `needs about ${need} MiB but only ${Math.max(0, free - withPolicy.vramReserveMiB)} MiB are free above the reserve`,
    };
  }

  // A placement patch applied to a copy of the settings, or the text of why it is refused.
  function placementPatched(patch) {
    if (!isRecord(patch)) return { error: 'patch must be an object' };
    const next = clone(settings);
    const laneKnown = (lane) => placementLanes.some((candidate) => candidate.laneId === lane);
    const lanesOk = (value) => Array.isArray(value) && value.length <= 1 && value.every(laneKnown);
    for (const [key, value] of Object.entries(patch)) {
      if (key === 'strategy') {
        if (!strategies.some((choice) => choice.id === value)) return { error: `unknown strategy ${JSON.stringify(value)}` };
        next.strategy = value;
      } else if (key === 'preferredLanes') {
        if (value !== null && !lanesOk(value)) return { error: 'preferredLanes must be null or one known card' };
        next.preferredLanes = value ?? [];
      } else if (key === 'measureSpeed') {
        if (!modes.some((choice) => choice.id === value)) return { error: `unknown measureSpeed ${JSON.stringify(value)}` };
        next.measureSpeed = value;
      } else if (key === 'maxLoadedModels') {
        if (!Number.isInteger(value) || value < 1 || value > 64) return { error: 'maxLoadedModels must be a whole number from 1 to 64' };
        next.maxLoadedModels = value;
      } else if (key === 'perModel') {
        if (!isRecord(value)) return { error: 'perModel must map model ids to overrides' };
        for (const [id, override] of Object.entries(value)) {
          if (override === null) {
            delete next.perModel[id];
            continue;
          }
          if (!isRecord(override) || Object.keys(override).length === 0)
            return { error: `the override of ${id} needs a strategy or a card` };
          if (override.strategy !== undefined && !strategies.some((choice) => choice.id === override.strategy))
            return { error: `unknown strategy ${JSON.stringify(override.strategy)}` };
          if (override.preferredLanes !== undefined && !lanesOk(override.preferredLanes))
            return { error: 'preferredLanes must be one known card' };
          next.perModel[id] = clone(override);
        }
      } else {
        return { error: `${key} is not a placement setting` };
      }
    }
    return { next };
  }

  const placementReply = () => ({
    settings: clone(settings),
    strategies: clone(strategies),
    measureSpeedModes: clone(modes),
    lanes: clone(placementLanes),
    history: clone(history),
  });
  const leasesReply = () => ({
    lanes: list(leases.lanes).map((lane) => ({
      ...clone(lane),
      holders: list(lane.holders).map(({ refuse, ...holder }) => clone(holder)),
    })),
    queued: clone(list(leases.queued)),
  });
  const tressolanReply = () => {
    const { stopOutlived, ...status } = tressolan;
    return clone(status);
  };

  const routes = [
    { method: 'GET', path: '/api/memory-guardrail', answer: () => ({ json: guardrailReply() }) },
    {
      method: 'PUT',
      path: '/api/memory-guardrail',
      answer: ({ body }) => {
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        const { next, error } = patched(body.patch);
        if (error) return fail(400, error);
        if (lowReserve(body.patch) && body.acknowledgeLowReserve !== true) {
          return fail(409, "A VRAM reserve under 64 MiB can take the display's memory; send acknowledgeLowReserve to keep it.");
        }
        policy = next;
        return { json: guardrailReply() };
      },
    },
    {
      method: 'POST',
      path: '/api/memory-guardrail/preview',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.modelId !== 'string') return fail(400, 'modelId is required');
        if (!mib(needs[body.modelId])) return fail(404, `no size is known for ${body.modelId}`);
        const { next, error } = patched(body.patch ?? {});
        if (error) return fail(400, error);
        return { json: { current: admission(policy, needs[body.modelId]), proposed: admission(next, needs[body.modelId]) } };
      },
    },
    { method: 'GET', path: '/api/gpu-placement', answer: () => ({ json: placementReply() }) },
    {
      method: 'PUT',
      path: '/api/gpu-placement',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.by !== 'string' || body.by.trim() === '') return fail(400, 'patch and by are required');
        const { next, error } = placementPatched(body.patch);
        if (error) return fail(400, error);
        Object.assign(settings, next);
        history.push({ at: new Date().toISOString(), by: body.by });
        return { json: placementReply() };
      },
    },
    {
      method: 'POST',
      path: '/api/gpu-placement/bench',
      answer: () => {
        if (placementLanes.length === 0) return fail(409, 'no GPU to measure');
        if (settings.measureSpeed === 'off') return fail(409, 'card speed measurement is off');
        return { json: clone(bench) };
      },
    },
    { method: 'GET', path: '/api/gpu-placement/lanes', answer: () => ({ json: leasesReply() }) },
    {
      method: 'DELETE',
      path: /^\/api\/gpu-placement\/lease\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        const lane = list(leases.lanes).find((candidate) => list(candidate.holders).some((holder) => holder.id === id));
        if (!lane) return fail(404, `no lease ${id}`);
        const holder = lane.holders.find((candidate) => candidate.id === id);
        if (isRecord(holder.refuse))
          return { status: holder.refuse.status ?? 409, json: { error: holder.refuse.error ?? 'the lease cannot be released now' } };
        const size = holder.needMiB ?? holder.minMiB ?? 0;
        lane.holders = lane.holders.filter((candidate) => candidate !== holder);
        lane.leasedMiB = Math.max(0, (lane.leasedMiB ?? 0) - size);
        lane.freeMiB = (lane.freeMiB ?? 0) + size;
        lane.headroomMiB = (lane.headroomMiB ?? 0) + size;
        return { json: { ok: true, released: id } };
      },
    },
    { method: 'GET', path: '/api/v1/providers/tressolan/status', answer: () => ({ json: tressolanReply() }) },
    {
      method: 'POST',
      path: '/api/v1/providers/tressolan/start',
      answer: () => {
        if (tressolan.running) return fail(409, 'Tressolan is already running');
        Object.assign(tressolan, { running: true, ready: true });
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/v1/providers/tressolan/stop',
      answer: () => {
        if (!tressolan.running) return fail(409, 'Tressolan is not running');
        // The server unloaded but its engine process lives on: the memory is still held.
        if (tressolan.stopOutlived === true) return { json: { ok: true, released: false } };
        Object.assign(tressolan, { running: false, ready: false });
        return { json: { ok: true, released: true } };
      },
    },
    {
      method: 'PUT',
      path: '/api/v1/providers/tressolan/config',
      answer: ({ body }) => {
        const config = isRecord(body) && typeof body.engineConfig === 'string' ? body.engineConfig.trim() : '';
        if (config === '') return fail(400, 'engineConfig must name the engine config file');
        tressolan.configPath = config;
        return { json: { ok: true, configPath: config } };
      },
    },
  ];

  return withFailures(routes, fixture.failures);
};
