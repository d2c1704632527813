'use strict';
// Small readers and answers that route modules share, and a family's failure knob.
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// One percent-encoded path segment, decoded; null when it is not valid.
function decodedSegment(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

const clone = (value) => JSON.parse(JSON.stringify(value));
const list = (value) => (Array.isArray(value) ? value : []);
const text = (value) => (typeof value === 'string' ? value.trim() : '');
const fail = (status, error, extra = {}) => ({ status, json: { error, ...extra } });
// A Linux, Windows drive or UNC absolute path.
const absolutePath = (text) => text.startsWith('/') || /^[A-Za-z]:[\\/]/.test(text) || text.startsWith('\\\\');

// The fixture's `failures` maps "METHOD /path" (the path as matched) to an answer {status,
// json} given instead of the route's own, e.g.
// {"PUT /api/loop-settings": {"status": 500, "json": {"error": "settings store locked"}}}.
function withFailures(routes, failures) {
  const table = isRecord(failures) ? failures : {};
  return routes.map((route) => ({
    ...route,
    answer: (request) => {
      const failure = table[`${route.method} ${request.match[0]}`];
      return isRecord(failure) ? clone(failure) : route.answer(request);
    },
  }));
}

module.exports = { absolutePath, clone, decodedSegment, fail, isRecord, list, text, withFailures };
