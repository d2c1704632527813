'use strict';
// The engine's "/v1" runtime API as the Pellwick panel calls it: Explain (also streamed as
// server-sent events with status, citations and tokens), Show Me, Generate, plans and the
// shared generation settings, all over in-memory state.
//
// Knobs (CORVANE_STANDIN_PELLWICK_ENGINE_...):
//   EXPLAIN          how /v1/explain/stream answers: "answer" (default), "no-match", "error"
//                    (an error event after the first tokens), "status-error" (a status
//                    "error" record), "foreground" (409 "foreground host is required"),
//                    "fail" (500 {detail})
//   TOKEN_DELAY_MS   the pause before each streamed token (default 25): a slow stream
// The streamed answer is Markdown with [SOURCE …] markers, a table, a javascript: link, a
// raw <script> and an image with an onerror handler, so the page's sanitising shows.
const path = require('node:path');
const { readBody, parseJsonOr, sleep } = require(path.join(__dirname, '..', '..', 'lib', 'standin.cjs'));

const CITATIONS = ['guide/pellwick.md#asking', 'guide/settings.md#ports'];
const ANSWER = [
  '[SOURCE guide/pellwick.md#asking]\n',
  '## Changing the engine port\n\n',
  'Open **Settings** and choose *Ports*. ',
  'The engine listens on `127.0.0.1` only.\n\n',
  '| Setting | Default |\n|---|---|\n| Pellwick port | 8767 |\n\n',
  '- Save the new port\n- Restart Corvane\n\n',
  'Read [the port guide](https://docs.example.test/ports) or ',
  '[run the fix](javascript:window.__pellwickInjected=1) now.\n\n',
  '<script>window.__pellwickInjected = 2</script>',
  '<img src="x" onerror="window.__pellwickInjected = 3">\n\n',
  '[SOURCE guide/settings.md#ports]\n',
  'Done.',
];

function sse(response, cors) {
  response.writeHead(200, { ...cors, 'content-type': 'text/event-stream', 'cache-control': 'no-store', connection: 'keep-alive' });
  return (data) => response.write(`data: ${typeof data === 'string' ? data : JSON.stringify(data)}\n\n`);
}

module.exports = ({ standin }) => {
  const explainMode = standin.knob('EXPLAIN') || 'answer';
  const tokenDelayMs = Number.parseInt(standin.knob('TOKEN_DELAY_MS') ?? '25', 10);
  let settings = { providerId: 'deepseek', model: 'deepseek-v4-flash', reasoningMode: 'fast' };
  const plans = new Map();
  let nextPlan = 1;
  const json = async (request) => parseJsonOr(await readBody(request), {}) ?? {};
  const planAnswer = (match, change) => {
    const plan = plans.get(decodeURIComponent(match[1]));
    if (!plan) return { status: 404, json: { detail: 'no such plan' } };
    return change(plan);
  };

  return [
    {
      method: 'POST',
      path: '/v1/explain',
      async answer({ request }) {
        const body = await json(request);
        standin.journal('explain', { question: body.question ?? null, streamed: false });
        return { json: { answer: ANSWER.join(''), citations: CITATIONS } };
      },
    },
    {
      method: 'POST',
      path: '/v1/explain/stream',
      async answer({ request, response, cors }) {
        const body = await json(request);
        standin.journal('explain', { question: body.question ?? null, providerId: body.providerId ?? null, streamed: true });
        if (explainMode === 'foreground') return { status: 409, json: { detail: 'A foreground host is required for this request' } };
        if (explainMode === 'fail') return { status: 500, json: { detail: 'the model runtime is not loaded' } };
        const send = sse(response, cors);
        send({ status: 'retrieving' });
        await sleep(tokenDelayMs);
        if (explainMode === 'no-match') {
          send({ status: 'no_match' });
        } else if (explainMode === 'status-error') {
          send({ status: 'error', message: 'The documentation index is being rebuilt.' });
        } else {
          send({ citations: CITATIONS });
          send({ status: 'thinking' });
          for (const [index, token] of ANSWER.entries()) {
            await sleep(tokenDelayMs);
            if (explainMode === 'error' && index === 3) {
              send({ error: 'The model stopped answering.' });
              response.end();
              return null;
            }
            send({ token });
          }
        }
        send('[DONE]');
        response.end();
        return null;
      },
    },
    {
      method: 'POST',
      path: '/v1/show-me',
      async answer({ request }) {
        const body = await json(request);
        standin.journal('show-me', { anchorId: body.anchorId ?? null });
        return { json: { navigated: true } };
      },
    },
    {
      method: 'POST',
      path: '/v1/generate',
      async answer({ request }) {
        const body = await json(request);
        const brief = typeof body.brief === 'string' ? body.brief : '';
        return {
          json: {
            parameters: { title: brief.slice(0, 60), commandId: body.commandId ?? null },
            injectionDetected: /ignore (all )?previous/i.test(brief),
          },
        };
      },
    },
    {
      method: 'POST',
      path: '/v1/generate/content',
      async answer({ request }) {
        const body = await json(request);
        return { json: { content: `Draft for: ${body.brief ?? ''}`, thinkingEnabled: body.thinkingEnabled === true } };
      },
    },
    {
      method: 'POST',
      path: '/v1/generate/content/stream',
      async answer({ request, response, cors }) {
        const body = await json(request);
        const send = sse(response, cors);
        for (const delta of ['Draft ', 'for: ', String(body.brief ?? '')]) {
          await sleep(tokenDelayMs);
          send({ delta });
        }
        send({ done: true });
        send('[DONE]');
        response.end();
        return null;
      },
    },
    {
      method: 'POST',
      path: '/v1/generate/content/batch',
      async answer({ request }) {
        const body = await json(request);
        const count = Number.isInteger(body.count) && body.count > 0 ? Math.min(body.count, 10) : 1;
        return { json: { items: Array.from({ length: count }, (_, i) => ({ content: `Draft ${i + 1}: ${body.brief ?? ''}` })) } };
      },
    },
    {
      method: 'POST',
      path: '/v1/narration/rewrite',
      async answer({ request }) {
        const body = await json(request);
        return { json: { text: String(body.text ?? '').trim() } };
      },
    },
    { method: 'GET', path: '/v1/generation-settings', answer: () => ({ json: settings }) },
    {
      method: 'PUT',
      path: '/v1/generation-settings',
      async answer({ request }) {
        const body = await json(request);
        if (
          typeof body.providerId !== 'string' ||
          body.providerId.trim() === '' ||
          typeof body.model !== 'string' ||
          body.model.trim() === ''
        ) {
          return { status: 422, json: { detail: 'providerId and model are required' } };
        }
        settings = { providerId: body.providerId, model: body.model, reasoningMode: String(body.reasoningMode ?? 'fast') };
        return { json: settings };
      },
    },
    { method: 'GET', path: '/v1/providers/corvane/activity', answer: () => ({ json: { active: false, models: [] } }) },
    {
      method: 'POST',
      path: '/v1/plans',
      async answer({ request }) {
        const body = await json(request);
        const commands = Array.isArray(body.commands) ? body.commands : [];
        if (commands.length === 0 || commands.some((c) => !c || typeof c.commandId !== 'string' || c.commandId === '')) {
          return { status: 422, json: { detail: 'every command needs a commandId' } };
        }
        const id = `plan-${nextPlan++}`;
        const plan = {
          id,
          state: 'waiting_approval',
          commands: commands.map((c) => ({
            commandId: c.commandId,
            parameters: c.parameters ?? {},
            risk: c.parameters && c.parameters.risk === 'high' ? 'high' : 'low',
            undoStrategy: 'snapshot',
          })),
        };
        plans.set(id, plan);
        return { json: plan };
      },
    },
    {
      method: 'POST',
      path: /^\/v1\/plans\/([^/]+)\/approve$/,
      answer: ({ match }) =>
        planAnswer(match, (plan) => {
          if (plan.state !== 'waiting_approval') return { status: 409, json: { detail: `plan is ${plan.state}` } };
          plan.state = 'approved';
          return { json: plan };
        }),
    },
    {
      method: 'POST',
      path: /^\/v1\/plans\/([^/]+)\/execute$/,
      async answer({ request, match }) {
        const body = await json(request);
        return planAnswer(match, (plan) => {
          if (plan.state !== 'approved') return { status: 409, json: { detail: `plan is ${plan.state}` } };
          if (plan.commands.some((c) => c.risk === 'high') && body.immediateConfirmation !== true) {
            plan.state = 'failed';
            return { json: { plan, receipt: { completed: false, failure: 'High-risk plans need immediate confirmation.' } } };
          }
          plan.state = 'completed';
          return { json: { plan, receipt: { completed: true } } };
        });
      },
    },
    {
      method: 'POST',
      path: /^\/v1\/plans\/([^/]+)\/cancel$/,
      answer: ({ match }) =>
        planAnswer(match, (plan) => {
          plan.state = 'cancelled';
          return { json: plan };
        }),
    },
  ];
};
