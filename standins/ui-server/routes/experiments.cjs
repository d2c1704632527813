'use strict';
// The Experiments workspace: evaluations (list, compare, delete), benchmarks (suites, models,
// history, run), the capability map with the coverage, prune and leaderboard analyses drawn
// from its cells, and the community board.
//
// State changes as a workbench's would: a delete removes the evaluation; a run joins the
// history as "running" and, `runDurationMs` (fixture, default 4000) after it started, turns
// "completed", adds its samples to the capability cells of its suite's families at the local
// tier, and so changes coverage, prune and leaderboard. A model's results come from its
// `profiles` entry: pass rate = quality + its strength in the domain − the family's difficulty, latency = speedMs × (1 +
// difficulty), so every run of the same model on the same family agrees.
//
// Fixture (experiments.json): evals [{id, name, status, score, passedTasks, totalTasks,
// createdAt, results: {taskId: "pass"|"fail"}}], models (texts or {id, provider, tags}),
// profiles {modelId: {quality, speedMs, strengths: {domain: extra pass rate}}}, suites [{id, version, taskCount, families:
// [{domain, contextDepth, difficulty}]}], history (benchmark runs), localTier, minSamples,
// samplesPerRun, cells (capability cells, each may carry `regressions`), board {configured,
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const round = (value, places) => Number(value.toFixed(places));
const clamp01 = (value) => Math.min(1, Math.max(0, value));
const familyKey = (cell) => JSON.stringify([cell.domain, cell.contextDepth, cell.vramTier]);
const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

module.exports = function experimentRoutes({ fixture }) {
  const evals = (Array.isArray(fixture.evals) ? fixture.evals : []).filter(isRecord);
  const models = Array.isArray(fixture.models) ? fixture.models : [];
  const profiles = isRecord(fixture.profiles) ? fixture.profiles : {};
  const suites = (Array.isArray(fixture.suites) ? fixture.suites : []).filter(isRecord);
  const history = (Array.isArray(fixture.history) ? fixture.history : []).filter(isRecord);
  const cells = (Array.isArray(fixture.cells) ? fixture.cells : []).filter(isRecord);
  const localTier = typeof fixture.localTier === 'string' ? fixture.localTier : '24GB';
  const minSamples = Number.isInteger(fixture.minSamples) ? fixture.minSamples : 10;
  const samplesPerRun = Number.isInteger(fixture.samplesPerRun) ? fixture.samplesPerRun : 6;
  const runDurationMs = Number.isFinite(fixture.runDurationMs) ? fixture.runDurationMs : 4000;
  const board = isRecord(fixture.board) ? fixture.board : { configured: false };
  const pending = new Map(); // run id → {due, models, suite}
  let runSequence = history.length;

  const modelIds = models
    .map((entry) => (typeof entry === 'string' ? entry : isRecord(entry) ? entry.id : null))
    .filter((id) => typeof id === 'string' && id !== '');
  const modelEntry = (id) => models.find((entry) => entry === id || (isRecord(entry) && entry.id === id));
  const isCloud = (id) => {
    const entry = modelEntry(id);
    if (!isRecord(entry)) return false;
    return (Array.isArray(entry.tags) && entry.tags.includes('cloud')) || entry.provider === 'anthropic' || entry.provider === 'openai';
  };

  function addSamples(model, family, n) {
    const profile = isRecord(profiles[model]) ? profiles[model] : { quality: 0.6, speedMs: 4000 };
    const strength =
      isRecord(profile.strengths) && Number.isFinite(profile.strengths[family.domain]) ? profile.strengths[family.domain] : 0;
    const rate = clamp01(profile.quality + strength - (family.difficulty ?? 0));
    const duration = profile.speedMs * (1 + (family.difficulty ?? 0));
    const place = { model, domain: family.domain, contextDepth: family.contextDepth, vramTier: localTier };
    const cell = cells.find((candidate) => familyKey(candidate) === familyKey(place) && candidate.model === model);
    if (!cell) {
      cells.push({ ...place, passRate: round(rate, 3), avgDurationMs: Math.round(duration), n });
      return rate;
    }
    const total = (cell.n ?? 0) + n;
    cell.passRate = round(((cell.passRate ?? 0) * (cell.n ?? 0) + rate * n) / total, 3);
    cell.avgDurationMs = Math.round(
      Number.isFinite(cell.avgDurationMs) ? (cell.avgDurationMs * (cell.n ?? 0) + duration * n) / total : duration,
    );
    cell.n = total;
    return rate;
  }

  // Finishes the runs whose time has come.
  function advance() {
    const now = Date.now();
    for (const [id, run] of pending) {
      if (now < run.due) continue;
      pending.delete(id);
      const entry = history.find((candidate) => candidate.id === id);
      const rates = [];
      for (const model of run.models) for (const family of run.suite.families ?? []) rates.push(addSamples(model, family, samplesPerRun));
      if (entry) {
        entry.status = 'completed';
        entry.score = rates.length > 0 ? round(rates.reduce((a, b) => a + b, 0) / rates.length, 3) : 0;
      }
    }
  }

  function servedCell(cell) {
    const { regressions, ...shown } = cell;
    return shown;
  }

  function coverage() {
    const local = cells.filter((cell) => cell.vramTier === localTier);
    const routed = [...new Set(local.map((cell) => cell.model))].sort(byText);
    const familyList = [];
    for (const cell of local) {
      if (!familyList.some((family) => family.domain === cell.domain && family.contextDepth === cell.contextDepth)) {
        familyList.push({ domain: cell.domain, contextDepth: cell.contextDepth });
      }
    }
    familyList.sort((a, b) => byText(a.domain, b.domain) || byText(a.contextDepth, b.contextDepth));
    let openCells = 0;
    const families = familyList.map((family) => {
      const rows = routed.map((modelId) => {
        const cell = local.find(
          (candidate) =>
            candidate.model === modelId && candidate.domain === family.domain && candidate.contextDepth === family.contextDepth,
        );
        const n = cell ? (cell.n ?? 0) : 0;
        const status = !cell || n === 0 ? 'missing' : n < minSamples ? 'under-sampled' : 'measured';
        return { modelId, status, n };
      });
      const gaps = rows.filter((row) => row.status !== 'measured').length;
      openCells += gaps;
      return { ...family, gaps, rows };
    });
    const measuredModels = new Set(cells.map((cell) => cell.model));
    return {
      families,
      openCells,
      vramTier: localTier,
      minSamples,
      unmeasuredModels: modelIds.filter((id) => !measuredModels.has(id)).map((modelId) => ({ modelId })),
    };
  }

  // A model is strictly dominated when another has a cell in each of its families, at least
  // as good in all of them and better in one.
  function prune() {
    const byModel = new Map();
    for (const cell of cells) byModel.set(cell.model, [...(byModel.get(cell.model) ?? []), cell]);
    const dominated = [];
    for (const [model, own] of [...byModel].sort(([a], [b]) => byText(a, b))) {
      for (const [other, theirs] of [...byModel].sort(([a], [b]) => byText(a, b))) {
        if (other === model) continue;
        const pairs = own.map((cell) => [cell, theirs.find((candidate) => familyKey(candidate) === familyKey(cell))]);
        if (pairs.some(([, better]) => !better)) continue;
        if (!pairs.every(([cell, better]) => better.passRate >= cell.passRate)) continue;
        if (!pairs.some(([cell, better]) => better.passRate > cell.passRate)) continue;
        dominated.push({
          model,
          dominatedBy: other,
          evidenceCells: pairs.map(([cell, better]) => ({
            domain: cell.domain,
            contextDepth: cell.contextDepth,
            vramTier: cell.vramTier,
            passRate: cell.passRate,
            byPassRate: better.passRate,
          })),
        });
        break;
      }
    }
    return { dominated };
  }

  function leaderboard() {
    const groups = new Map();
    for (const cell of cells) groups.set(familyKey(cell), [...(groups.get(familyKey(cell)) ?? []), cell]);
    return [...groups.values()]
      .map((members) => {
        const ranked = [...members].sort(
          (a, b) => b.passRate - a.passRate || (a.avgDurationMs ?? Infinity) - (b.avgDurationMs ?? Infinity),
        );
        const { domain, contextDepth, vramTier } = ranked[0];
        return {
          domain,
          contextDepth,
          vramTier,
          rows: ranked.map((cell, index) => ({
            rank: index + 1,
            model: cell.model,
            passRate: cell.passRate,
            avgDurationMs: cell.avgDurationMs,
            n: cell.n,
            regressions: cell.regressions ?? 0,
          })),
        };
      })
      .sort((a, b) => byText(a.domain, b.domain) || byText(a.contextDepth, b.contextDepth) || byText(a.vramTier, b.vramTier));
  }

  const servedEval = ({ results, ...shown }) => shown;

  return [
    { method: 'GET', path: '/api/evals', answer: () => ({ json: { evals: evals.map(servedEval) } }) },
    {
      method: 'GET',
      path: '/api/evals/compare',
      answer: ({ query }) => {
        const [a, b] = [query.get('a'), query.get('b')];
        if (!a || !b) return { status: 400, json: { error: 'compare needs the ids a and b' } };
        const [left, right] = [a, b].map((id) => evals.find((run) => run.id === id));
        if (!left || !right) return { status: 404, json: { error: `eval ${left ? b : a} not found` } };
        const tasks = [...new Set([...Object.keys(left.results ?? {}), ...Object.keys(right.results ?? {})])].sort(byText);
        return {
          json: {
            a: servedEval(left),
            b: servedEval(right),
            scoreDelta: round((right.score ?? 0) - (left.score ?? 0), 4),
            changed: tasks
              .filter((task) => (left.results ?? {})[task] !== (right.results ?? {})[task])
              .map((task) => ({ task, a: (left.results ?? {})[task] ?? null, b: (right.results ?? {})[task] ?? null })),
          },
        };
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/evals\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        if (id === null) return { status: 400, json: { error: 'the eval id is not a valid percent-encoded segment' } };
        const index = evals.findIndex((run) => run.id === id);
        if (index < 0) return { status: 404, json: { error: `eval ${id} not found` } };
        evals.splice(index, 1);
        return { status: 204 };
      },
    },
    {
      method: 'GET',
      path: '/api/admin/benchmark/history',
      answer: () => {
        advance();
        return { json: { runs: [...history].sort((a, b) => byText(String(b.createdAt), String(a.createdAt))) } };
      },
    },
    { method: 'GET', path: '/api/admin/models', answer: () => ({ json: { models } }) },
    {
      method: 'GET',
      path: '/api/admin/benchmark/suites',
      answer: () => ({ json: { suites: suites.map(({ id, version, taskCount }) => ({ id, version, taskCount })) } }),
    },
    {
      method: 'POST',
      path: '/api/admin/benchmark/run',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.suiteId !== 'string' || body.suiteId === '')
          return { status: 400, json: { error: 'suiteId is required' } };
        const suite = suites.find((candidate) => candidate.id === body.suiteId) ?? (body.suiteId === 'built-in' ? suites[0] : undefined);
        if (!suite) return { status: 404, json: { error: `suite ${body.suiteId} not found` } };
        let chosen;
        if (body.models === undefined) chosen = modelIds.filter((id) => !isCloud(id));
        else if (!Array.isArray(body.models) || body.models.some((id) => typeof id !== 'string'))
          return { status: 400, json: { error: 'models must be a list of ids' } };
        else {
          const unknown = body.models.find((id) => !modelIds.includes(id));
          if (unknown !== undefined) return { status: 404, json: { error: `model ${unknown} not found` } };
          chosen = [...new Set(body.models)];
        }
        runSequence += 1;
        const id = `bench-${String(runSequence).padStart(4, '0')}`;
        history.push({
          id,
          name: `${body.suiteId} · ${chosen.length} ${chosen.length === 1 ? 'model' : 'models'}`,
          status: 'running',
          suiteId: body.suiteId,
          suiteVersion: suite.version,
          taskCount: (suite.families ?? []).length * chosen.length * samplesPerRun,
          createdAt: new Date().toISOString(),
        });
        pending.set(id, { due: Date.now() + runDurationMs, models: chosen, suite });
        return { status: 202, json: { runId: id, models: chosen } };
      },
    },
    {
      method: 'GET',
      path: '/api/capability-map',
      answer: () => {
        advance();
        return { json: { cells: cells.map(servedCell), localTier, runCount: history.filter((run) => run.status === 'completed').length } };
      },
    },
    { method: 'GET', path: '/api/coverage', answer: () => (advance(), { json: coverage() }) },
    { method: 'GET', path: '/api/prune', answer: () => (advance(), { json: prune() }) },
    { method: 'GET', path: '/api/leaderboard', answer: () => (advance(), { json: { groups: leaderboard() } }) },
    {
      method: 'GET',
      path: '/api/board/leaderboard',
      answer: () => ({
        json:
          board.configured === true
            ? { configured: true, groups: Array.isArray(board.groups) ? board.groups : [] }
            : { configured: false, groups: [] },
      }),
    },
    {
      method: 'GET',
      path: '/api/board/accounts',
      answer: () => ({ json: { accounts: board.configured === true && Array.isArray(board.accounts) ? board.accounts : [] } }),
    },
  ];
};
