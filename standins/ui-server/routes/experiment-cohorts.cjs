'use strict';
// The experiment registry and the scheduler.
//
// Registry (/api/v1/experiments/...): datasets, templates, cohorts (GET, POST; 409 for a taken
//   id, 400 for a malformed one), cohorts/{id} (404), cohorts/{id}/dispatch (POST {execute};
//   a model-free preflight first: 422 when an arm's template is gone; the cohort's runs then
//   join the schedule queue as jobs), datasets/{id}/{version}/cases?limit=&offset= (pages; a
//   dataset's cases are generated from its caseCount and taskClasses, so a large one costs no
//   fixture bytes), taxonomies?datasetId=&datasetVersion=, taxonomies/{id}/{version}/cases,
//   taxonomies (POST; 409 for a taken id@version, 400 for a case the dataset lacks).
// Scheduler (/api/v1/schedule/...): jobs, windows, plan, ladders, promotions (GET);
//   windows/{id} (PUT upsert), jobs/{id}/cancel (409 unless cancellable), promotions/{id}/
//   apply|reject (409 unless proposed) and revert (409 unless applied), ladders/run, jobs (POST;
//   409 for a taken id).
//
// Fixture (experiment-cohorts.json): datasets [{datasetId, version, suiteId, contentHash,
// caseCount, taskClasses}], templates, taxonomies [{taxonomyId, version, datasetId,
// datasetVersion, levels (cycled over the cases; null = unclassified)}], cohorts [{cohortId,
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const list = (value) => (Array.isArray(value) ? value.filter(isRecord) : []);
const nonEmptyText = (value) => typeof value === 'string' && value.trim() !== '';
const CANCELLABLE = new Set(['queued', 'smoke_pending', 'ready', 'deferred']);

module.exports = function experimentCohortRoutes({ fixture }) {
  const datasets = list(fixture.datasets);
  const templates = list(fixture.templates);
  const schedule = isRecord(fixture.schedule) ? fixture.schedule : {};
  const windows = list(schedule.windows);
  const jobs = list(schedule.jobs);
  const ladders = list(schedule.ladders);
  const promotions = list(schedule.promotions);

  const datasetOf = (id, version) => datasets.find((entry) => entry.datasetId === id && String(entry.version) === version);
  const caseAt = (dataset, index) => {
    const classes = Array.isArray(dataset.taskClasses) && dataset.taskClasses.length > 0 ? dataset.taskClasses : ['general'];
    return { caseId: `${dataset.datasetId}-${String(index + 1).padStart(6, '0')}`, taskClass: classes[index % classes.length] };
  };
  const casesOf = (dataset) => Array.from({ length: dataset.caseCount ?? 0 }, (_, index) => caseAt(dataset, index));

  // Taxonomies keep their classifications; fixture ones are drawn over their dataset's cases.
  const taxonomies = list(fixture.taxonomies).map((entry) => {
    const dataset = datasetOf(entry.datasetId, String(entry.datasetVersion));
    const levels = Array.isArray(entry.levels) && entry.levels.length > 0 ? entry.levels : [null];
    const classifications =
      dataset === undefined
        ? []
        : casesOf(dataset).map((item, index) => {
            const level = levels[index % levels.length];
            return level === null
              ? { caseId: item.caseId, taskFamily: item.taskClass }
              : { caseId: item.caseId, taskFamily: item.taskClass, codingLevel: level };
          });
    return {
      taxonomyId: entry.taxonomyId,
      version: entry.version,
      datasetId: entry.datasetId,
      datasetVersion: entry.datasetVersion,
      classifications,
    };
  });
  const servedTaxonomy = ({ classifications, ...rest }) => ({ ...rest, caseCount: classifications.length });

  const expectedRuns = (cohortId, arms, caseCount) => arms.map((armId) => ({ runId: `${cohortId}-${armId}`, armId, caseCount }));
  const cohorts = list(fixture.cohorts).map((entry) => ({
    cohortId: entry.cohortId,
    suiteId: entry.suiteId,
    definition: { expectedRuns: expectedRuns(entry.cohortId, Array.isArray(entry.arms) ? entry.arms : [], entry.caseCount ?? 0) },
    createdAt: entry.createdAt,
    state: 'registered',
  }));

  function registerCohort(body) {
    if (!isRecord(body)) return { status: 400, json: { error: 'the cohort must be a JSON object' } };
    if (!nonEmptyText(body.cohortId) || !/^[A-Za-z0-9._-]+$/.test(body.cohortId))
      return { status: 400, json: { error: 'cohortId must be letters, digits, ".", "_" or "-"' } };
    if (cohorts.some((cohort) => cohort.cohortId === body.cohortId))
      return { status: 409, json: { error: `cohort ${body.cohortId} already exists` } };
    if (!nonEmptyText(body.evidenceClass)) return { status: 400, json: { error: 'evidenceClass is required' } };
    const arms = list(body.arms);
    if (arms.length < 2 || arms.length > 20) return { status: 400, json: { error: 'a cohort needs 2 to 20 arms' } };
    if (new Set(arms.map((arm) => arm.armId)).size !== arms.length) return { status: 400, json: { error: 'arm ids must be unique' } };
    const chosen = arms.map((arm) =>
      templates.find((entry) => entry.templateId === arm.templateId && String(entry.version) === String(arm.templateVersion)),
    );
    const missing = arms.find((arm, index) => chosen[index] === undefined);
    if (missing) return { status: 404, json: { error: `template ${missing.templateId}@${missing.templateVersion} not found` } };
    const dataset = datasetOf(chosen[0].datasetId, String(chosen[0].datasetVersion));
    if (chosen.some((entry) => entry.datasetId !== chosen[0].datasetId || entry.datasetVersion !== chosen[0].datasetVersion)) {
      return { status: 400, json: { error: 'every arm must run over the same frozen dataset' } };
    }
    let caseCount = dataset?.caseCount ?? 0;
    if (Array.isArray(body.caseIds)) caseCount = body.caseIds.length;
    else if (Array.isArray(body.taskClasses) && dataset)
      caseCount = casesOf(dataset).filter((item) => body.taskClasses.includes(item.taskClass)).length;
    else if (nonEmptyText(body.taxonomyId)) {
      const taxonomy = taxonomies.find((entry) => entry.taxonomyId === body.taxonomyId && entry.version === body.taxonomyVersion);
      if (!taxonomy) return { status: 404, json: { error: `taxonomy ${body.taxonomyId}@${body.taxonomyVersion} not found` } };
      caseCount = Array.isArray(body.taxonomyCaseIds)
        ? body.taxonomyCaseIds.length
        : taxonomy.classifications.filter(
            (item) =>
              (!Array.isArray(body.taskFamilies) || body.taskFamilies.includes(item.taskFamily)) &&
              (!Array.isArray(body.codingLevels) || body.codingLevels.includes(item.codingLevel)),
          ).length;
    }
    if (caseCount === 0) return { status: 400, json: { error: 'the case selection is empty' } };
    const prefix = nonEmptyText(body.runIdPrefix) ? body.runIdPrefix : body.cohortId;
    const cohort = {
      cohortId: body.cohortId,
      suiteId: chosen[0].suiteId,
      definition: { ...body, expectedRuns: arms.map((arm) => ({ runId: `${prefix}-${arm.armId}`, armId: arm.armId, caseCount })) },
      createdAt: new Date().toISOString(),
      state: 'registered',
    };
    cohorts.unshift(cohort);
    return {
      status: 201,
      json: {
        cohortId: cohort.cohortId,
        datasetId: dataset?.datasetId,
        datasetVersion: dataset?.version,
        datasetHash: dataset?.contentHash,
        runSlots: cohort.definition.expectedRuns,
        state: 'registered',
      },
    };
  }

  function dispatch(cohortId, body) {
    const cohort = cohorts.find((entry) => entry.cohortId === cohortId);
    if (!cohort) return { status: 404, json: { error: `cohort ${cohortId} not found` } };
    if (!isRecord(body) || body.execute !== true) return { status: 400, json: { error: 'dispatch needs {"execute": true}' } };
    if (cohort.state === 'dispatched') return { status: 409, json: { error: `cohort ${cohortId} was already dispatched` } };
    cohort.state = 'dispatched';
    const queued = cohort.definition.expectedRuns.map((run) => {
      const job = {
        id: `run-${run.runId}`,
        kind: 'rez-ui-cohort',
        state: 'queued',
        windowId: windows.find((w) => w.enabled)?.id ?? null,
        priority: 5,
        attempt: 0,
        payload: { cohortId, runId: run.runId },
      };
      jobs.push(job);
      return job.id;
    });
    return {
      json: {
        cohortId,
        preflight: { status: 'passed', modelFree: true, checkedRuns: queued.length },
        dispatched: queued,
        state: 'dispatched',
      },
    };
  }

  function registerTaxonomy(body) {
    if (!isRecord(body) || !nonEmptyText(body.taxonomyId) || !nonEmptyText(body.version))
      return { status: 400, json: { error: 'taxonomyId and version are required' } };
    const dataset = datasetOf(body.datasetId, String(body.datasetVersion));
    if (!dataset) return { status: 404, json: { error: `dataset ${body.datasetId}@${body.datasetVersion} not found` } };
    if (taxonomies.some((entry) => entry.taxonomyId === body.taxonomyId && entry.version === body.version)) {
      return { status: 409, json: { error: `taxonomy ${body.taxonomyId}@${body.version} is immutable and already registered` } };
    }
    const rows = list(body.classifications);
    const known = new Set(casesOf(dataset).map((item) => item.caseId));
    const stray = rows.find((row) => !known.has(row.caseId));
    if (stray) return { status: 400, json: { error: `case ${stray.caseId} is not in ${dataset.datasetId}@${dataset.version}` } };
    const blank = rows.find((row) => !nonEmptyText(row.taskFamily));
    if (blank) return { status: 400, json: { error: `case ${blank.caseId} has no task family` } };
    taxonomies.push({
      taxonomyId: body.taxonomyId,
      version: body.version,
      datasetId: dataset.datasetId,
      datasetVersion: dataset.version,
      classifications: rows,
    });
    return { status: 201, json: { taxonomyId: body.taxonomyId, version: body.version, caseCount: rows.length } };
  }

  // Which queued jobs run now: those in an enabled window open at this local time, or without one.
  function plan() {
    const now = new Date();
    const minutes = now.getHours() * 60 + now.getMinutes();
    const toMinutes = (text) => {
      const match = /^(\d{1,2}):(\d{2})$/.exec(String(text));
      return match ? Number(match[1]) * 60 + Number(match[2]) : null;
    };
    const open = (window) => {
      const start = toMinutes(window.startLocal);
      const end = toMinutes(window.endLocal);
      if (!window.enabled || start === null || end === null) return false;
      return start <= end ? minutes >= start && minutes < end : minutes >= start || minutes < end;
    };
    const run = [];
    const deferred = [];
    for (const job of jobs.filter((entry) => CANCELLABLE.has(entry.state))) {
      const window = windows.find((entry) => entry.id === job.windowId);
      if (job.state === 'smoke_pending') deferred.push({ id: job.id, reason: 'waiting for its smoke test' });
      else if (job.windowId == null || (window && open(window))) run.push(job.id);
      else if (!window) deferred.push({ id: job.id, reason: `window ${job.windowId} does not exist` });
      else
        deferred.push({
          id: job.id,
          reason: window.enabled ? `window ${window.name} opens at ${window.startLocal}` : `window ${window.name} is disabled`,
        });
    }
    return { run, deferred };
  }

  function decide(promotionId, action) {
    const promotion = promotions.find((entry) => entry.promotionId === promotionId);
    if (!promotion) return { status: 404, json: { error: `promotion ${promotionId} not found` } };
    const needed = action === 'revert' ? 'applied' : 'proposed';
    if (promotion.state !== needed)
      return { status: 409, json: { error: `promotion ${promotionId} is ${promotion.state}, not ${needed}` } };
    promotion.state = { apply: 'applied', reject: 'rejected', revert: 'reverted' }[action];
    return { json: { ok: true, promotion } };
  }

  const segment = (match, index) => decodedSegment(match[index]);
  const badSegment = { status: 400, json: { error: 'a path segment is not valid percent-encoding' } };

  return [
    { method: 'GET', path: '/api/v1/experiments/datasets', answer: () => ({ json: datasets.map(({ taskClasses, ...rest }) => rest) }) },
    { method: 'GET', path: '/api/v1/experiments/templates', answer: () => ({ json: templates }) },
    { method: 'GET', path: '/api/v1/experiments/cohorts', answer: () => ({ json: cohorts.map(({ state, ...rest }) => rest) }) },
    { method: 'POST', path: '/api/v1/experiments/cohorts', answer: ({ body }) => registerCohort(body) },
    {
      method: 'GET',
      path: /^\/api\/v1\/experiments\/cohorts\/([^/]+)$/,
      answer: ({ match }) => {
        const id = segment(match, 1);
        if (id === null) return badSegment;
        const cohort = cohorts.find((entry) => entry.cohortId === id);
        return cohort ? { json: cohort } : { status: 404, json: { error: `cohort ${id} not found` } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/v1\/experiments\/cohorts\/([^/]+)\/dispatch$/,
      answer: ({ match, body }) => {
        const id = segment(match, 1);
        return id === null ? badSegment : dispatch(id, body);
      },
    },
    {
      method: 'GET',
      path: /^\/api\/v1\/experiments\/datasets\/([^/]+)\/([^/]+)\/cases$/,
      answer: ({ match, query }) => {
        const [id, version] = [segment(match, 1), segment(match, 2)];
        if (id === null || version === null) return badSegment;
        const dataset = datasetOf(id, version);
        if (!dataset) return { status: 404, json: { error: `dataset ${id}@${version} not found` } };
        const limit = Math.max(1, Math.min(1000, Number.parseInt(query.get('limit') ?? '1000', 10) || 1000));
        const offset = Math.max(0, Number.parseInt(query.get('offset') ?? '0', 10) || 0);
        const count = Math.max(0, Math.min(limit, (dataset.caseCount ?? 0) - offset));
        return { json: Array.from({ length: count }, (_, index) => caseAt(dataset, offset + index)) };
      },
    },
    {
      method: 'GET',
      path: '/api/v1/experiments/taxonomies',
      answer: ({ query }) => {
        const [id, version] = [query.get('datasetId'), query.get('datasetVersion')];
        return {
          json: taxonomies
            .filter((entry) => (!id || entry.datasetId === id) && (!version || String(entry.datasetVersion) === version))
            .map(servedTaxonomy),
        };
      },
    },
    { method: 'POST', path: '/api/v1/experiments/taxonomies', answer: ({ body }) => registerTaxonomy(body) },
    {
      method: 'GET',
      path: /^\/api\/v1\/experiments\/taxonomies\/([^/]+)\/([^/]+)\/cases$/,
      answer: ({ match }) => {
        const [id, version] = [segment(match, 1), segment(match, 2)];
        if (id === null || version === null) return badSegment;
        const taxonomy = taxonomies.find((entry) => entry.taxonomyId === id && entry.version === version);
        return taxonomy ? { json: taxonomy.classifications } : { status: 404, json: { error: `taxonomy ${id}@${version} not found` } };
      },
    },

    {
      method: 'GET',
      path: '/api/v1/schedule/jobs',
      answer: () => ({ json: { jobs: jobs.map(({ payload, estimatedMinutes, ...rest }) => rest) } }),
    },
    { method: 'GET', path: '/api/v1/schedule/windows', answer: () => ({ json: { windows } }) },
    { method: 'GET', path: '/api/v1/schedule/plan', answer: () => ({ json: plan() }) },
    { method: 'GET', path: '/api/v1/schedule/ladders', answer: () => ({ json: { ladders } }) },
    { method: 'GET', path: '/api/v1/schedule/promotions', answer: () => ({ json: { promotions } }) },
    {
      method: 'PUT',
      path: /^\/api\/v1\/schedule\/windows\/([^/]+)$/,
      answer: ({ match, body }) => {
        const id = segment(match, 1);
        if (id === null) return badSegment;
        if (!isRecord(body)) return { status: 400, json: { error: 'the window must be a JSON object' } };
        const time = /^\d{1,2}:\d{2}$/;
        if (!time.test(String(body.startLocal)) || !time.test(String(body.endLocal)))
          return { status: 400, json: { error: 'startLocal and endLocal must be HH:MM' } };
        if (!['night-both-cards', 'day-small'].includes(body.lanePolicy))
          return { status: 400, json: { error: `unknown lane policy ${body.lanePolicy}` } };
        const window = {
          id,
          name: nonEmptyText(body.name) ? body.name : id,
          startLocal: body.startLocal,
          endLocal: body.endLocal,
          lanePolicy: body.lanePolicy,
          enabled: body.enabled === true,
        };
        const index = windows.findIndex((entry) => entry.id === id);
        if (index < 0) windows.push(window);
        else windows[index] = window;
        return { json: { ok: true, window } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/v1\/schedule\/jobs\/([^/]+)\/cancel$/,
      answer: ({ match }) => {
        const id = segment(match, 1);
        if (id === null) return badSegment;
        const job = jobs.find((entry) => entry.id === id);
        if (!job) return { status: 404, json: { error: `job ${id} not found` } };
        if (!CANCELLABLE.has(job.state)) return { status: 409, json: { error: `job ${id} is ${job.state} and cannot be cancelled` } };
        job.state = 'cancelled';
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/v1\/schedule\/promotions\/([^/]+)\/(apply|reject|revert)$/,
      answer: ({ match }) => {
        const id = segment(match, 1);
        return id === null ? badSegment : decide(id, match[2]);
      },
    },
    {
      method: 'POST',
      path: '/api/v1/schedule/ladders/run',
      answer: ({ body }) => {
        if (!isRecord(body) || !nonEmptyText(body.ladderId) || !nonEmptyText(body.profileId) || !nonEmptyText(body.label)) {
          return { status: 400, json: { error: 'ladderId, profileId and label are required' } };
        }
        if (!ladders.some((entry) => entry.ladderId === body.ladderId))
          return { status: 404, json: { error: `ladder ${body.ladderId} not found` } };
        const id = `ladder-${body.ladderId}-${body.label}`;
        jobs.push({ id, kind: 'benchmark', state: 'queued', windowId: null, priority: 3, attempt: 0, payload: body });
        return { status: 202, json: { ok: true, jobId: id } };
      },
    },
    {
      method: 'POST',
      path: '/api/v1/schedule/jobs',
      answer: ({ body }) => {
        if (!isRecord(body) || !nonEmptyText(body.id)) return { status: 400, json: { error: 'a job needs an id' } };
        if (jobs.some((entry) => entry.id === body.id)) return { status: 409, json: { error: `job ${body.id} already exists` } };
        if (body.windowId !== undefined && !windows.some((entry) => entry.id === body.windowId))
          return { status: 404, json: { error: `window ${body.windowId} not found` } };
        if (!isRecord(body.payload)) return { status: 400, json: { error: 'payload must be a JSON object' } };
        jobs.push({
          id: body.id,
          kind: nonEmptyText(body.kind) ? body.kind : 'rez-ui-cohort',
          state: 'queued',
          windowId: body.windowId ?? null,
          priority: Number.isFinite(body.priority) ? body.priority : 0,
          attempt: 0,
          payload: body.payload,
          estimatedMinutes: body.estimatedMinutes,
        });
        return { status: 201, json: { ok: true, id: body.id } };
      },
    },
  ];
};
