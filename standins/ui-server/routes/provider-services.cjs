'use strict';
// Provider services: their health, and start (ensure), stop and reset of named services. The
// exit path stops them with an empty body: every service Corvane started. A service the user
// started outside Corvane (`owned` false in the fixture's `services` [{id, healthy, owned}])
// is never stopped: its stop answers `stopped` false and it keeps running. Resets of these
// services come through the reset route of the connections family (`shared.providerServices`).
//   GET  /api/provider-services/status               {services: [{id, healthy}]}
//   POST /api/provider-services/ensure {services}     {ok, started: [id]}
//   POST /api/provider-services/stop {services?}      {ok, stopped: [{service, stopped}]}
const { fail, isRecord, list, withFailures } = require('../route-helpers.cjs');

module.exports = function providerServiceRoutes({ fixture, shared }) {
  const services = list(fixture.services)
    .filter((service) => isRecord(service) && typeof service.id === 'string')
    .map((service) => ({ id: service.id, healthy: service.healthy === true, owned: service.owned !== false }));
  const byId = (id) => services.find((service) => service.id === id);

  // The named services, or a refusal naming the known ones.
  function named(body, { emptyMeansAll = false } = {}) {
    const names = isRecord(body) ? body.services : undefined;
    if (names === undefined && emptyMeansAll) return { chosen: services.filter((service) => service.owned) };
    if (!Array.isArray(names) || names.length === 0 || !names.every((name) => typeof name === 'string' && byId(name))) {
      return { refusal: fail(400, `services must name some of ${services.map((service) => service.id).join(', ')}`) };
    }
    return { chosen: names.map(byId) };
  }

  shared.providerServices = {
    has: (id) => byId(id) !== undefined,
    reset(names) {
      for (const name of names) Object.assign(byId(name), { healthy: true, owned: true });
      return { json: { ok: true, providers: names.map((service) => ({ service, reason: 'restarted', activeJobIds: [] })) } };
    },
  };

  const routes = [
    {
      method: 'GET',
      path: '/api/provider-services/status',
      answer: () => ({ json: { services: services.map(({ id, healthy }) => ({ id, healthy })) } }),
    },
    {
      method: 'POST',
      path: '/api/provider-services/ensure',
      answer: ({ body }) => {
        const { chosen, refusal } = named(body);
        if (refusal) return refusal;
        for (const service of chosen) {
          if (!service.healthy) Object.assign(service, { healthy: true, owned: true });
        }
        return { json: { ok: true, started: chosen.map((service) => service.id) } };
      },
    },
    {
      method: 'POST',
      path: '/api/provider-services/stop',
      answer: ({ body }) => {
        const { chosen, refusal } = named(body, { emptyMeansAll: true });
        if (refusal) return refusal;
        const stopped = chosen.map((service) => {
          if (service.owned) service.healthy = false;
          return { service: service.id, stopped: service.owned };
        });
        return { json: { ok: true, stopped } };
      },
    },
  ];

  return withFailures(routes, fixture.failures);
};
