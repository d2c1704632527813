'use strict';
// Recent verification runs with their verdicts and cache hits.
module.exports = function verificationRoutes({ fixture }) {
  const runs = Array.isArray(fixture.runs) ? fixture.runs : [];
  return [{ method: 'GET', path: '/api/verification-runs', answer: () => ({ json: { runs } }) }];
};
