'use strict';
// Provider services: their health (the fixture's `services` [{id, healthy}]), and the stop
// that the exit path asks for.
//   GET  /api/provider-services/status   {services}
//   POST /api/provider-services/stop     {ok, stopped}
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

module.exports = function providerServiceRoutes({ fixture }) {
  const services = (Array.isArray(fixture.services) ? fixture.services : []).filter(isRecord).map((service) => ({ ...service }));
  return [
    { method: 'GET', path: '/api/provider-services/status', answer: () => ({ json: { services: services.map((service) => ({ ...service })) } }) },
    { method: 'POST', path: '/api/provider-services/stop', answer: () => ({ json: { ok: true, stopped: [] } }) },
  ];
};
