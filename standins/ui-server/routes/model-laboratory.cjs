'use strict';
// The model laboratory: the lab reply (inventory, evidence, gates, comparisons, the routing
// preview and the scheduler with its queue, history, console and campaigns), the local-agent
// runs, and the lab's actions, which queue jobs and write console lines.
//   GET  /api/model-lab, GET /api/admin/local-agent/runs
//   POST /api/model-lab/scheduler  {enabled[, hourlyScanIntervalMinutes, nightlyDeepHourLocal]}
//   POST /api/model-lab/run        {kind} or {kind, mode, modelId, suiteId}
//   POST /api/model-lab/campaign   the campaign body -> {campaign}
//   POST /api/model-lab/routing-profile {apply} -> {promotion}
//   POST /api/model-lab/loop-smoke {workerId, judgeId}
// Knobs in the fixture: `failures` {"<path>": {status, error}} answers that action with a
// failure. The sources come from the model-sources family (`shared.modelSources`).
const path = require('node:path');
const { clone, fail, isRecord, list } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const whole = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;
const KINDS = ['scan', 'triage', 'torture', 'soak'];

module.exports = function modelLaboratoryRoutes({ fixture, shared }) {
  const lab = isRecord(fixture.lab) ? clone(fixture.lab) : {};
  const scheduler = isRecord(lab.scheduler) ? lab.scheduler : (lab.scheduler = {});
  for (const key of ['queue', 'history', 'console', 'campaigns']) scheduler[key] = list(scheduler[key]);
  const runs = list(fixture.localAgentRuns).map(clone);
  const failures = isRecord(fixture.failures) ? fixture.failures : {};
  let sequence = 0;

  const log = (level, message) => {
    sequence += 1;
    scheduler.console.push({ id: `c${Date.now()}-${sequence}`, at: new Date().toISOString(), level, message });
    if (scheduler.console.length > 400) scheduler.console.splice(0, scheduler.console.length - 400);
  };
  const queueJob = (kind, detail) => {
    sequence += 1;
    const job = { id: `lab-${kind}-${Date.now().toString(36)}${sequence}`, kind, state: 'queued', detail };
    scheduler.queue.push(job);
    return job;
  };
  const failure = (path) => {
    const knob = failures[path];
    return isRecord(knob) ? fail(Number.isInteger(knob.status) ? knob.status : 500, String(knob.error ?? 'scripted failure')) : null;
  };
  const withFailure = (path, answer) => (input) => failure(path) ?? answer(input);

  return [
    {
      method: 'GET',
      path: '/api/model-lab',
      answer: () => {
        const reply = clone(lab);
        if (shared.modelSources) {
          reply.scheduler.sources = shared.modelSources.sources();
          reply.scheduler.sourceDrift = shared.modelSources.drift();
        }
        return { json: reply };
      },
    },
    { method: 'GET', path: '/api/admin/local-agent/runs', answer: () => ({ json: { runs: clone(runs) } }) },
    {
      method: 'POST',
      path: '/api/model-lab/scheduler',
      answer: withFailure('/api/model-lab/scheduler', ({ body }) => {
        if (!isRecord(body) || typeof body.enabled !== 'boolean') return fail(400, 'enabled must be true or false');
        if (body.hourlyScanIntervalMinutes !== undefined && !whole(body.hourlyScanIntervalMinutes, 5, 1440))
          return fail(400, 'hourlyScanIntervalMinutes must be a whole number from 5 to 1440');
        if (body.nightlyDeepHourLocal !== undefined && !whole(body.nightlyDeepHourLocal, 0, 23))
          return fail(400, 'nightlyDeepHourLocal must be a whole hour from 0 to 23');
        scheduler.enabled = body.enabled;
        if (body.hourlyScanIntervalMinutes !== undefined) scheduler.hourlyScanIntervalMinutes = body.hourlyScanIntervalMinutes;
        if (body.nightlyDeepHourLocal !== undefined) scheduler.nightlyDeepHourLocal = body.nightlyDeepHourLocal;
        log(
          'success',
          `Automation ${body.enabled ? 'enabled' : 'paused'}; scans every ${scheduler.hourlyScanIntervalMinutes} minutes, nightly run at ${scheduler.nightlyDeepHourLocal}:00.`,
        );
        return { json: { ok: true, scheduler: { enabled: scheduler.enabled } } };
      }),
    },
    {
      method: 'POST',
      path: '/api/model-lab/run',
      answer: withFailure('/api/model-lab/run', ({ body }) => {
        if (!isRecord(body) || !KINDS.includes(body.kind)) return fail(400, 'kind must be scan, triage, torture or soak');
        const target = typeof body.modelId === 'string' ? ` ${body.modelId} × ${body.suiteId ?? 'all suites'}` : '';
        const job = queueJob(body.kind, `queued ${body.kind}${target}${body.mode ? ` (${body.mode})` : ''}`);
        log('success', `Queued ${job.kind} job ${job.id}.`);
        return { json: { ok: true, job } };
      }),
    },
    {
      method: 'POST',
      path: '/api/model-lab/campaign',
      answer: withFailure('/api/model-lab/campaign', ({ body }) => {
        if (!isRecord(body) || !whole(body.maxJobs, 1, 100)) return fail(400, 'maxJobs must be a whole number from 1 to 100');
        const requested = Math.min(body.maxJobs, 12 + list(body.promptProfileIds).length * 3);
        const queued = Math.min(requested, body.maxJobs);
        sequence += 1;
        const campaign = {
          id: `campaign-${Date.now().toString(36)}${sequence}`,
          state: 'queued',
          request: {
            modelScope: body.modelScope,
            provider: body.provider,
            suiteScope: body.suiteScope,
            suiteIds: body.suiteIds,
            mode: body.mode,
          },
          queuedJobs: queued,
          doneJobs: 0,
          errorJobs: 0,
          requestedJobs: requested,
          createdAt: new Date().toISOString(),
          skipped: body.includeCloud ? [] : ['paid frontier models left out (includeCloud false)'],
        };
        const jobs = Array.from({ length: queued }, (_, index) =>
          queueJob(body.mode === 'torture' ? 'torture' : 'triage', `${campaign.id} job ${index + 1}`),
        );
        scheduler.campaigns.unshift(campaign);
        log('success', `Campaign ${campaign.id} queued ${queued} of ${requested} planned jobs (${body.preset}).`);
        return { json: { campaign: { ...clone(campaign), queuedJobs: jobs.map((job) => job.id) } } };
      }),
    },
    {
      method: 'POST',
      path: '/api/model-lab/routing-profile',
      answer: withFailure('/api/model-lab/routing-profile', ({ body }) => {
        if (!isRecord(body) || typeof body.apply !== 'boolean') return fail(400, 'apply must be true or false');
        const preview = isRecord(lab.routingProfilePreview) ? lab.routingProfilePreview : {};
        if (body.apply && preview.ready !== true)
          return fail(409, 'the routing profile is not ready: ' + list(preview.warnings).join('; '));
        if (body.apply) log('success', `Promoted ${preview.profileName} routing profile.`);
        return {
          json: {
            promotion: {
              applied: body.apply,
              profileName: preview.profileName,
              diff: '~ roles.worker: qwen2.5-coder:7b -> qwen3:8b\n+ roles.reasoning: qwen3:32b',
            },
          },
        };
      }),
    },
    {
      method: 'POST',
      path: '/api/model-lab/loop-smoke',
      answer: withFailure('/api/model-lab/loop-smoke', ({ body }) => {
        if (!isRecord(body) || typeof body.workerId !== 'string' || typeof body.judgeId !== 'string')
          return fail(400, 'workerId and judgeId are required');
        const ready = body.workerId !== body.judgeId;
        log(
          ready ? 'success' : 'warn',
          `Loop smoke ${body.workerId} + ${body.judgeId}: ${ready ? 'ready' : 'judge must differ from worker'}.`,
        );
        return {
          json: {
            readyForLoopPromotion: ready,
            judge: { accuracy: ready ? 0.92 : 0.58, passed: ready ? 23 : 14, total: 25, avgDurationMs: 4200 },
            reasons: ready ? ['judge agreed with 23 of 25 reference verdicts'] : ['the judge and the worker are the same model'],
          },
        };
      }),
    },
  ];
};
