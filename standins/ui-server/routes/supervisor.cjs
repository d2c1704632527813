'use strict';
// The supervisor's snapshot: the fixture's own active, waiting and queued tasks plus the
// steps of the composites under way (shared.compositeSteps, read at request time), and a
// utilisation report.
function list(value) {
  return Array.isArray(value) ? value : [];
}

module.exports = function supervisorRoutes({ fixture, shared }) {
  const base = fixture.snapshot ?? {};
  return [
    {
      method: 'GET',
      path: '/api/admin/supervisor',
      answer: () => {
        const steps = typeof shared.compositeSteps === 'function' ? shared.compositeSteps() : { active: [], waiting: [], queued: [] };
        const active = [
          ...list(base.active),
          ...steps.active.map((step) => ({
            ...step,
            workerName: 'composite-runner',
            claimRoutingStrategy: 'capability_match',
            phase: 'execute',
          })),
        ];
        const waiting = [...list(base.waiting), ...steps.waiting.map((step) => ({ ...step, dependsOn: [] }))];
        const queued = [...list(base.queued), ...steps.queued];
        return { json: { ...base, active, waiting, queued } };
      },
    },
    { method: 'GET', path: '/api/admin/utilization', answer: () => ({ json: fixture.utilization ?? null }) },
  ];
};
