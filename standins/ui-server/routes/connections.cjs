'use strict';
// Cloud model providers: connections with their discovered models, per-provider API keys,
// the restart of the chat runtimes, delegated coding, spend allowances and model prices.
//
// Keys are kept as digests only and never answered in any form: a credential status says
// whether one is stored. A DeepSeek key change leaves every running chat runtime "running
// without the key" (restartRequired) until POST /api/provider-services/reset restarts it;
// while the fixture's `jobsInFlight` is not empty that restart answers 409 jobs_in_flight
// unless it is forced. `credentialStorage` {supported, detail} says whether keys can be stored.
//   GET|POST /api/admin/connections, DELETE /api/admin/connections/{id}
//   POST /api/admin/connections/{id}/verify         {ok, models} or {ok: false, error} (200)
//   POST /api/admin/connections/{id}/models/{model} {enabled}
//   GET|POST|DELETE /api/provider-credentials/{kind}
//   POST /api/provider-services/reset                {services, force}; local provider services are
//        reset by the provider-services family (`shared.providerServices`)
//   GET /api/local-coder, PUT /api/local-coder/cloud-provider
// The delegated-coding view is also `shared.localCoder()`, whose defaults the settings-delegation
// module writes.
//   GET /api/cloud-allowances, PUT|DELETE /api/cloud-allowances/{scope}
//   GET|PUT|DELETE /api/cloud-prices
const crypto = require('node:crypto');
const path = require('node:path');
const { clone, decodedSegment, fail, isRecord, list, text } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const KINDS = ['anthropic', 'openai', 'deepseek', 'google', 'groq', 'together', 'fireworks', 'openai-compat'];
const RUNTIMES = ['rez', 'rez-manual', 'rez-isolated'];
const LIMITS = ['perJobUsd', 'dailyUsd', 'monthlyUsd'];

const money = (value) => typeof value === 'number' && Number.isFinite(value) && value >= 0;

module.exports = function connectionRoutes({ fixture, shared }) {
  const connections = list(fixture.connections).filter(isRecord).map(clone);
  const storage = isRecord(fixture.credentialStorage) ? fixture.credentialStorage : { supported: true };
  // kind -> sha256 of the key; the fixture's kinds start with a key of their own.
  const keys = new Map(list(fixture.storedKeys).map((kind) => [String(kind), crypto.randomBytes(16).toString('hex')]));
  const runtime = isRecord(fixture.runtime) ? { ...fixture.runtime } : {};
  let jobsInFlight = list(fixture.jobsInFlight).map(String);
  const discoverable = isRecord(fixture.discoverable) ? fixture.discoverable : {};
  const coder = isRecord(fixture.localCoder) ? clone(fixture.localCoder) : { providers: [], cloudProvider: null };
  shared.localCoder = () => coder;
  const allowances = list(fixture.allowances).filter(isRecord).map(clone);
  const prices = list(fixture.prices).filter(isRecord).map(clone);
  let sequence = 0;

  function findConnection(encoded) {
    const id = decodedSegment(encoded);
    if (id === null) return { error: fail(400, 'the connection id is not a valid percent-encoded segment') };
    const connection = connections.find((candidate) => candidate.id === id);
    return connection ? { connection } : { error: fail(404, `connection ${id} not found`) };
  }

  function credentialKind(encoded) {
    const kind = decodedSegment(encoded);
    return KINDS.includes(kind) ? kind : null;
  }

  function credentialStatus(kind) {
    const status = { supported: storage.supported === true, configured: keys.has(kind) };
    if (storage.supported !== true) status.detail = text(storage.detail) || 'No OS credential store is reachable.';
    if (kind === 'deepseek') status.runtime = { ...runtime };
    return status;
  }

  // A DeepSeek key change is not seen by runtimes already running.
  function keyChanged(kind) {
    if (kind !== 'deepseek') return false;
    const running = RUNTIMES.filter((name) => typeof runtime[name] === 'boolean');
    for (const name of running) runtime[name] = false;
    return running.length > 0;
  }

  function allowanceView() {
    const own = new Map(allowances.map((entry) => [entry.scope, entry]));
    const effective = {};
    for (const kind of KINDS) {
      const entry = own.get(kind) ?? own.get('all');
      if (!entry) continue;
      const limits = Object.fromEntries(LIMITS.filter((key) => money(entry[key])).map((key) => [key, entry[key]]));
      effective[kind] = { ...limits, source: entry.scope };
    }
    return { allowances: clone(allowances), effective };
  }

  const priceKey = (provider, model) => `${provider}\u0000${model}`;

  return [
    { method: 'GET', path: '/api/admin/connections', answer: () => ({ json: { connections: clone(connections) } }) },
    {
      method: 'POST',
      path: '/api/admin/connections',
      answer: ({ body }) => {
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        const providerId = text(body.providerId);
        if (!KINDS.includes(providerId)) return fail(400, `unknown provider ${JSON.stringify(body.providerId)}`);
        const label = text(body.label);
        const apiKeyEnv = text(body.apiKeyEnv);
        if (label === '') return fail(400, 'label is required');
        if (!/^[A-Z_][A-Z0-9_]*$/.test(apiKeyEnv)) return fail(400, 'apiKeyEnv must be an environment variable name');
        const baseUrl = body.baseUrl === undefined ? undefined : text(body.baseUrl);
        if (baseUrl !== undefined && !/^https?:\/\/[^\s]+$/i.test(baseUrl)) return fail(400, 'baseUrl must be an http(s) address');
        const fields = { providerId, label, apiKeyEnv, enabled: body.enabled === true, ...(baseUrl ? { baseUrl } : {}) };
        if (body.id !== undefined) {
          const connection = connections.find((candidate) => candidate.id === body.id);
          if (!connection) return fail(404, `connection ${JSON.stringify(body.id)} not found`);
          delete connection.baseUrl;
          Object.assign(connection, fields);
          return { json: { ok: true, connection } };
        }
        sequence += 1;
        const connection = { id: `${providerId}-new-${sequence}`, ...fields, models: [] };
        connections.push(connection);
        return { json: { ok: true, connection } };
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/admin\/connections\/([^/]+)$/,
      answer: ({ match }) => {
        const found = findConnection(match[1]);
        if (found.error) return found.error;
        connections.splice(connections.indexOf(found.connection), 1);
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/admin\/connections\/([^/]+)\/verify$/,
      answer: ({ match }) => {
        const found = findConnection(match[1]);
        if (found.error) return found.error;
        const { connection } = found;
        // A loopback-compatible server may need no key; every cloud provider does.
        if (connection.providerId !== 'openai-compat' && !keys.has(connection.providerId)) {
          return { json: { ok: false, error: `No API key is stored for ${connection.providerId}; save one, then verify again.` } };
        }
        const before = new Map(list(connection.models).map((model) => [model.id, model.enabled]));
        connection.models = list(discoverable[connection.providerId])
          .filter(isRecord)
          .map((model) => ({
            id: String(model.id),
            displayName: String(model.displayName ?? model.id),
            enabled: before.has(model.id) ? before.get(model.id) === true : true,
          }));
        return { json: { ok: true, models: clone(connection.models) } };
      },
    },
    {
      method: 'POST',
      path: /^\/api\/admin\/connections\/([^/]+)\/models\/([^/]+)$/,
      answer: ({ match, body }) => {
        const found = findConnection(match[1]);
        if (found.error) return found.error;
        const modelId = decodedSegment(match[2]);
        const model = list(found.connection.models).find((candidate) => candidate.id === modelId);
        if (!model) return fail(404, `model ${modelId} not found`);
        if (!isRecord(body) || typeof body.enabled !== 'boolean') return fail(400, 'enabled must be true or false');
        model.enabled = body.enabled;
        return { json: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/provider-credentials\/([^/]+)$/,
      answer: ({ match }) => {
        const kind = credentialKind(match[1]);
        return kind ? { json: credentialStatus(kind) } : fail(404, 'unknown provider');
      },
    },
    {
      method: 'POST',
      path: /^\/api\/provider-credentials\/([^/]+)$/,
      answer: ({ match, body }) => {
        const kind = credentialKind(match[1]);
        if (!kind) return fail(404, 'unknown provider');
        if (storage.supported !== true) return fail(503, credentialStatus(kind).detail);
        const apiKey = isRecord(body) ? text(body.apiKey) : '';
        if (apiKey === '') return fail(400, 'apiKey is required');
        keys.set(kind, crypto.createHash('sha256').update(apiKey).digest('hex'));
        return { json: { ok: true, message: 'API key saved to the OS credential store.', restartRequired: keyChanged(kind) } };
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/provider-credentials\/([^/]+)$/,
      answer: ({ match }) => {
        const kind = credentialKind(match[1]);
        if (!kind) return fail(404, 'unknown provider');
        if (!keys.has(kind)) return fail(404, `no API key is stored for ${kind}`);
        keys.delete(kind);
        return { json: { ok: true, message: 'API key removed from the OS credential store.', restartRequired: keyChanged(kind) } };
      },
    },
    {
      method: 'POST',
      path: '/api/provider-services/reset',
      answer: ({ body }) => {
        const services = isRecord(body) ? list(body.services) : [];
        // The local providers' services (llama-server, Ollama, LM Studio) belong to the provider-services family.
        const providers = shared.providerServices;
        if (
          providers &&
          services.length > 0 &&
          services.every((name) => typeof name === 'string' && providers.has(name) && !RUNTIMES.includes(name))
        ) {
          return providers.reset(services);
        }
        if (services.length === 0 || !services.every((name) => RUNTIMES.includes(name))) {
          return fail(400, `services must name some of ${RUNTIMES.join(', ')}`);
        }
        if (jobsInFlight.length > 0 && body.force !== true) {
          return fail(409, 'jobs are running on REZ', {
            providers: services.map((service) => ({ service, reason: 'jobs_in_flight', activeJobIds: [...jobsInFlight] })),
          });
        }
        if (body.force === true) jobsInFlight = [];
        for (const name of services) runtime[name] = keys.has('deepseek');
        return { json: { ok: true, providers: services.map((service) => ({ service, reason: 'restarted', activeJobIds: [] })) } };
      },
    },
    { method: 'GET', path: '/api/local-coder', answer: () => ({ json: clone(coder) }) },
    {
      method: 'PUT',
      path: '/api/local-coder/cloud-provider',
      answer: ({ body }) => {
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        const entry = list(coder.providers).find((candidate) => candidate.id === body.provider);
        if (!entry) return fail(404, `provider ${JSON.stringify(body.provider)} is not offered for delegated coding`);
        if (entry.capable !== true) return fail(409, text(entry.reason) || 'this provider cannot do delegated coding');
        if (!list(entry.models).includes(body.model)) return fail(400, `model ${JSON.stringify(body.model)} is not offered by ${entry.id}`);
        coder.cloudProvider = { provider: entry.id, model: body.model };
        return { json: clone(coder) };
      },
    },
    { method: 'GET', path: '/api/cloud-allowances', answer: () => ({ json: allowanceView() }) },
    {
      method: 'PUT',
      path: /^\/api\/cloud-allowances\/([^/]+)$/,
      answer: ({ match, body }) => {
        const scope = decodedSegment(match[1]);
        if (scope !== 'all' && !KINDS.includes(scope)) return fail(404, 'unknown allowance scope');
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        const given = LIMITS.filter((key) => body[key] !== undefined);
        if (given.length === 0) return fail(400, 'set at least one limit');
        const bad = given.find((key) => !money(body[key]));
        if (bad) return fail(400, `${bad} must be a number from 0`);
        const entry = { scope, ...Object.fromEntries(given.map((key) => [key, body[key]])) };
        const index = allowances.findIndex((candidate) => candidate.scope === scope);
        if (index >= 0) allowances[index] = entry;
        else allowances.push(entry);
        return { json: allowanceView() };
      },
    },
    {
      method: 'DELETE',
      path: /^\/api\/cloud-allowances\/([^/]+)$/,
      answer: ({ match }) => {
        const scope = decodedSegment(match[1]);
        const index = allowances.findIndex((candidate) => candidate.scope === scope);
        if (index < 0) return fail(404, `no allowance is set for ${scope}`);
        allowances.splice(index, 1);
        return { json: allowanceView() };
      },
    },
    { method: 'GET', path: '/api/cloud-prices', answer: () => ({ json: { rows: clone(prices) } }) },
    {
      method: 'PUT',
      path: '/api/cloud-prices',
      answer: ({ body }) => {
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        const provider = text(body.provider);
        const model = text(body.model);
        if (!KINDS.includes(provider) || model === '') return fail(400, 'provider and model are required');
        if (text(body.sourceUrl) === '' || !/^\d{4}-\d{2}-\d{2}$/.test(text(body.sourceDate))) {
          return fail(400, 'a price needs the link it was read from and the date (YYYY-MM-DD)');
        }
        const rates = list(body.rates);
        const valid =
          rates.length > 0 &&
          rates.every(
            (rate) =>
              isRecord(rate) &&
              isRecord(rate.usdPerMillion) &&
              money(rate.usdPerMillion.input) &&
              money(rate.usdPerMillion.output) &&
              (rate.usdPerMillion.cachedInput === undefined || money(rate.usdPerMillion.cachedInput)),
          );
        if (!valid) return fail(400, 'every rate needs input and output prices from 0 (USD per million tokens)');
        const index = prices.findIndex((row) => priceKey(row.provider, row.model) === priceKey(provider, model));
        const row = {
          provider,
          model,
          seeded: index >= 0 && prices[index].seeded === true,
          rates: clone(rates),
          sourceUrl: text(body.sourceUrl),
          sourceDate: text(body.sourceDate),
        };
        if (index >= 0) prices[index] = row;
        else prices.push(row);
        return { json: { rows: clone(prices) } };
      },
    },
    {
      method: 'DELETE',
      path: '/api/cloud-prices',
      answer: ({ body }) => {
        const provider = isRecord(body) ? text(body.provider) : '';
        const model = isRecord(body) ? text(body.model) : '';
        const index = prices.findIndex((row) => priceKey(row.provider, row.model) === priceKey(provider, model));
        if (index < 0) return fail(404, `no price is set for ${provider}/${model}`);
        if (prices[index].seeded === true) return fail(409, 'a seeded price cannot be cleared');
        prices.splice(index, 1);
        return { json: { rows: clone(prices) } };
      },
    },
  ];
};
