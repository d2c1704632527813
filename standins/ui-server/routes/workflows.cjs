'use strict';
// Workflow admission and runs: what the shell's exit path and the runs screens call. Runs
// with finishAfterMs turn "completed" that long after the stand-in started.
const path = require('node:path');
const { parseJsonOr } = require(path.join(__dirname, '..', '..', 'lib', 'standin.cjs'));

const ADMISSION_STATES = ['accepting', 'draining', 'paused'];

function isRunning(run) {
  return run !== null && typeof run === 'object' && run.status === 'running';
}

// CORVANE_STANDIN_UI_SERVER_RUNS (a JSON array) replaces the fixture's runs.
function initialRuns(standin, fixture) {
  const text = standin.knob('RUNS');
  if (text === undefined || text === '') return Array.isArray(fixture.runs) ? fixture.runs : [];
  const runs = parseJsonOr(text, undefined);
  if (!Array.isArray(runs)) {
    process.stderr.write('ui-server stand-in: CORVANE_STANDIN_UI_SERVER_RUNS must be a JSON array of runs\n');
    standin.journal('exit', { code: 1, reason: 'bad runs knob' });
    process.exit(1);
  }
  return runs;
}

module.exports = function workflowRoutes({ standin, fixture, startedAt, shared }) {
  const runs = initialRuns(standin, fixture);
  const admission = {
    state: ADMISSION_STATES.includes(fixture.admission?.state) ? fixture.admission.state : 'draining',
    reason: typeof fixture.admission?.reason === 'string' ? fixture.admission.reason : 'stand-in started',
  };

  function currentRuns() {
    const elapsed = Date.now() - startedAt;
    for (const run of runs) {
      if (isRunning(run) && typeof run.finishAfterMs === 'number' && elapsed >= run.finishAfterMs) run.status = 'completed';
    }
    return runs.map((run) => {
      if (run === null || typeof run !== 'object' || Array.isArray(run)) return run;
      const { finishAfterMs, ...shown } = run;
      return shown;
    });
  }

  // The shell reads the top-level keys; the Studio reads `admission` and the review count,
  // which the module that holds paused reviews offers as shared.pendingReviewCount().
  function admissionRecord() {
    const pendingReviewCount = typeof shared.pendingReviewCount === 'function' ? shared.pendingReviewCount() : 0;
    return {
      state: admission.state,
      reason: admission.reason,
      activeExecutionCount: currentRuns().filter(isRunning).length,
      admission: { state: admission.state, reason: admission.reason },
      pendingReviewCount,
    };
  }

  return [
    { method: 'GET', path: '/api/workflow-admission', answer: () => ({ json: admissionRecord() }) },
    {
      method: 'POST',
      path: '/api/workflow-admission',
      answer: ({ body }) => {
        if (!body || typeof body !== 'object' || !ADMISSION_STATES.includes(body.state)) {
          return { status: 400, json: { error: `state must be one of ${ADMISSION_STATES.join(', ')}` } };
        }
        admission.state = body.state;
        admission.reason = typeof body.reason === 'string' ? body.reason : '';
        return { json: admissionRecord() };
      },
    },
    { method: 'GET', path: '/api/workflow-runs', answer: () => ({ json: { runs: currentRuns() } }) },
    {
      method: 'POST',
      path: /^\/api\/workflow-runs\/([^/]*)\/cancel$/,
      answer: ({ match, at }) => {
        let id;
        try {
          id = decodeURIComponent(match[1]);
        } catch {
          return { status: 400, json: { error: 'the run id is not a valid percent-encoded segment' } };
        }
        currentRuns();
        const run = runs.find((candidate) => candidate && typeof candidate === 'object' && candidate.id === id);
        // The Studio's own runs are cancelled by the module that holds them.
        if (!run) return shared.studioRuns?.cancel(id, at) ?? { status: 404, json: { error: 'workflow run not found' }, runId: id };
        if (isRunning(run)) run.status = 'cancelled';
        return { json: { ok: true, id, status: run.status }, runId: id };
      },
    },
  ];
};
