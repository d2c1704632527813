'use strict';
// Delegated jobs: the execution queue with pause, resume, cancel and hand-off (an action the
// job's state does not allow answers 409), each job's attempts, events and attempt diffs, the
// review queue of completed drafts with batch decisions, restored checkouts and their
// clean-up, the workspace root for new jobs, the delegation workspaces with their prune, and
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const TRANSITIONS = {
  pause: { from: ['queued'], to: 'paused' },
  resume: { from: ['paused'], to: 'queued' },
  cancel: { from: ['queued', 'paused', 'running'], to: 'canceled' },
};

module.exports = function jobRoutes({ fixture, shared }) {
  const jobs = (Array.isArray(fixture.jobs) ? fixture.jobs : []).filter(isRecord);
  let drafts = (Array.isArray(fixture.drafts) ? fixture.drafts : []).filter(isRecord);
  const diffs = isRecord(fixture.diffs) ? fixture.diffs : {};
  let workspaceRoot = typeof fixture.workspaceRoot === 'string' ? fixture.workspaceRoot : '';
  const delegation = isRecord(fixture.delegationWorkspaces)
    ? fixture.delegationWorkspaces
    : { root: '', slots: [], legacy: [], rezWorkspaceLists: [] };
  const restores = new Map();
  let restoreCount = 0;

  const now = () => new Date().toISOString();
  const queueEntry = ({ jobId, state, prompt, lastAttempt }) => ({ jobId, state, prompt, lastAttempt });

  function findJob(encoded) {
    const id = decodedSegment(encoded);
    if (id === null) return { error: { status: 400, json: { error: 'the job id is not a valid percent-encoded segment' } } };
    const job = jobs.find((candidate) => candidate.jobId === id);
    return job ? { job, id } : { error: { status: 404, json: { error: `job ${id} not found` } } };
  }

  function transition(job, kind, toState, detail = {}) {
    const event = { at: now(), kind, fromState: job.state, toState, detail };
    job.state = toState;
    job.events = [...(Array.isArray(job.events) ? job.events : []), event];
  }

  const actionRoutes = Object.entries(TRANSITIONS).map(([action, rule]) => ({
    method: 'POST',
    path: new RegExp(`^/api/jobs/([^/]+)/${action}$`),
    answer: ({ match, body }) => {
      const { job, id, error } = findJob(match[1]);
      if (error) return error;
      if (!isRecord(body) || typeof body.actor !== 'string' || body.actor === '')
        return { status: 400, json: { error: 'actor is required' } };
      if (!rule.from.includes(job.state)) return { status: 409, json: { error: `cannot ${action} job ${id} while it is ${job.state}` } };
      transition(job, action, rule.to, { actor: body.actor });
      return { json: { ok: true, jobId: id, state: job.state } };
    },
  }));

  return [
    { method: 'GET', path: '/api/jobs', answer: () => ({ json: { jobs: jobs.map(queueEntry) } }) },
    { method: 'GET', path: '/api/jobs/review-queue', answer: () => ({ json: { jobs: drafts } }) },
    { method: 'GET', path: '/api/job-workspace-root', answer: () => ({ json: { workspaceRoot } }) },
    {
      method: 'PUT',
      path: '/api/job-workspace-root',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.workspaceRoot !== 'string' || body.workspaceRoot.trim() === '') {
          return { status: 400, json: { error: 'workspaceRoot must be a folder path' } };
        }
        if (!body.workspaceRoot.startsWith('/'))
          return { status: 400, json: { error: `workspace root ${body.workspaceRoot} is not an absolute path` } };
        workspaceRoot = body.workspaceRoot;
        return { json: { workspaceRoot, updatedBy: body.updatedBy } };
      },
    },
    {
      method: 'POST',
      path: '/api/jobs/review',
      answer: ({ body }) => {
        const decisions = isRecord(body) && Array.isArray(body.decisions) ? body.decisions : null;
        if (decisions === null || decisions.length === 0) return { status: 400, json: { error: 'decisions must be a non-empty list' } };
        for (const decision of decisions) {
          if (!isRecord(decision) || !['accept', 'reject', 'defer'].includes(decision.decision))
            return { status: 400, json: { error: 'each decision is accept, reject or defer' } };
          if (typeof decision.reason !== 'string' || decision.reason.trim() === '')
            return { status: 400, json: { error: 'each decision needs a reason' } };
          if (!drafts.some((draft) => draft.jobId === decision.jobId))
            return { status: 404, json: { error: `no draft for job ${String(decision.jobId)}` } };
        }
        for (const decision of decisions) {
          const latestDecision = { decision: decision.decision, actor: decision.actor, reason: decision.reason };
          if (decision.decision === 'defer')
            drafts = drafts.map((draft) => (draft.jobId === decision.jobId ? { ...draft, latestDecision } : draft));
          else drafts = drafts.filter((draft) => draft.jobId !== decision.jobId);
          const job = jobs.find((candidate) => candidate.jobId === decision.jobId);
          if (job && decision.decision !== 'defer')
            transition(job, 'review', decision.decision === 'accept' ? 'accepted' : 'rejected', { actor: decision.actor });
        }
        return { json: { ok: true, recorded: decisions.length } };
      },
    },
    ...actionRoutes,
    {
      method: 'POST',
      path: /^\/api\/jobs\/([^/]+)\/handoff$/,
      answer: ({ match, body }) => {
        const { job, id, error } = findJob(match[1]);
        if (error) return error;
        const target = isRecord(body) ? body.target : undefined;
        if (!['local', 'deepseek-flash', 'deepseek-pro'].includes(target))
          return { status: 400, json: { error: `unknown hand-off target ${String(target)}` } };
        if (target.startsWith('deepseek-') && (typeof body.approvalId !== 'string' || body.approvalId === '')) {
          return { status: 403, json: { error: `a hand-off to ${target} needs the owner's approval id` } };
        }
        if (job.state !== 'failed' && job.state !== 'running')
          return { status: 409, json: { error: `cannot hand off job ${id} while it is ${job.state}` } };
        transition(job, 'handoff', 'queued', { lane: target });
        return { json: { ok: true, jobId: id, target } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/jobs\/([^/]+)\/diff$/,
      answer: ({ match, query }) => {
        const { job, error } = findJob(match[1]);
        if (error) return error;
        const attemptId = query.get('attemptId');
        const attempt = (Array.isArray(job.attempts) ? job.attempts : []).find((candidate) => candidate.attemptId === attemptId);
        if (!attempt) return { status: 404, json: { error: `attempt ${String(attemptId)} not found` } };
        return { json: { diff: typeof diffs[attemptId] === 'string' ? diffs[attemptId] : '' } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/jobs\/([^/]+)\/restore$/,
      answer: ({ match, body }) => {
        const { job, id, error } = findJob(match[1]);
        if (error) return error;
        const attemptId = isRecord(body) ? body.attemptId : undefined;
        if (!(Array.isArray(job.attempts) ? job.attempts : []).some((attempt) => attempt.attemptId === attemptId)) {
          return { status: 404, json: { error: `attempt ${String(attemptId)} not found` } };
        }
        restoreCount += 1;
        const restoreId = `restore-${restoreCount}`;
        const checkoutDir = `${workspaceRoot || '/tmp'}/restores/${id}-${restoreCount}`;
        restores.set(restoreId, checkoutDir);
        return { status: 201, json: { restoreId, checkoutDir } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/job-restores\/([^/]+)\/cleanup$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        if (id === null || !restores.has(id)) return { status: 404, json: { error: `restore ${String(id)} not found` } };
        restores.delete(id);
        return { json: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/jobs\/([^/]+)$/,
      answer: ({ match }) => {
        const { job, error } = findJob(match[1]);
        if (error) return error;
        return {
          json: {
            ...queueEntry(job),
            workspaceRoot: job.workspaceRoot,
            workspaceDir: job.workspaceDir,
            attempts: job.attempts ?? [],
            events: job.events ?? [],
          },
        };
      },
    },
    { method: 'GET', path: '/api/delegation-workspaces', answer: () => ({ json: delegation }) },
    {
      method: 'POST',
      path: '/api/delegation-workspaces/prune',
      answer: ({ body }) => {
        if (!isRecord(body) || body.apply !== true) return { status: 400, json: { error: 'prune needs {"apply": true}' } };
        const before = delegation.legacy.length;
        delegation.legacy = delegation.legacy.filter((entry) => isRecord(entry) && entry.running === true);
        let stale = 0;
        for (const lane of delegation.rezWorkspaceLists) {
          if (!lane.reachable) continue;
          stale += lane.stale.length;
          lane.total -= lane.stale.length;
          lane.stale = [];
        }
        return { json: { ok: true, removedFolders: before - delegation.legacy.length, removedEntries: stale } };
      },
    },
    // A fixture may name another chat; by default it is the stand-in's own chat page.
    { method: 'GET', path: '/api/rez/ui-url', answer: () => ({ json: { url: fixture.chatUiUrl ?? shared.chatPageUrl?.() ?? null } }) },
  ];
};
