'use strict';
// The agent pages: the chat model selection (a change sticks for the next read; an unknown
// configuration or cloud model answers 400), the local REZ model configurations, the launch
// of REZ's web chat on one of them (which marks it loaded and the others not), and bounded
// REZ runs on the cloud models. The chat UI address itself is served with the jobs routes.
const path = require('node:path');
const { isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const CLOUD_MODELS = ['deepseek-v4-flash', 'deepseek-v4-pro'];

module.exports = function chatRoutes({ fixture }) {
  const configurations = (Array.isArray(fixture.configurations) ? fixture.configurations : []).filter(isRecord);
  const deepseekAvailable = fixture.deepseekAvailable !== false;
  let selection = isRecord(fixture.selection) ? fixture.selection : null;
  const launchBase = typeof fixture.launchUrl === 'string' ? fixture.launchUrl : 'http://127.0.0.1:8790/';
  let runs = 0;

  const profiles = () => configurations.map(({ id, provider, label }) => ({ id, provider, label }));

  return [
    { method: 'GET', path: '/api/rez/manual/model', answer: () => ({ json: { profiles: profiles(), deepseekAvailable, selection } }) },
    {
      method: 'POST',
      path: '/api/rez/manual/model',
      answer: ({ body }) => {
        if (!isRecord(body)) return { status: 400, json: { error: 'a JSON body is required' } };
        if (body.provider === 'deepseek') {
          if (!deepseekAvailable) return { status: 409, json: { error: 'DeepSeek is not configured in REZ' } };
          if (!CLOUD_MODELS.includes(body.model)) return { status: 400, json: { error: `unknown cloud model ${String(body.model)}` } };
          selection = { provider: 'deepseek', model: body.model };
        } else if (body.provider === 'local') {
          if (!configurations.some((entry) => entry.id === body.modelConfigurationId)) {
            return { status: 400, json: { error: `unknown model configuration ${String(body.modelConfigurationId)}` } };
          }
          selection = { provider: 'local', modelConfigurationId: body.modelConfigurationId };
        } else {
          return { status: 400, json: { error: 'provider must be "local" or "deepseek"' } };
        }
        return { json: { selection } };
      },
    },
    { method: 'GET', path: '/api/rez/manual/profiles', answer: () => ({ json: { profiles: configurations } }) },
    {
      method: 'POST',
      path: '/api/rez/manual/launch',
      answer: ({ body }) => {
        const id = isRecord(body) ? body.modelConfigurationId : undefined;
        const chosen = configurations.find((entry) => entry.id === id);
        if (!chosen) return { status: 404, json: { error: `unknown model configuration ${String(id)}` } };
        const warnings = configurations
          .filter((entry) => entry !== chosen && entry.resident)
          .map((entry) => `${entry.model} will be unloaded when you send a message.`);
        for (const entry of configurations) entry.resident = entry === chosen;
        const url = new URL(launchBase);
        url.searchParams.set('model', chosen.id);
        return { json: { url: url.href, profileId: `rez-${chosen.id}`, warnings } };
      },
    },
    {
      method: 'POST',
      path: '/api/rez/deepseek/run',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.task !== 'string' || body.task.trim() === '')
          return { status: 400, json: { error: 'task is required' } };
        if (typeof body.cwd !== 'string' || !body.cwd.startsWith('/'))
          return { status: 400, json: { error: 'cwd must be an absolute folder' } };
        if (!CLOUD_MODELS.includes(body.model)) return { status: 400, json: { error: `unknown cloud model ${String(body.model)}` } };
        runs += 1;
        return {
          json: {
            status: 'complete',
            runId: `rez-run-${String(runs).padStart(4, '0')}`,
            result: `${body.model} inspected ${body.cwd}.\nSafest next step: run the focused tests before editing.`,
          },
        };
      },
    },
  ];
};
