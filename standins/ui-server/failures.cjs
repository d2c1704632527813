'use strict';
// A family's failure knob: its fixture's `failures` maps "METHOD /path" (the path as matched)
// to an answer {status, json} given instead of the route's own, e.g.
// {"PUT /api/loop-settings": {"status": 500, "json": {"error": "settings store locked"}}}.
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function withFailures(routes, failures) {
  const table = isRecord(failures) ? failures : {};
  return routes.map((route) => ({
    ...route,
    answer: (request) => {
      const failure = table[`${route.method} ${request.match[0]}`];
      return isRecord(failure) ? JSON.parse(JSON.stringify(failure)) : route.answer(request);
    },
  }));
}

module.exports = { withFailures };
