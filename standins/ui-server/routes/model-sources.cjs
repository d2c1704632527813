'use strict';
// Where local models come from: the lab's Ollama and LM Studio sources, Ollama's registry
// preflight, pull (streamed as server-sent events over a few seconds), verify and remove, the
// Hub's GGUF search, and LM Studio downloads that advance with each status read.
//   POST /api/model-lab/sources, /sources/check, /sources/remove   {provider, endpoint}
//   GET  /api/workflows/model-catalog                              {downloadCandidates}
//   POST /api/model-lab/ollama/inspect                             {preflight}
//   POST /api/model-lab/ollama/pull/stream                         text/event-stream
//   POST /api/model-lab/ollama/verify, /ollama/remove
//   GET  /api/model-lab/hugging-face/gguf?q=
//   POST /api/model-lab/lm-studio/download, GET /api/model-lab/lm-studio/download/{jobId}?endpoint=
// Knobs in the fixture: `pullErrors` {model: text} ends that model's stream with an error event
// half way; `unreachable` (endpoints) fail their check; `downloadErrors` {model: text} fails
// that download on its second read; `pullStepMs` and `downloadStep` set the pace.
// The pull stream mixes CRLF and LF events, a comment, an event line, data that is not JSON,
// and ends without a blank line after its result. Lab sources are shared as
// `shared.modelSources` for the lab reply.
const path = require('node:path');
const { clone, fail, isRecord, list, text } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const PROVIDERS = ['ollama', 'lm-studio'];

function endpointOf(value) {
  try {
    const url = new URL(text(value));
    if (!['http:', 'https:'].includes(url.protocol) || url.username || url.password) return null;
    return url.href.replace(/\/+$/, '');
  } catch {
    return null;
  }
}

function sourceBody(body) {
  if (!isRecord(body) || !PROVIDERS.includes(body.provider)) return { error: fail(400, 'provider must be "ollama" or "lm-studio"') };
  const endpoint = endpointOf(body.endpoint);
  if (endpoint === null) return { error: fail(400, 'endpoint must be an http(s) address without credentials') };
  return { provider: body.provider, endpoint };
}

function digestOf(model) {
  let hash = 0;
  for (const char of model) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  return `sha256:${hash.toString(16).padStart(8, '0')}${'4e1f9c0a'.repeat(7)}`;
}

module.exports = function modelSourceRoutes({ fixture, shared }) {
  const sources = list(fixture.sources).filter(isRecord).map(clone);
  const drift = isRecord(fixture.sourceDrift)
    ? clone(fixture.sourceDrift)
    : { configuredMissingFromPersisted: [], persistedNotConfigured: [] };
  const unreachable = new Set(list(fixture.unreachable).map(String));
  const registry = isRecord(fixture.registry) ? fixture.registry : {};
  const pullErrors = isRecord(fixture.pullErrors) ? fixture.pullErrors : {};
  const downloadErrors = isRecord(fixture.downloadErrors) ? fixture.downloadErrors : {};
  const pullStepMs = Number.isFinite(fixture.pullStepMs) ? fixture.pullStepMs : 450;
  const downloadStep = Number.isFinite(fixture.downloadStep) ? fixture.downloadStep : 0.3;
  // endpoint -> model -> {digest, readyAt}: a model being pulled is visible once its stream ends.
  const installed = new Map();
  for (const [endpoint, models] of Object.entries(isRecord(fixture.ollamaModels) ? fixture.ollamaModels : {})) {
    installed.set(endpoint, new Map(list(models).map((model) => [String(model), { digest: digestOf(String(model)), readyAt: 0 }])));
  }
  const lmStudioModels = new Set(list(fixture.lmStudioModels).map(String));
  const downloads = new Map();
  let jobSequence = 0;

  // The download candidates reach the page in the Studio module's model-catalog reply.
  shared.modelSources = {
    sources: () => clone(sources),
    drift: () => clone(drift),
    downloadCandidates: () => clone(list(fixture.downloadCandidates)),
  };

  const modelsAt = (endpoint) => {
    if (!installed.has(endpoint)) installed.set(endpoint, new Map());
    return installed.get(endpoint);
  };
  const visible = (endpoint, model) => {
    const entry = modelsAt(endpoint).get(model);
    return entry !== undefined && entry.readyAt <= Date.now() ? entry : null;
  };
  const pullBody = (body) => {
    if (!isRecord(body)) return { error: fail(400, 'the body must be a JSON object') };
    const endpoint = endpointOf(body.endpoint);
    const model = text(body.model);
    if (endpoint === null) return { error: fail(400, 'endpoint must be an http(s) address') };
    if (model === '') return { error: fail(400, 'model is required') };
    return { endpoint, model };
  };

  function pullChunks(endpoint, model) {
    const entry = registry[model];
    const total = isRecord(entry) && Number.isSafeInteger(entry.totalBytes) ? entry.totalBytes : 4_700_000_000;
    const chunks = [
      { text: ': connected\n\n' },
      { text: 'event: progress\r\ndata: {"type":"progress","status":"pulling manifest"}\r\n\r\n', delayMs: pullStepMs },
    ];
    const steps = 6;
    for (let step = 1; step <= steps; step += 1) {
      if (step === 4 && typeof pullErrors[model] === 'string') {
        chunks.push({ text: `data: ${JSON.stringify({ type: 'error', error: pullErrors[model] })}\n\n`, delayMs: pullStepMs });
        return { chunks, installs: false };
      }
      const completed = Math.round((total * step) / steps);
      const event = JSON.stringify({
        type: 'progress',
        status: `downloading ${digestOf(model).slice(7, 19)}`,
        totalBytes: total,
        completedBytes: completed,
        percent: (completed / total) * 100,
      });
      // An event split across two writes, and one written with CRLF.
      const framed = step % 2 === 0 ? `data: ${event}\r\n\r\n` : `data: ${event}\n\n`;
      const cut = Math.floor(framed.length / 2);
      chunks.push({ text: framed.slice(0, cut), delayMs: pullStepMs }, { text: framed.slice(cut) });
      if (step === 3) chunks.push({ text: 'data: keep-alive\n\n' });
    }
    chunks.push({ text: 'data: {"type":"progress","status":"verifying sha256 digest"}\n\n', delayMs: pullStepMs });
    const result = { ok: true, verified: true, digest: digestOf(model), detail: `${model} is installed at ${endpoint}` };
    chunks.push({ text: `data: ${JSON.stringify({ type: 'result', result })}`, delayMs: pullStepMs });
    return { chunks, installs: true, readyAt: Date.now() + chunks.reduce((sum, chunk) => sum + (chunk.delayMs ?? 0), 0) };
  }

  function advance(download) {
    if (download.job.status !== 'downloading') return;
    download.reads += 1;
    if (download.failure && download.reads >= 2) {
      download.job = { jobId: download.job.jobId, status: 'failed', error: download.failure };
      return;
    }
    const total = download.job.totalSizeBytes ?? download.size;
    const done = Math.min(total, Math.round((download.job.downloadedBytes ?? 0) + total * downloadStep));
    download.job = {
      ...download.job,
      totalSizeBytes: total,
      downloadedBytes: done,
      bytesPerSecond: 180 * 1024 * 1024,
      estimatedCompletion: new Date(Date.now() + ((total - done) / (180 * 1024 * 1024)) * 1000).toISOString(),
    };
    if (done >= total) download.job = { jobId: download.job.jobId, status: 'completed', totalSizeBytes: total, downloadedBytes: total };
  }

  return [
    {
      method: 'POST',
      path: '/api/model-lab/sources',
      answer: ({ body }) => {
        const source = sourceBody(body);
        if (source.error) return source.error;
        if (sources.some((known) => known.provider === source.provider && known.endpoint === source.endpoint))
          return fail(409, `${source.endpoint} is already a ${source.provider} source`);
        sources.push({ provider: source.provider, endpoint: source.endpoint });
        return { json: { ok: true, sources: clone(sources) } };
      },
    },
    {
      method: 'POST',
      path: '/api/model-lab/sources/check',
      answer: ({ body }) => {
        const source = sourceBody(body);
        if (source.error) return source.error;
        if (unreachable.has(source.endpoint)) return fail(502, `connect ECONNREFUSED ${new URL(source.endpoint).host}`);
        const count =
          source.provider === 'ollama'
            ? [...modelsAt(source.endpoint).values()].filter((entry) => entry.readyAt <= Date.now()).length
            : lmStudioModels.size;
        return { json: { ok: count > 0, detail: count > 0 ? `${count} models reachable` : undefined } };
      },
    },
    {
      method: 'POST',
      path: '/api/model-lab/sources/remove',
      answer: ({ body }) => {
        const source = sourceBody(body);
        if (source.error) return source.error;
        const index = sources.findIndex((known) => known.provider === source.provider && known.endpoint === source.endpoint);
        if (index < 0) return fail(404, `${source.endpoint} is not a ${source.provider} source`);
        sources.splice(index, 1);
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/model-lab/ollama/inspect',
      answer: ({ body }) => {
        const pull = pullBody(body);
        if (pull.error) return pull.error;
        const entry = registry[pull.model];
        if (!isRecord(entry)) return fail(404, `the public registry has no manifest for ${pull.model}`);
        return { json: { preflight: clone(entry) } };
      },
    },
    {
      method: 'POST',
      path: '/api/model-lab/ollama/pull/stream',
      answer: ({ body }) => {
        const pull = pullBody(body);
        if (pull.error) return pull.error;
        if (!isRecord(registry[pull.model]))
          return fail(404, `pull model manifest: file does not exist`, { detail: `${pull.model} is not in the registry` });
        const stream = pullChunks(pull.endpoint, pull.model);
        if (stream.installs) modelsAt(pull.endpoint).set(pull.model, { digest: digestOf(pull.model), readyAt: stream.readyAt });
        return { chunks: stream.chunks };
      },
    },
    {
      method: 'POST',
      path: '/api/model-lab/ollama/verify',
      answer: ({ body }) => {
        const pull = pullBody(body);
        if (pull.error) return pull.error;
        const entry = visible(pull.endpoint, pull.model);
        return { json: entry ? { installed: true, model: pull.model, digest: entry.digest } : { installed: false, model: pull.model } };
      },
    },
    {
      method: 'POST',
      path: '/api/model-lab/ollama/remove',
      answer: ({ body }) => {
        const pull = pullBody(body);
        if (pull.error) return pull.error;
        if (body.confirm !== pull.model) return fail(400, 'confirm must repeat the model name');
        const entry = visible(pull.endpoint, pull.model);
        if (!entry) return { status: 404, json: { removed: false, reason: `${pull.model} is not installed at ${pull.endpoint}` } };
        modelsAt(pull.endpoint).delete(pull.model);
        return { json: { removed: true, digest: entry.digest } };
      },
    },
    {
      method: 'GET',
      path: '/api/model-lab/hugging-face/gguf',
      answer: ({ query }) => {
        const wanted = text(query.get('q')).toLowerCase();
        if (wanted.length < 2) return fail(400, 'q must have at least 2 characters');
        const words = wanted.split(/\s+/).filter((word) => word !== '&');
        const models = list(fixture.hubModels).filter(
          (model) => isRecord(model) && words.every((word) => String(model.id).toLowerCase().includes(word)),
        );
        return { json: { models: clone(models) } };
      },
    },
    {
      method: 'POST',
      path: '/api/model-lab/lm-studio/download',
      answer: ({ body }) => {
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        const endpoint = endpointOf(body.endpoint);
        const model = text(body.model);
        if (endpoint === null) return fail(400, 'endpoint must be an http(s) address');
        if (model === '') return fail(400, 'model is required');
        if (lmStudioModels.has(model)) return { json: { job: { status: 'already_downloaded', totalSizeBytes: 4_683_073_952 } } };
        jobSequence += 1;
        const job = { jobId: `job_${Date.now().toString(36)}${jobSequence}`, status: 'downloading' };
        downloads.set(job.jobId, {
          endpoint,
          model,
          job,
          reads: 0,
          size: 4_683_073_952,
          failure: typeof downloadErrors[model] === 'string' ? downloadErrors[model] : null,
        });
        return { json: { job: clone(job) } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/model-lab\/lm-studio\/download\/([^/]+)$/,
      answer: ({ match, query }) => {
        let jobId;
        try {
          jobId = decodeURIComponent(match[1]);
        } catch {
          return fail(400, 'the job id is not a valid percent-encoded segment');
        }
        const download = downloads.get(jobId);
        if (!download) return fail(404, `LM Studio has no download job ${jobId}`);
        if (endpointOf(query.get('endpoint')) !== download.endpoint)
          return fail(404, `${jobId} was not started at ${query.get('endpoint')}`);
        advance(download);
        if (download.job.status === 'completed') lmStudioModels.add(download.model);
        return { json: { job: clone(download.job) } };
      },
    },
  ];
};
