'use strict';
// "/api/pellwick/{rest}" forwarded to the Pellwick engine's "/{rest}", at the address the
// shell hands the UI server (PELLWICK_ENGINE_URL). The page uses it until it has found the
// engine itself. The answer is passed on whole, streams included, once the engine has ended it.
const FORWARDED = /^\/api\/pellwick(\/.*)$/;

module.exports = function pellwickRoutes() {
  const forward = (method) => ({
    method,
    path: FORWARDED,
    async answer({ match, query, text }) {
      const engine = (process.env.PELLWICK_ENGINE_URL ?? '').trim().replace(/\/+$/, '');
      if (engine === '') return { status: 502, json: { detail: 'The Pellwick engine address is not known.' } };
      const search = query.toString();
      let response;
      try {
        response = await fetch(engine + match[1] + (search ? `?${search}` : ''), {
          method,
          headers: { 'content-type': 'application/json' },
          body: method === 'GET' ? undefined : text,
          signal: AbortSignal.timeout(30000),
        });
      } catch (error) {
        return { status: 502, json: { detail: `The Pellwick engine is not reachable: ${error.message}` } };
      }
      const body = await response.text();
      return { status: response.status, body, headers: { 'content-type': response.headers.get('content-type') ?? 'application/json' } };
    },
  });
  return ['GET', 'POST', 'PUT'].map(forward);
};
