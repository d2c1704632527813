'use strict';
// Live activity. The fixture's `jobs` run on a clock that starts at the first read of the feed:
// each starts `startAfterSeconds` in, makes a tool call every `secondsPerCall` up to its
// budget, finishes after `durationSeconds` and starts again every `cycleSeconds`, so an open
// page sees jobs appear, progress and finish. The archive (generated from `archive`) answers
// with server-side filters, sorting, paging and facets; delegations advance queued → running
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const records = (value) => (Array.isArray(value) ? value.filter(isRecord) : []);
const EDIT_TOOLS = new Set(['edit_file', 'apply_patch', 'write_file']);

module.exports = function liveRoutes({ fixture }) {
  const jobs = records(fixture.jobs);
  const cycle = Math.max(10, Number(fixture.cycleSeconds) || 90);
  const seededRecent = records(fixture.recent);
  const delegations = records(fixture.delegations);
  let clockStart = null;

  const secondsIn = (now) => {
    if (clockStart === null) clockStart = now;
    return (now - clockStart) / 1000;
  };

  const iso = (ms) => new Date(ms).toISOString();

  // Every started instance of every job by now, newest last.
  function instances(now) {
    const t = secondsIn(now);
    const out = [];
    for (const job of jobs) {
      const start = Number(job.startAfterSeconds) || 0;
      if (t < start) continue;
      const last = Math.floor((t - start) / cycle);
      for (let n = Math.max(0, last - 3); n <= last; n += 1) {
        const begun = start + n * cycle;
        const elapsed = t - begun;
        const duration = Number(job.durationSeconds) || 30;
        out.push({ job, n, begunAt: clockStart + begun * 1000, elapsed: Math.min(elapsed, duration), running: elapsed < duration });
      }
    }
    return out.sort((a, b) => a.begunAt - b.begunAt);
  }

  const shortId = (instance) => `${instance.job.id}-${instance.n + 1}`;
  const fullId = (instance) => `rez-trace-${instance.job.id}-${String(instance.n + 1).padStart(4, '0')}`;

  function callsMade(instance) {
    const { job, elapsed } = instance;
    const max = Number(job.maxToolCalls) || 20;
    const per = Number(job.secondsPerCall) || 3;
    const planned = Math.min(max, Number(job.plannedCalls) || max);
    return Math.min(planned, Math.floor(elapsed / per) + 1);
  }

  const toolsOf = (job) => (Array.isArray(job.tools) && job.tools.length > 0 ? job.tools : ['read_file']);

  // The call (1-based) of the first edit among the first `calls`, or null: the tools repeat in
  // order, so one turn through them answers it.
  function firstEditOf(tools, calls) {
    for (let k = 0; k < Math.min(calls, tools.length); k += 1) if (EDIT_TOOLS.has(tools[k])) return k + 1;
    return null;
  }

  function liveTrace(instance) {
    const { job } = instance;
    const tools = toolsOf(job);
    const calls = callsMade(instance);
    const events = [];
    const modelText = [];
    const toolSequence = [];
    const firstEdit = firstEditOf(tools, calls);
    for (let k = 0; k < calls; k += 1) {
      const name = tools[k % tools.length];
      events.push({ kind: 'call', name, text: JSON.stringify({ path: `src/${job.area ?? 'app'}/module-${k % 4}.ts` }) });
      const done = instance.running ? k < calls - 1 : true;
      if (done)
        events.push({
          kind: name === 'run_tests' ? 'verifier' : 'result',
          name,
          text: `${name} ok: ${12 + k * 7} lines\n` + 'context line\n'.repeat(3),
        });
      if (k % 2 === 1)
        modelText.push(
          `Turn ${modelText.length + 1}: ${k < 2 ? 'reading the code around the failing path' : 'adjusting the change and re-running the focused tests'}.`,
        );
      toolSequence.push({
        index: k + 1,
        name,
        findPattern: name === 'search' ? 'parseConfig' : undefined,
        editMode: EDIT_TOOLS.has(name) ? 'replace' : undefined,
        identicalToPrevious: k > 0 && tools[(k - 1) % tools.length] === name,
        resultStatus: done ? 'ok' : 'pending',
        verifierPassed: name === 'run_tests' && done ? true : undefined,
      });
    }
    const tokens = calls * 180;
    const wall = Math.round(instance.elapsed);
    const series = {
      'job.outputTokens': Array.from({ length: calls }, (_, k) => ({ t: instance.begunAt + k * 3000, v: (k + 1) * 180 })),
      'job.toolCalls': Array.from({ length: calls }, (_, k) => ({ t: instance.begunAt + k * 3000, v: k + 1 })),
      'gpu.vramUsedMb': Array.from({ length: calls }, (_, k) => ({ t: instance.begunAt + k * 3000, v: 17800 })),
    };
    const changes = [{ t: instance.begunAt, key: 'job.stage', from: null, to: job.stage ?? 'implement' }];
    if (firstEdit !== null) changes.push({ t: instance.begunAt + firstEdit * 3000, key: 'job.edited', from: 'false', to: 'true' });
    if (!instance.running)
      changes.push({ t: instance.begunAt + wall * 1000, key: 'job.status', from: 'running', to: job.status ?? 'completed' });
    return {
      id: fullId(instance),
      status: instance.running ? 'running' : (job.status ?? 'completed'),
      stopReason: instance.running ? null : (job.stopReason ?? null),
      events,
      modelText,
      toolSequence,
      telemetry: [
        { group: 'job', key: 'stage', value: job.stage ?? 'implement' },
        { group: 'job', key: 'toolCalls', value: calls },
        { group: 'job', key: 'outputTokens', value: tokens },
        { group: 'job', key: 'wallSeconds', value: wall },
        { group: 'gpu', key: 'vramUsedMb', value: 17800 },
        { group: 'rez', key: 'model', value: job.model ?? '' },
      ],
      history: { series, changes },
      edited: firstEdit !== null,
      firstEdit,
    };
  }

  // A running job's row, read from its calls without building its trace: a feed of long jobs is
  // asked every two seconds.
  function runningRow(instance) {
    const { job } = instance;
    const tools = toolsOf(job);
    const calls = callsMade(instance);
    const edited = firstEditOf(tools, calls) !== null;
    const limit = Number(job.limitSeconds) || undefined;
    const wall = Math.round(instance.elapsed);
    const verdict = limit !== undefined && wall / limit > 0.85 ? 'would cut' : calls >= 3 && !edited ? 'watching' : 'progressing';
    return {
      id: shortId(instance),
      fullId: fullId(instance),
      stage: job.stage ?? 'implement',
      model: job.model ?? '',
      wallSeconds: wall,
      limitSeconds: limit,
      toolCalls: calls,
      maxToolCalls: job.maxToolCalls,
      currentTool: calls > 0 ? tools[(calls - 1) % tools.length] : null,
      edited,
      outputTokens: calls * 180,
      preview: {
        verdict,
        reason:
          verdict === 'watching'
            ? 'no edit yet after several reads'
            : verdict === 'would cut'
              ? 'stage clock nearly spent'
              : 'edits and checks advancing',
      },
    };
  }

  function recentRow(instance) {
    const { job } = instance;
    const wall = Math.round(instance.elapsed);
    return {
      id: shortId(instance),
      fullId: fullId(instance),
      startedAt: iso(instance.begunAt),
      stage: job.stage ?? 'implement',
      stopReason: job.stopReason ?? null,
      status: job.status ?? 'completed',
      wallSeconds: wall,
      toolCalls: callsMade(instance),
      tokPerSec: wall > 0 ? Math.round(((callsMade(instance) * 180) / Math.max(1, wall * 0.6)) * 10) / 10 : null,
    };
  }

  // The archive: generated once from its seeds, newest first by `startedAt`.
  const seeds = isRecord(fixture.archive) ? fixture.archive : {};
  const pick = (list, i, fallback) => (Array.isArray(list) && list.length > 0 ? list[i % list.length] : fallback);
  const archiveBase = Date.parse(seeds.newestAt ?? '2026-12-15T18:00:00Z');
  const archive = Array.from({ length: Math.max(0, Number(seeds.count) || 0) }, (_, i) => {
    const kind = pick(seeds.kinds, i, 'app');
    const stopReason = pick(seeds.stopReasons, i * 3 + 1, 'verified_tool');
    const id = `arc-${String(9100 - i)}`;
    return {
      id: id.slice(-8),
      fullId: `rez-archive-${id}`,
      startedAt: iso(archiveBase - i * 47 * 60 * 1000),
      app: kind === 'unclassified' ? '' : pick(seeds.apps, i, 'corvane'),
      kind,
      experiment: kind === 'experiment' ? pick(seeds.experiments, i, 'exp-1') : null,
      stage: pick(seeds.stages, i * 7 + 2, 'implement'),
      stopReason,
      status: stopReason === 'verified_tool' ? 'completed' : 'failed',
      model: pick(seeds.models, i * 5 + 3, 'qwen3-coder:30b'),
      wallSeconds: 40 + ((i * 37) % 400),
      toolCalls: 3 + ((i * 11) % 18),
      outputTokens: 900 + ((i * 733) % 9000),
      summaryOnly: i % 9 === 8,
    };
  });
  const archiveRow = ({ model, summaryOnly, ...row }) => row;

  function archiveTrace(row) {
    const tools = pick(seeds.toolOrders, row.toolCalls, ['read_file', 'search', 'edit_file', 'run_tests']);
    const detailed = row.summaryOnly ? Math.min(2, row.toolCalls) : row.toolCalls;
    const events = [];
    const toolSequence = [];
    for (let k = 0; k < row.toolCalls; k += 1) {
      const name = tools[k % tools.length];
      if (k < detailed) {
        events.push({ kind: 'call', name, text: JSON.stringify({ path: `src/${row.app || 'misc'}/file-${k % 3}.ts` }) });
        events.push({ kind: 'result', name, text: `${name} ok` });
      }
      toolSequence.push({
        index: k + 1,
        name,
        editMode: EDIT_TOOLS.has(name) ? 'replace' : undefined,
        identicalToPrevious: k > 0 && tools[(k - 1) % tools.length] === name,
        resultStatus: 'ok',
        verifierPassed: name === 'run_tests' && row.status === 'completed' ? true : undefined,
      });
    }
    return {
      id: row.fullId,
      status: row.status,
      stopReason: row.stopReason,
      events,
      modelText: row.summaryOnly ? [] : [`Summary of ${row.id}: ${row.stopReason}.`],
      toolSequence,
      telemetry: [
        { group: 'job', key: 'toolCalls', value: row.toolCalls },
        { group: 'job', key: 'outputTokens', value: row.outputTokens },
        { group: 'job', key: 'wallSeconds', value: row.wallSeconds },
        { group: 'rez', key: 'model', value: row.model },
        { group: 'rez', key: 'stage', value: row.stage },
      ],
      history: { series: {}, changes: [] },
    };
  }

  const FACETS = ['kind', 'app', 'stage', 'status', 'model'];
  const SORTS = new Set(['startedAt', 'wallSeconds', 'toolCalls', 'outputTokens']);

  function archiveReply(query) {
    const filters = Object.fromEntries(FACETS.map((key) => [key, query.get(key) ?? '']));
    const q = (query.get('q') ?? '').trim().toLowerCase();
    const matchesSearch = (row) =>
      q === '' ||
      [row.fullId, row.app, row.model, row.status, row.stopReason, row.experiment].some(
        (v) => typeof v === 'string' && v.toLowerCase().includes(q),
      );
    const matches = (row, except) =>
      FACETS.every((key) => key === except || filters[key] === '' || String(row[key] ?? '') === filters[key]);
    const facets = {};
    for (const key of FACETS) {
      facets[key] = {};
      for (const row of archive) {
        if (!matchesSearch(row) || !matches(row, key)) continue;
        const value = String(row[key] ?? '');
        if (value === '') continue;
        facets[key][value] = (facets[key][value] ?? 0) + 1;
      }
    }
    const sort = SORTS.has(query.get('sort')) ? query.get('sort') : 'startedAt';
    const dir = query.get('dir') === 'asc' ? 1 : -1;
    const rows = archive
      .filter((row) => matchesSearch(row) && matches(row, null))
      .sort((a, b) => (a[sort] < b[sort] ? -dir : a[sort] > b[sort] ? dir : 0));
    const limit = Math.min(100, Math.max(1, Number.parseInt(query.get('limit') ?? '25', 10) || 25));
    const offset = Math.max(0, Number.parseInt(query.get('offset') ?? '0', 10) || 0);
    return { runs: rows.slice(offset, offset + limit).map(archiveRow), total: rows.length, facets };
  }

  function comparison(a, b) {
    const ta = archiveTrace(a);
    const tb = archiveTrace(b);
    const metric = (label, key) => ({ label, a: a[key], b: b[key], delta: b[key] - a[key] });
    const firstEdit = (trace) => trace.toolSequence.find((step) => EDIT_TOOLS.has(step.name))?.index ?? null;
    const length = Math.max(ta.toolSequence.length, tb.toolSequence.length);
    const sequence = Array.from({ length }, (_, k) => {
      const x = ta.toolSequence[k]?.name ?? null;
      const y = tb.toolSequence[k]?.name ?? null;
      return { a: x, b: y, same: x !== null && x === y };
    });
    const keyed = (trace) => new Map(trace.telemetry.map((row) => [`${row.group}.${row.key}`, row.value]));
    const ka = keyed(ta);
    const kb = keyed(tb);
    const telemetryDiff = [...new Set([...ka.keys(), ...kb.keys()])]
      .filter((key) => ka.get(key) !== kb.get(key))
      .map((key) => ({ key, a: ka.get(key) ?? null, b: kb.get(key) ?? null }));
    return {
      a: { id: a.fullId },
      b: { id: b.fullId },
      metrics: [metric('Wall s', 'wallSeconds'), metric('Tool calls', 'toolCalls'), metric('Output tokens', 'outputTokens')],
      firstEditCall: { a: firstEdit(ta), b: firstEdit(tb) },
      sequence,
      telemetryDiff,
    };
  }

  // A delegation's state on the clock: queued, then running, then its final state.
  function delegationNow(entry, now) {
    const t = secondsIn(now);
    const queuedFor = Number(entry.queuedForSeconds) || 0;
    const runsFor = Number(entry.runsForSeconds) || 0;
    const state = t < queuedFor ? 'queued' : t < queuedFor + runsFor ? 'running' : (entry.finalState ?? 'completed');
    const { queuedForSeconds, runsForSeconds, finalState, steps, sessionError, summary, ...rest } = entry;
    return {
      ...rest,
      state,
      sessionId: state === 'queued' ? null : (entry.sessionId ?? null),
      elapsed: Math.max(0, t - queuedFor),
      runsFor,
    };
  }

  function delegationDetail(entry, now) {
    const current = delegationNow(entry, now);
    const steps = records(entry.steps);
    const shown =
      current.state === 'queued'
        ? 0
        : current.state === 'running' && current.runsFor > 0
          ? Math.max(1, Math.ceil((current.elapsed / current.runsFor) * steps.length))
          : steps.length;
    const events = steps.slice(0, shown).map((step) => ({ kind: step.kind ?? 'call', name: step.name ?? '', text: step.text ?? '' }));
    const { elapsed, runsFor, ...delegation } = current;
    return {
      delegation,
      trace: { events, modelText: current.state === 'completed' ? [entry.summary ?? 'Done.'] : [] },
      sessionError: entry.sessionError ?? null,
    };
  }

  const findInstance = (id, now) => instances(now).find((instance) => fullId(instance) === id);

  return [
    {
      method: 'GET',
      path: '/api/live/jobs',
      answer: () => {
        const now = Date.now();
        const all = instances(now);
        const running = all.filter((instance) => instance.running).map(runningRow);
        const finished = all
          .filter((instance) => !instance.running)
          .reverse()
          .map(recentRow);
        const recent = [...finished, ...seededRecent].slice(0, 12);
        return { json: { totalJobs: running.length + finished.length + seededRecent.length, running, recent } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/live\/jobs\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        if (id === null) return { status: 400, json: { error: 'the job id is not a valid percent-encoded segment' } };
        const instance = findInstance(id, Date.now());
        if (instance) {
          const { edited, firstEdit, ...trace } = liveTrace(instance);
          return { json: trace };
        }
        const seeded = seededRecent.find((row) => row.fullId === id);
        if (seeded)
          return {
            json: {
              id,
              status: seeded.status,
              stopReason: seeded.stopReason,
              events: [],
              modelText: [],
              toolSequence: [],
              telemetry: [],
              history: { series: {}, changes: [] },
            },
          };
        return { status: 404, json: { error: `job ${id} not found` } };
      },
    },
    { method: 'GET', path: '/api/live/archive', answer: ({ query }) => ({ json: archiveReply(query) }) },
    {
      method: 'GET',
      path: /^\/api\/live\/archive\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        const row = archive.find((candidate) => candidate.fullId === id);
        return row ? { json: archiveTrace(row) } : { status: 404, json: { error: `archived job ${id} not found` } };
      },
    },
    {
      method: 'GET',
      path: '/api/live/compare',
      answer: ({ query }) => {
        const a = archive.find((row) => row.fullId === query.get('a'));
        const b = archive.find((row) => row.fullId === query.get('b'));
        if (!a || !b) return { status: 404, json: { error: 'both jobs must be archived runs' } };
        return { json: comparison(a, b) };
      },
    },
    {
      method: 'GET',
      path: '/api/live/delegations',
      answer: () => {
        const now = Date.now();
        return {
          json: {
            delegations: delegations.map((entry) => {
              const { elapsed, runsFor, ...shown } = delegationNow(entry, now);
              return shown;
            }),
          },
        };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/live\/delegations\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        const entry = delegations.find((candidate) => candidate.jobId === id);
        return entry ? { json: delegationDetail(entry, Date.now()) } : { status: 404, json: { error: `delegation ${id} not found` } };
      },
    },
  ];
};
