'use strict';
// The run history: runs with their task evidence, the operator summary, agentic loops, each
// run's status and the observability records of its tasks. A task with `finishAfterMs` and
// `becomes` turns that status that long after the stand-in started (completedAt set then).
// The Studio's runs (shared.studioRuns.history) come first, newest first, then the fixture's.
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

function boundedLimit(text, fallback, ceiling) {
  const n = Number.parseInt(text ?? '', 10);
  return Number.isInteger(n) && n > 0 ? Math.min(n, ceiling) : fallback;
}

function derivedStatus(run) {
  if (typeof run.status === 'string' && run.status !== '') return run.status;
  const tasks = Array.isArray(run.tasks) ? run.tasks : [];
  if (tasks.length === 0) return 'unknown';
  const finished = tasks.filter((task) => ['pass', 'fail', 'escalate', 'canceled'].includes(task.status)).length;
  if (finished < tasks.length) return tasks.every((task) => task.status === 'pending') ? 'queued' : 'running';
  return tasks.some((task) => task.status === 'fail') ? 'failed' : 'completed';
}

module.exports = function runRoutes({ fixture, startedAt, shared }) {
  const runs = (Array.isArray(fixture.runs) ? fixture.runs : []).filter(isRecord);
  const loops = Array.isArray(fixture.loops) ? fixture.loops : [];
  const evidence = isRecord(fixture.evidence) ? fixture.evidence : {};
  const lifecycle = Array.isArray(fixture.lifecycle) ? fixture.lifecycle.filter(isRecord) : [];
  const traces = Array.isArray(fixture.traces) ? fixture.traces.filter(isRecord) : [];

  // Advances the tasks whose time has come; returns the runs as served.
  function currentRuns(at) {
    for (const run of runs) {
      for (const task of Array.isArray(run.tasks) ? run.tasks : []) {
        if (!isRecord(task) || typeof task.finishAfterMs !== 'number' || typeof task.becomes !== 'string') continue;
        if (at - startedAt < task.finishAfterMs) continue;
        task.status = task.becomes;
        task.completedAt = new Date(startedAt + task.finishAfterMs).toISOString();
        delete task.finishAfterMs;
        delete task.becomes;
      }
    }
    const studioRuns = typeof shared.studioRuns?.history === 'function' ? shared.studioRuns.history(at) : [];
    const fixtureRuns = runs.map((run) => ({
      ...run,
      tasks: (Array.isArray(run.tasks) ? run.tasks : []).map((task) => {
        if (!isRecord(task)) return task;
        const { finishAfterMs, becomes, ...shown } = task;
        return shown;
      }),
    }));
    return [...studioRuns, ...fixtureRuns];
  }

  function findRun(encoded, at) {
    const id = decodedSegment(encoded);
    if (id === null) return { error: { status: 400, json: { error: 'the run id is not a valid percent-encoded segment' } } };
    const run = currentRuns(at).find((candidate) => candidate.runId === id);
    if (!run) return { error: { status: 404, json: { error: `run ${id} not found` }, runId: id } };
    return { run, id };
  }

  function observability(records, query, ceiling) {
    const runId = query.get('runId');
    const taskId = query.get('taskId');
    const limit = boundedLimit(query.get('limit'), ceiling, ceiling);
    return records
      .filter((record) => (runId === null || record.runId === runId) && (taskId === null || record.taskId === taskId))
      .slice(0, limit);
  }

  return [
    {
      method: 'GET',
      path: '/api/runs',
      answer: ({ query, at }) => ({ json: { runs: currentRuns(at).slice(0, boundedLimit(query.get('limit'), 50, 500)) } }),
    },
    { method: 'GET', path: '/api/summary', answer: () => ({ json: { runCount: runs.length, evidence } }) },
    { method: 'GET', path: '/api/loops', answer: () => ({ json: { loops } }) },
    {
      method: 'GET',
      path: /^\/api\/runs\/([^/]+)\/status$/,
      answer: ({ match, at }) => {
        const { run, id, error } = findRun(match[1], at);
        if (error) return error;
        const completedTasks = run.tasks.filter(isRecord).map(({ taskId, title, status }) => ({ taskId, title, status }));
        return { json: { runId: id, status: derivedStatus(run), completedTasks }, runId: id };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/runs\/([^/]+)$/,
      answer: ({ match, at }) => {
        const { run, id, error } = findRun(match[1], at);
        return error ?? { json: run, runId: id };
      },
    },
    {
      method: 'GET',
      path: '/api/admin/observability/lifecycle',
      answer: ({ query }) => ({ json: { events: observability(lifecycle, query, 200).map(({ runId, taskId, ...event }) => event) } }),
    },
    {
      method: 'GET',
      path: '/api/admin/observability/traces',
      answer: ({ query }) => ({ json: { spans: observability(traces, query, 100).map(({ runId, taskId, ...span }) => span) } }),
    },
  ];
};
