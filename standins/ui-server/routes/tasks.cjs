'use strict';
// Task files (list, full task, save, delete, create) and the run start on one of the system
// module's runners. A started task turns "running", then its `runOutcome` ("pass" unless the fixture
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

module.exports = function taskRoutes({ fixture, shared }) {
  // path → full task; the list entry is derived from it.
  const files = new Map();
  for (const task of Array.isArray(fixture.tasks) ? fixture.tasks.filter(isRecord) : []) {
    const { _filepath, ...body } = task;
    files.set(typeof _filepath === 'string' ? _filepath : `${task.id}.json`, body);
  }
  // The runners are the system module's (GET /api/runners/status), read at request time.
  const runners = () => (typeof shared.runners === 'function' ? shared.runners() : []);
  const started = new Map(); // path → {at, outcome}
  let runCount = 0;

  function statusOf(path, task) {
    const run = started.get(path);
    if (!run) return task.status;
    if (Date.now() - run.at < run.ms) return 'running';
    task.status = run.outcome;
    started.delete(path);
    return task.status;
  }

  const entry = (path, task) => ({ id: task.id, filepath: path, title: task.title, taskType: task.taskType, status: statusOf(path, task) });

  function found(match) {
    const path = decodedSegment(match[1]);
    if (path === null) return { error: { status: 400, json: { error: 'the task path is not a valid percent-encoded segment' } } };
    if (!files.has(path)) return { error: { status: 404, json: { error: `task ${path} not found` } } };
    return { path, task: files.get(path) };
  }

  return [
    { method: 'GET', path: '/api/tasks', answer: () => ({ json: { tasks: [...files].map(([path, task]) => entry(path, task)) } }) },
    {
      method: 'GET',
      path: /^\/api\/tasks\/([^/]+)$/,
      answer: ({ match }) => {
        const { path, task, error } = found(match);
        return error ?? { json: { ...task, status: statusOf(path, task) } };
      },
    },
    {
      method: 'PUT',
      path: /^\/api\/tasks\/([^/]+)$/,
      answer: ({ match, body }) => {
        const { path, error } = found(match);
        if (error) return error;
        if (!isRecord(body)) return { status: 400, json: { error: 'a task is a JSON object' } };
        files.set(path, body);
        return { json: { ok: true, filepath: path } };
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/tasks\/([^/]+)$/,
      answer: ({ match }) => {
        const { path, error } = found(match);
        if (error) return error;
        files.delete(path);
        started.delete(path);
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/tasks',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body._filepath !== 'string' || body._filepath === '') {
          return { status: 400, json: { error: 'a new task needs _filepath' } };
        }
        const { _filepath, ...task } = body;
        if (files.has(_filepath)) return { status: 409, json: { error: `task ${_filepath} exists` } };
        files.set(_filepath, { ...task, status: 'draft' });
        return { status: 201, json: { task: files.get(_filepath), filepath: _filepath } };
      },
    },
    {
      method: 'POST',
      path: '/api/runs',
      answer: ({ body }) => {
        const path = isRecord(body) ? body.taskPath : undefined;
        if (typeof path !== 'string' || !files.has(path)) return { status: 404, json: { error: `task ${String(path)} not found` } };
        const worker = body.workerName;
        if (worker !== undefined && !runners().some((runner) => isRecord(runner) && runner.name === worker)) {
          return { status: 400, json: { error: `no runner ${String(worker)}` } };
        }
        const task = files.get(path);
        if (started.has(path) && statusOf(path, task) === 'running')
          return { status: 409, json: { error: `task ${path} is running already` } };
        runCount += 1;
        started.set(path, {
          at: Date.now(),
          ms: typeof task.runMs === 'number' ? task.runMs : 5000,
          outcome: typeof task.runOutcome === 'string' ? task.runOutcome : 'pass',
        });
        const runId = `run-task-${runCount}`;
        return { status: 202, json: { runId }, runId };
      },
    },
  ];
};
