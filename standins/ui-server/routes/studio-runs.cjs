'use strict';
// The Studio's runs, reviews, diffs, failure explanations, revisions, evaluation batches,
// comparisons and bounded improvement sessions.
//
// A run walks the workflow's nodes in dependency order (edges first, then node order). The
// start answers with the first step running; every later GET of a running run that waits for
// nobody finishes the current step and starts the next, so a page that polls sees it move
// and a test drives it one read at a time. A "review" node pauses the run (`pendingReview`)
// until a decision: "approved" goes on, "rejected" fails the run. An "agent" step leaves a
// diff. CORVANE_STANDIN_UI_SERVER_FAIL_WHEN, a knob for tests, names a word: a run whose task
// text holds it fails at its first agent step with an execution-service error; unset, no run
// fails for what it was asked. The workflow's nodes come from shared.studio.getWorkflow(id) at
// request time, else from the fixture's `nodes`.
//
// Every time a run shows is the time of the request that made it (`at`), so a run replayed
// from the saved state (saved-state.cjs) keeps its start, its end and its steps' times. A read
// that moves a run on says so (`changesState`), and is saved with the time it was made.
//
// Offered to other modules through `shared`:
//   shared.studioRuns.cancel(id, at) -> {status, json} or undefined when the run is not one of these
//   shared.studioRuns.history(at)    -> the runs started here, newest first, as run-history records
//   shared.pendingReviewCount()      -> how many runs wait for a person
const crypto = require('node:crypto');
const path = require('node:path');
const { clone, decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const badSegment = { status: 400, json: { error: 'an id in the path is not a valid percent-encoded segment' } };

function digestOf(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}

/** Node ids in dependency order; what a cycle leaves over follows in node order. */
function plan(graph) {
  const nodes = Array.isArray(graph?.nodes) ? graph.nodes.filter((node) => isRecord(node) && typeof node.id === 'string') : [];
  const edges = Array.isArray(graph?.edges) ? graph.edges.filter(isRecord) : [];
  const incoming = new Map(nodes.map((node) => [node.id, 0]));
  for (const edge of edges) {
    const to = edge.to?.node;
    if (incoming.has(to) && incoming.has(edge.from?.node)) incoming.set(to, incoming.get(to) + 1);
  }
  const order = [];
  const placed = new Set();
  let progressed = true;
  while (progressed) {
    progressed = false;
    for (const node of nodes) {
      if (placed.has(node.id) || incoming.get(node.id) > 0) continue;
      placed.add(node.id);
      order.push(node);
      progressed = true;
      for (const edge of edges) {
        if (edge.from?.node === node.id && incoming.has(edge.to?.node)) incoming.set(edge.to.node, incoming.get(edge.to.node) - 1);
      }
    }
  }
  for (const node of nodes) if (!placed.has(node.id)) order.push(node);
  return order.map((node) => ({ id: node.id, componentType: typeof node.componentType === 'string' ? node.componentType : 'unknown' }));
}

// A step's status as the run history words a task's.
const HISTORY_TASK_STATUS = { passed: 'pass', failed: 'fail', cancelled: 'canceled', running: 'running' };

module.exports = function studioRunRoutes({ standin, fixture, shared }) {
  const fallbackGraph = {
    nodes: Array.isArray(fixture.nodes) ? fixture.nodes : [],
    edges: Array.isArray(fixture.edges) ? fixture.edges : [],
  };
  const failWhen = (standin.knob('FAIL_WHEN') ?? '').toLowerCase();
  const diffText =
    typeof fixture.diffText === 'string' ? fixture.diffText : '--- a/src/index.js\n+++ b/src/index.js\n@@ -1 +1 @@\n-old\n+new\n';
  const runs = new Map();
  const diffs = new Map();
  const batches = new Map();
  const comparisons = new Map();
  const improvements = new Map();
  let counter = 0;
  const nextId = (prefix) => `${prefix}-${String(++counter).padStart(4, '0')}`;

  for (const seed of Array.isArray(fixture.runs) ? fixture.runs : []) {
    if (isRecord(seed) && isRecord(seed.run) && typeof seed.run.id === 'string')
      runs.set(seed.run.id, { id: seed.run.id, seeded: clone(seed) });
  }
  for (const seed of Array.isArray(fixture.batches) ? fixture.batches : [])
    if (isRecord(seed) && typeof seed.id === 'string') batches.set(seed.id, clone(seed));
  for (const seed of Array.isArray(fixture.comparisons) ? fixture.comparisons : [])
    if (isRecord(seed) && typeof seed.id === 'string') comparisons.set(seed.id, clone(seed));
  for (const seed of Array.isArray(fixture.improvements) ? fixture.improvements : []) {
    if (isRecord(seed) && isRecord(seed.session) && typeof seed.session.id === 'string') improvements.set(seed.session.id, clone(seed));
  }

  /** The workflow's graph now: the Studio's own when it is there, else the fixture's. */
  function graphOf(workflowId) {
    if (shared.studio && typeof shared.studio.getWorkflow === 'function') return shared.studio.getWorkflow(workflowId)?.graph ?? null;
    return fallbackGraph;
  }

  const iso = (at) => new Date(at).toISOString();

  function detailOf(record, at) {
    if (record.seeded) return clone(record.seeded);
    const durationMs = (record.finishedAt ?? at) - record.started;
    return {
      run: {
        id: record.id,
        workflowId: record.workflowId,
        status: record.status,
        cancelled: record.cancelled,
        executionPhase: record.phase,
        queueState: 'not_queued',
        durationMs,
        waitingDurationMs: record.waitingMs + (record.waitingSince === null ? 0 : at - record.waitingSince),
        providerTiming: { queueWaitMs: 4, loadingMs: 120, executionMs: Math.max(0, durationMs - record.waitingMs - 124) },
        invocation: { callerId: 'studio', mode: 'interactive' },
        debugStepMode: record.stepMode,
        revisionId: record.revisionId,
      },
      steps: clone(record.steps),
      pendingReview: record.pendingReview,
    };
  }

  function finish(record, status, phase, at) {
    record.status = status;
    record.phase = phase;
    record.finishedAt = at;
  }

  function agentOutput(record, node, at) {
    const text = `Patched the failing check for: ${record.taskText || 'the task'}`;
    const body = diffText;
    diffs.set(`${record.id}\u0000${node.id}`, {
      nodeId: node.id,
      sourceStateDigest: digestOf(`${record.id}:${node.id}:${body}`),
      diffText: body,
      applied: false,
    });
    return {
      result: text,
      diff: true,
      expertInspection: {
        toolCalls: 3,
        stopReason: 'tests_passed',
        checkpoints: [
          { observedAt: iso(at), phase: 'reading', status: 'ok', toolCalls: 1, workspaceChanged: false },
          { observedAt: iso(at), phase: 'editing', status: 'ok', toolCalls: 2, workspaceChanged: true, reason: 'applied the fix' },
        ],
      },
    };
  }

  /** Starts the step at the cursor; a review pauses the run there. */
  function beginStep(record, at) {
    const node = record.plan[record.cursor];
    if (node === undefined) {
      finish(record, 'passed', 'completed', at);
      return;
    }
    const input = record.initialInputs[node.id] ?? (record.cursor === 0 ? {} : { from: record.plan[record.cursor - 1].id });
    record.steps.push({
      seq: record.cursor + 1,
      nodeId: node.id,
      componentType: node.componentType,
      status: 'running',
      startedAt: iso(at),
      completedAt: null,
      input,
      output: null,
      error: null,
    });
    if (node.componentType === 'review') {
      record.pendingReview = { nodeId: node.id };
      record.phase = 'waiting_for_review';
      record.waitingSince = at;
    } else {
      record.phase = 'executing';
    }
  }

  /**
   * Finishes the running step and starts the next, unless the run waits for a person; says
   * whether the run moved.
   */
  function advance(record, at) {
    if (record.seeded || record.status !== 'running' || record.pendingReview !== null) return false;
    const step = record.steps[record.steps.length - 1];
    const node = record.plan[record.cursor];
    step.completedAt = iso(at);
    if (node.componentType === 'agent' && failWhen !== '' && record.taskText.toLowerCase().includes(failWhen)) {
      step.status = 'failed';
      step.error = 'local-model provider did not answer: connection refused';
      finish(record, 'failed', 'failed', at);
      return true;
    }
    step.status = 'passed';
    step.output = node.componentType === 'agent' ? agentOutput(record, node, at) : { ok: true, node: node.id };
    record.cursor += 1;
    beginStep(record, at);
    return true;
  }

  function taskTextOf(initialInputs) {
    for (const value of Object.values(initialInputs)) {
      if (!isRecord(value)) continue;
      if (typeof value.task === 'string') return value.task;
      if (isRecord(value.dataset) && typeof value.dataset.text === 'string') return value.dataset.text;
    }
    return '';
  }

  function startRun(workflowId, body, at) {
    const graph = graphOf(workflowId);
    if (graph === null) return { status: 404, json: { error: `Workflow "${workflowId}" not found` } };
    if (!isRecord(body) || (body.initialInputs !== undefined && !isRecord(body.initialInputs))) {
      return { status: 400, json: { error: 'initialInputs must be an object' } };
    }
    const steps = plan(graph);
    if (steps.length === 0) return { status: 422, json: { error: 'This workflow has no components to run.' } };
    const initialInputs = isRecord(body.initialInputs) ? body.initialInputs : {};
    const record = {
      id: nextId('run'),
      workflowId,
      status: 'running',
      cancelled: false,
      phase: 'executing',
      stepMode: body.stepMode === true,
      revisionId: `rev-${digestOf(JSON.stringify(graph)).slice(0, 20)}`,
      plan: steps,
      cursor: 0,
      steps: [],
      pendingReview: null,
      initialInputs,
      taskText: taskTextOf(initialInputs),
      started: at,
      finishedAt: null,
      waitingMs: 0,
      waitingSince: null,
    };
    runs.set(record.id, record);
    beginStep(record, at);
    return { json: detailOf(record, at) };
  }

  function review(record, body, at) {
    if (record.seeded || record.pendingReview === null) return { status: 409, json: { error: 'This run is not waiting for a review.' } };
    if (!isRecord(body) || body.nodeId !== record.pendingReview.nodeId)
      return { status: 400, json: { error: 'nodeId must name the paused review' } };
    if (body.decision !== 'approved' && body.decision !== 'rejected')
      return { status: 400, json: { error: 'decision must be "approved" or "rejected"' } };
    const step = record.steps[record.steps.length - 1];
    step.completedAt = iso(at);
    step.output = { decision: body.decision, ...(typeof body.note === 'string' ? { note: body.note } : {}) };
    record.waitingMs += at - record.waitingSince;
    record.waitingSince = null;
    record.pendingReview = null;
    if (body.decision === 'rejected') {
      step.status = 'failed';
      step.error = 'Rejected by the reviewer';
      finish(record, 'failed', 'failed', at);
    } else {
      step.status = 'passed';
      record.cursor += 1;
      beginStep(record, at);
    }
    return { json: detailOf(record, at) };
  }

  function cancel(id, at = Date.now()) {
    const record = runs.get(id);
    if (!record) return undefined;
    if (!record.seeded && record.status === 'running') {
      const step = record.steps[record.steps.length - 1];
      if (step && step.status === 'running') {
        step.status = 'cancelled';
        step.completedAt = iso(at);
      }
      if (record.waitingSince !== null) record.waitingMs += at - record.waitingSince;
      record.waitingSince = null;
      record.pendingReview = null;
      record.cancelled = true;
      finish(record, 'failed', 'cancelled', at);
      return { json: { run: { id } }, runId: id, changesState: true };
    }
    return { json: { run: { id } }, runId: id };
  }

  /** A run started here as the run history shows it: its steps as tasks, those still to come pending. */
  function historyOf(record, at) {
    const { run, steps } = detailOf(record, at);
    const task = (nodeId, componentType, fields) => ({ taskId: nodeId, title: `${nodeId} · ${componentType}`, ...fields });
    const tasks = steps.map((step) =>
      task(step.nodeId, step.componentType, {
        status: HISTORY_TASK_STATUS[step.status] ?? 'pending',
        startedAt: step.startedAt,
        ...(step.completedAt === null ? {} : { completedAt: step.completedAt }),
      }),
    );
    if (run.status === 'running') {
      for (const node of record.plan.slice(steps.length)) tasks.push(task(node.id, node.componentType, { status: 'pending' }));
    }
    const status = run.cancelled ? 'canceled' : run.status === 'passed' ? 'completed' : run.status;
    return { runId: run.id, status, projectId: run.workflowId, agentType: 'workflow', phase: run.executionPhase, tasks };
  }

  const history = (at = Date.now()) =>
    [...runs.values()]
      .filter((record) => !record.seeded)
      .reverse()
      .map((record) => historyOf(record, at));

  shared.studioRuns = { cancel, history };
  shared.pendingReviewCount = () => [...runs.values()].filter((record) => !record.seeded && record.pendingReview !== null).length;

  /** Routes under /api/workflow-runs/{runId}/…: the ids are percent-encoded segments. */
  function withRun(answer) {
    return ({ match, body, at }) => {
      const ids = match.slice(1).map(decodedSegment);
      if (ids.some((id) => id === null)) return badSegment;
      const record = runs.get(ids[0]);
      if (!record) return { status: 404, json: { error: 'workflow run not found' }, runId: ids[0] };
      return answer(record, body, ids.slice(1), at);
    };
  }

  function explain(record, at) {
    const failed = detailOf(record, at).steps.find((step) => step.status === 'failed');
    if (!failed) return { status: 409, json: { error: 'This run has no failed step to explain.' } };
    return {
      json: {
        analysis: {
          category: 'Local runtime offline',
          summary: `${failed.nodeId} asked the local model provider for a completion and the connection was refused.`,
          nextStep: 'Start the local provider under Settings, then rerun this workflow.',
        },
      },
    };
  }

  function newBatch(name, tasks) {
    const batch = { id: nextId('batch'), name, tasks };
    batches.set(batch.id, batch);
    return batch;
  }

  function compare(body) {
    if (!isRecord(body) || typeof body.batchId !== 'string' || !Array.isArray(body.revisionIds)) {
      return { status: 400, json: { error: 'batchId and revisionIds are required' } };
    }
    const batch = batches.get(body.batchId);
    if (!batch) return { status: 404, json: { error: `Batch "${body.batchId}" not found` } };
    const revisionIds = body.revisionIds.filter((id) => typeof id === 'string' && id !== '');
    if (revisionIds.length === 0) return { status: 400, json: { error: 'Name at least one revision to compare.' } };
    // The first revision passes everything; each later one fails the last task, a regression.
    const revisions = revisionIds.map((revisionId, r) => {
      const results = batch.tasks.map((task, t) => {
        const passed = r === 0 || t < batch.tasks.length - 1;
        return {
          taskId: task.taskId,
          status: passed ? 'passed' : 'failed',
          executionPhase: 'completed',
          durationMs: 1200 + 340 * t + 90 * r,
          waitingDurationMs: 0,
          providerTiming: { queueWaitMs: 8, loadingMs: 150, executionMs: 980 + 340 * t },
          runId: `run-cmp-${counter + 1}-${r}-${t}`,
        };
      });
      const passedCount = results.filter((result) => result.status === 'passed').length;
      return { revisionId, passed: passedCount, total: results.length, pending: 0, results };
    });
    const regressions = revisions
      .slice(1)
      .flatMap((revision) =>
        revision.results
          .filter((result) => result.status === 'failed')
          .map((result) => ({ taskId: result.taskId, passedOn: revisions[0].revisionId, failedOn: revision.revisionId })),
      );
    const report = { id: nextId('cmp'), batchId: batch.id, sampleSize: batch.tasks.length, revisions, regressions };
    comparisons.set(report.id, report);
    return { json: { report } };
  }

  const IMPROVEMENT_FIELDS = ['workflowId', 'baselineRevisionId', 'devBatchId', 'holdoutBatchId'];

  function startImprovement(body) {
    if (!isRecord(body)) return { status: 400, json: { error: 'the body must be an object' } };
    for (const field of IMPROVEMENT_FIELDS) {
      if (typeof body[field] !== 'string' || body[field] === '') return { status: 400, json: { error: `${field} is required` } };
    }
    if (!Number.isInteger(body.maxAttempts) || body.maxAttempts < 1)
      return { status: 400, json: { error: 'maxAttempts must be a whole number of at least 1' } };
    if (!Number.isInteger(body.maxDurationMs) || body.maxDurationMs < 60000)
      return { status: 400, json: { error: 'maxDurationMs must be at least one minute' } };
    if (!batches.has(body.devBatchId) || !batches.has(body.holdoutBatchId))
      return { status: 404, json: { error: 'Both batches must exist.' } };
    const goal = body.goal === 'faster' ? 'faster' : 'correctness';
    const state = {
      session: {
        id: nextId('imp'),
        goal,
        status: 'running',
        maxAttempts: body.maxAttempts,
        maxDurationMs: body.maxDurationMs,
        workflowId: body.workflowId,
      },
      attempts: [],
      outcome: null,
      baselineRevisionId: body.baselineRevisionId,
      holdoutBatchId: body.holdoutBatchId,
    };
    improvements.set(state.session.id, state);
    return { json: improvementView(state) };
  }

  function improvementView(state) {
    return { session: state.session, attempts: state.attempts, outcome: state.outcome };
  }

  function improvementAction(state, action, body) {
    if (state.session.status !== 'running') return { status: 409, json: { error: `This session is ${state.session.status}.` } };
    if (action === 'stop') {
      state.session.status = 'stopped';
      return { json: { ok: true } };
    }
    if (!isRecord(body) || typeof body.candidateRevisionId !== 'string' || body.candidateRevisionId === '') {
      return { status: 400, json: { error: 'candidateRevisionId is required' } };
    }
    if (action === 'attempts') {
      if (state.attempts.length >= state.session.maxAttempts)
        return { status: 409, json: { error: 'Every attempt of this session is used.' } };
      state.attempts.push({ attemptNumber: state.attempts.length + 1, revisionId: body.candidateRevisionId });
      return { json: { ok: true } };
    }
    const holdout = batches.get(state.holdoutBatchId);
    const sampleSize = holdout ? holdout.tasks.length : 0;
    state.session.status = 'completed';
    state.outcome = {
      outcome: 'promoted',
      sampleSize,
      goal: state.session.goal,
      baselineExecutionMs: 2400,
      candidateExecutionMs: 1650,
      regressions: [],
    };
    return { json: { ok: true } };
  }

  function withImprovement(answer) {
    return ({ match, body }) => {
      const id = decodedSegment(match[1]);
      if (id === null) return badSegment;
      const state = improvements.get(id);
      if (!state) return { status: 404, json: { error: `Improvement session "${id}" not found` } };
      return answer(state, body);
    };
  }

  function validTasks(tasks) {
    return (
      Array.isArray(tasks) &&
      tasks.every(
        (task) =>
          isRecord(task) &&
          typeof task.taskId === 'string' &&
          task.taskId !== '' &&
          (task.initialInputs === undefined || isRecord(task.initialInputs)),
      )
    );
  }

  return [
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/runs$/,
      answer: ({ match, body, at }) => {
        const id = decodedSegment(match[1]);
        return id === null ? badSegment : startRun(id, body, at);
      },
    },
    {
      method: 'POST',
      path: /^\/api\/workflows\/([^/]+)\/revisions$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        if (id === null) return badSegment;
        const graph = graphOf(id);
        if (graph === null) return { status: 404, json: { error: `Workflow "${id}" not found` } };
        return { json: { revision: { id: `rev-${digestOf(JSON.stringify(graph) + ++counter).slice(0, 20)}` } } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/workflow-runs\/([^/]+)$/,
      answer: withRun((record, body, ids, at) => {
        const changesState = advance(record, at);
        return { json: detailOf(record, at), runId: record.id, changesState };
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflow-runs\/([^/]+)\/reviews$/,
      answer: withRun((record, body, ids, at) => review(record, body, at)),
    },
    {
      method: 'GET',
      path: /^\/api\/workflow-runs\/([^/]+)\/diffs\/([^/]+)$/,
      answer: withRun((record, body, [nodeId]) => {
        const diff = diffs.get(`${record.id}\u0000${nodeId}`);
        return diff ? { json: { diff } } : { status: 404, json: { error: `No diff from "${nodeId}" in this run` } };
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflow-runs\/([^/]+)\/diffs\/([^/]+)\/apply$/,
      answer: withRun((record, body, [nodeId]) => {
        const diff = diffs.get(`${record.id}\u0000${nodeId}`);
        if (!diff) return { status: 404, json: { error: `No diff from "${nodeId}" in this run` } };
        if (!isRecord(body) || body.currentSourceStateDigest !== diff.sourceStateDigest) {
          return { status: 409, json: { error: 'The project changed since this diff was produced.' } };
        }
        diff.applied = true;
        return { json: { diff } };
      }),
    },
    {
      method: 'POST',
      path: /^\/api\/workflow-runs\/([^/]+)\/pellwick\/explain$/,
      answer: withRun((record, body, ids, at) => ({ ...explain(record, at), changesState: false })),
    },
    {
      method: 'POST',
      path: '/api/workflow-batches',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.name !== 'string' || body.name.trim() === '')
          return { status: 400, json: { error: 'A batch needs a name.' } };
        if (!validTasks(body.tasks) || body.tasks.length === 0)
          return { status: 400, json: { error: 'tasks must be a list of {taskId, initialInputs}' } };
        if (new Set(body.tasks.map((task) => task.taskId)).size !== body.tasks.length)
          return { status: 400, json: { error: 'Task ids must be unique.' } };
        const tasks = body.tasks.map((task) => ({ taskId: task.taskId, initialInputs: task.initialInputs ?? {} }));
        return { json: { batch: newBatch(body.name.trim(), tasks) } };
      },
    },
    {
      method: 'POST',
      path: '/api/workflow-batches/starters/coding',
      answer: () => {
        const tasks = ['fix-off-by-one', 'rename-config-key', 'add-missing-test'].map((taskId) => ({
          taskId,
          initialInputs: { task: { task: `Practice task ${taskId}` } },
        }));
        return { json: { batch: newBatch('Coding starter', tasks), practiceFixture: { resetScript: 'practice/reset.sh' } } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/workflow-comparisons\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        if (id === null) return badSegment;
        const report = comparisons.get(id);
        return report ? { json: { report } } : { status: 404, json: { error: `Comparison "${id}" not found` } };
      },
    },
    { method: 'POST', path: '/api/workflow-comparisons', answer: ({ body }) => compare(body) },
    { method: 'POST', path: '/api/workflow-improvements', answer: ({ body }) => startImprovement(body) },
    {
      method: 'GET',
      path: /^\/api\/workflow-improvements\/([^/]+)$/,
      answer: withImprovement((state) => ({ json: improvementView(state) })),
    },
    ...['attempts', 'finalize', 'stop'].map((action) => ({
      method: 'POST',
      path: new RegExp(`^\\/api\\/workflow-improvements\\/([^/]+)\\/${action}$`),
      answer: withImprovement((state, body) => improvementAction(state, action, body)),
    })),
  ];
};
