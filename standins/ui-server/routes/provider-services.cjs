'use strict';
// Provider services: the exit path stops them.
module.exports = function providerServiceRoutes() {
  return [{ method: 'POST', path: '/api/provider-services/stop', answer: () => ({ json: { ok: true, stopped: [] } }) }];
};
