'use strict';
// Composite tasks. Each follows its `timeline` ([{afterMs, compositeStatus, active, waiting,
// queued}], step ids per list) from the first time it is read, so a composite advances
// planning → running → pass while its page is open, whenever that is opened. Where its steps
// stand is published to the supervisor's snapshot through `shared.compositeSteps`.
const path = require('node:path');
const { isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

module.exports = function compositeRoutes({ fixture, shared }) {
  const composites = (Array.isArray(fixture.composites) ? fixture.composites : []).filter(isRecord);
  const firstRead = new Map();

  function stage(composite, now) {
    const timeline = Array.isArray(composite.timeline) ? composite.timeline.filter(isRecord) : [];
    if (!firstRead.has(composite.id)) firstRead.set(composite.id, now);
    const elapsed = now - firstRead.get(composite.id);
    let current = null;
    for (const step of timeline) if ((step.afterMs ?? 0) <= elapsed) current = step;
    return current;
  }

  function shown(composite, now) {
    const { timeline, ...rest } = composite;
    const current = stage(composite, now);
    return current && typeof current.compositeStatus === 'string' ? { ...rest, compositeStatus: current.compositeStatus } : rest;
  }

  // Where the steps of every composite read so far stand now.
  shared.compositeSteps = () => {
    const now = Date.now();
    const lists = { active: [], waiting: [], queued: [] };
    for (const composite of composites) {
      if (!firstRead.has(composite.id)) continue;
      const current = stage(composite, now);
      for (const key of Object.keys(lists)) {
        for (const taskId of Array.isArray(current?.[key]) ? current[key] : [])
          lists[key].push({ taskId, runId: composite.runId, compositeId: composite.id });
      }
    }
    return lists;
  };

  return [
    { method: 'GET', path: '/api/composites', answer: () => ({ json: { composites: composites.map((c) => shown(c, Date.now())) } }) },
    {
      method: 'GET',
      path: /^\/api\/composites\/([^/]+)$/,
      answer: ({ match }) => {
        let id;
        try {
          id = decodeURIComponent(match[1]);
        } catch {
          return { status: 400, json: { error: 'the composite id is not a valid percent-encoded segment' } };
        }
        const composite = composites.find((candidate) => candidate.id === id);
        if (!composite) return { status: 404, json: { error: `composite ${id} not found` } };
        return { json: { composite: shown(composite, Date.now()) } };
      },
    },
  ];
};
