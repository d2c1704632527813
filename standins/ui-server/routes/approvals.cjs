'use strict';
// Approvals waiting for a decision; a decision removes the approval, and a second decision
// on it answers 409. An approval with `appearAfterMs` joins the list that long after start.
const path = require('node:path');
const { isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

module.exports = function approvalRoutes({ fixture, startedAt }) {
  const approvals = (Array.isArray(fixture.approvals) ? fixture.approvals : []).filter(isRecord);
  const decided = new Map();

  const pending = () =>
    approvals
      .filter(
        (approval) =>
          !decided.has(approval.id) && (typeof approval.appearAfterMs !== 'number' || Date.now() - startedAt >= approval.appearAfterMs),
      )
      .map(({ appearAfterMs, ...approval }) => approval);

  return [
    { method: 'GET', path: '/api/approvals', answer: () => ({ json: { approvals: pending() } }) },
    {
      method: 'POST',
      path: /^\/api\/approvals\/([^/]+)\/decision$/,
      answer: ({ match, body }) => {
        let id;
        try {
          id = decodeURIComponent(match[1]);
        } catch {
          return { status: 400, json: { error: 'the approval id is not a valid percent-encoded segment' } };
        }
        const decision = isRecord(body) ? body.decision : undefined;
        if (decision !== 'approve' && decision !== 'reject')
          return { status: 400, json: { error: 'decision must be "approve" or "reject"' } };
        if (!approvals.some((approval) => approval.id === id)) return { status: 404, json: { error: `approval ${id} not found` } };
        if (decided.has(id)) return { status: 409, json: { error: `approval ${id} was decided already (${decided.get(id)})` } };
        decided.set(id, decision);
        return { json: { ok: true, id, decision } };
      },
    },
  ];
};
