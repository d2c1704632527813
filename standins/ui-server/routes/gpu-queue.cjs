'use strict';
// The GPU queue's contention alerts and diagnosis, which the workbench frame polls. A POST
// to the diagnosis reaps the orphaned tickets: their diagnoses go, their ticket ids come back.
const REAPABLE = new Set(['orphaned', 'orphaned-ahead']);

module.exports = function gpuQueueRoutes({ fixture }) {
  const alerts = Array.isArray(fixture.alerts) ? fixture.alerts : [];
  let diagnoses = Array.isArray(fixture.diagnoses) ? fixture.diagnoses : [];
  return [
    { method: 'GET', path: '/api/gpu-queue/alerts', answer: () => ({ json: { alerts } }) },
    { method: 'GET', path: '/api/gpu-queue/diagnosis', answer: () => ({ json: { diagnoses } }) },
    {
      method: 'POST',
      path: '/api/gpu-queue/diagnosis',
      answer: () => {
        const reaped = diagnoses.filter((entry) => entry && REAPABLE.has(entry.kind)).map((entry) => entry.ticketId ?? null);
        diagnoses = diagnoses.filter((entry) => !(entry && REAPABLE.has(entry.kind)));
        return { json: { diagnoses, reaped } };
      },
    },
  ];
};
