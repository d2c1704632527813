'use strict';
// Small pieces the route modules share: record checks, a decoded path segment, copies of
// state for replies, refusals, and the fixture's `failures` knob ("METHOD /path" -> an answer
// {status, json} given in place of the route's own).
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function decodedSegment(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

const clone = (value) => JSON.parse(JSON.stringify(value));
const list = (value) => (Array.isArray(value) ? value : []);
const fail = (status, error, extra = {}) => ({ status, json: { error, ...extra } });

function withFailures(routes, failures) {
  const scripted = isRecord(failures) ? failures : {};
  return routes.map((route) => ({
    ...route,
    answer: (request) => {
      const key = `${route.method} ${request.match[0]}`;
      return isRecord(scripted[key]) ? clone(scripted[key]) : route.answer(request);
    },
  }));
}

module.exports = { clone, decodedSegment, fail, isRecord, list, withFailures };
