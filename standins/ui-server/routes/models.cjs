'use strict';
// Model intake: the local providers' inventory with its VRAM fit plan, and intake runs that
// benchmark models one suite at a time. The inventory "loads" for inventoryRefreshMs after the
// stand-in starts and after every GET /api/intake?refresh=true (sources are then still being
// checked); a run finishes one suite of one model every stepMs, and once done its models count
// as measured and the fixture's `dominated` models are reported.
//   GET  /api/intake[?refresh=true]      {reachable, inventoryRefreshing, endpoint, sources, hardware, plan}
//   POST /api/intake/run                 body {refreshMeasured}: {id}; 409 while a run runs
//   GET  /api/intake/run/{id}/status     the run: {id, state, currentModel, currentSuite, results, ...}
const crypto = require('node:crypto');
const path = require('node:path');
const { clone, decodedSegment, isRecord, list } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const nameOf = (model) => (isRecord(model) ? String(model.name) : String(model));

// The same model and suite always score the same, so a run is repeatable.
function score(model, suite) {
  const digest = crypto.createHash('sha256').update(`${model}\u0000${suite}`).digest();
  const total = 10;
  return { passed: digest[0] % (total + 1), total };
}

module.exports = function modelRoutes({ fixture, startedAt }) {
  const refreshMs = Number.isFinite(fixture.inventoryRefreshMs) ? fixture.inventoryRefreshMs : 2500;
  const stepMs = Number.isFinite(fixture.stepMs) && fixture.stepMs > 0 ? fixture.stepMs : 700;
  const suites = list(fixture.suites).length > 0 ? list(fixture.suites).map(String) : ['coding-basic'];
  const plan = isRecord(fixture.plan) ? clone(fixture.plan) : {};
  for (const key of ['newModels', 'alreadyMeasured', 'tooLarge', 'skipped']) plan[key] = list(plan[key]);
  const runs = new Map();
  let refreshingUntil = startedAt + refreshMs;
  let loadedOnce = false;
  let sequence = 0;

  function refreshing() {
    if (Date.now() < refreshingUntil) return true;
    loadedOnce = true;
    return false;
  }

  // A run's state at this moment; the first reading after its end moves its models.
  function runState(run) {
    const pairs = run.models.flatMap((model) => suites.map((suite) => ({ model, suite })));
    const finished = Math.max(0, Math.min(pairs.length, Math.floor((Date.now() - run.startedAt) / stepMs) - 1));
    const results = pairs.slice(0, finished).map(({ model, suite }) => {
      const { passed, total } = score(model, suite);
      return { model, suiteId: suite, passRate: passed / total, passed, total };
    });
    const done = finished === pairs.length;
    if (done && !run.settled) {
      run.settled = true;
      const measured = new Set(plan.alreadyMeasured.map(nameOf));
      const moved = plan.newModels.filter((model) => run.models.includes(nameOf(model)));
      plan.newModels = plan.newModels.filter((model) => !run.models.includes(nameOf(model)));
      plan.alreadyMeasured.push(...moved.filter((model) => !measured.has(nameOf(model))));
    }
    const next = pairs[finished];
    return {
      id: run.id,
      state: done ? 'done' : 'running',
      refreshMeasured: run.refreshMeasured,
      ...(done || !next ? {} : { currentModel: next.model, currentSuite: next.suite }),
      results,
      benchmarkModelCount: run.models.length,
      newModelCount: run.newModelCount,
      dominated: done ? list(fixture.dominated) : [],
    };
  }

  return [
    {
      method: 'GET',
      path: '/api/intake',
      answer: ({ query }) => {
        if (query.get('refresh') === 'true' && !refreshing()) refreshingUntil = Date.now() + refreshMs;
        const checking = refreshing();
        const sources = list(fixture.sources).map((source) => {
          if (!checking || !isRecord(source)) return source;
          const { reachable, ...rest } = source;
          return rest;
        });
        const shownPlan =
          checking && !loadedOnce
            ? { vramMb: plan.vramMb, headroomFactor: plan.headroomFactor, newModels: [], alreadyMeasured: [], tooLarge: [], skipped: [] }
            : plan;
        return {
          json: {
            reachable: list(fixture.sources).some((source) => isRecord(source) && source.reachable === true),
            inventoryRefreshing: checking,
            endpoint: fixture.endpoint ?? 'http://127.0.0.1:11434',
            sources,
            hardware: fixture.hardware ?? {},
            plan: shownPlan,
          },
        };
      },
    },
    {
      method: 'POST',
      path: '/api/intake/run',
      answer: ({ body }) => {
        if ([...runs.values()].some((run) => runState(run).state === 'running')) {
          return { status: 409, json: { error: 'an intake job is already running' } };
        }
        const refreshMeasured = isRecord(body) && body.refreshMeasured === true;
        const fresh = plan.newModels.map(nameOf);
        const models = refreshMeasured ? [...fresh, ...plan.alreadyMeasured.map(nameOf)] : fresh;
        if (models.length === 0) return { status: 400, json: { error: 'no models to benchmark' } };
        sequence += 1;
        const id = `intake-${sequence}`;
        runs.set(id, { id, refreshMeasured, models, newModelCount: fresh.length, startedAt: Date.now(), settled: false });
        return { json: { id } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/intake\/run\/([^/]+)\/status$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        if (id === null) return { status: 400, json: { error: 'the run id is not a valid percent-encoded segment' } };
        const run = runs.get(id);
        if (!run) return { status: 404, json: { error: `intake run ${id} not found` } };
        return { json: runState(run) };
      },
    },
  ];
};
