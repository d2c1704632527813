'use strict';
// Local AI settings: provider detection and choice, the llama-server runtime (plan, install,
// cancel, rollback, the user's own server, removal, copies and moves between storage
// locations), GGUF model validation and registration, and llama-server readiness. Writes
// change what the next read answers.
//
// Jobs run by status reads, not by the clock, so a loaded machine cannot skip a state: an
// install shows each step (downloading, half downloaded, unpacking, checking) for
// `install.pollsPerStep` reads of the status (default 2), then the runtime is ready; a move
// shows copying, verifying, checking and finishing for `move.pollsPerStep` reads each.
// `install.failFirst` makes that many installs fail at the check with `install.error` and
// `install.attempts`. A destructive request whose `confirm` does not repeat its id or folder
// exactly is refused with 403; one that meets a running job or a runtime in use, with 409.
// The fixture's `failures` map "METHOD /path" to an answer {status, json} given instead of
// the normal one.
//
// Registered models join the catalog of the model-catalog family (`shared.modelCatalog`).
// Storage locations belong to the storage family (settings-storage.cjs): `shared.storageLocations()`
// answers them as GET /api/storage lists them, read at request time.
//   GET  /api/providers/detect; GET|PUT /api/providers/choice {provider}
//   GET  /api/runtime/status; POST /api/runtime/plan, install {preferBuildId}, install/cancel,
//        use-existing {path}, rollback, remove {id, confirm}, move/plan and move
//        {id, fromDir, toLocationId}, move/cancel, copies/remove {dir, confirm}
//   GET  /api/llama-models/setup; POST /api/llama-models/validate {path, catalogId},
//        /api/llama-models/register {path, catalogId, roles}
//   GET  /api/provider-services/readiness
const crypto = require('node:crypto');
const fs = require('node:fs');
const nodePath = require('node:path');
const { ggufMetadata, quantLabel } = require(nodePath.join(__dirname, '..', 'gguf.cjs'));
const { absolutePath, clone, fail, isRecord, list, withFailures } = require(nodePath.join(__dirname, '..', 'route-helpers.cjs'));

const positive = (value, fallback) => (Number.isInteger(value) && value > 0 ? value : fallback);

const PROVIDERS = ['llama-server', 'ollama', 'lm-studio'];
const ROLES = ['assistant', 'coding', 'reasoning', 'general', 'embedding'];
const INSTALL_STEPS = ['downloading', 'downloaded-half', 'extracting', 'checking'];
const MOVE_STEPS = ['copying', 'verifying', 'checking', 'finishing'];

// Whether `folder` is `root` or inside it, by whole path segments and exact letter case.
function inside(root, folder) {
  const base = root.replace(/\/+$/, '');
  return folder === base || folder.startsWith(`${base}/`);
}

module.exports = function settingsLocalAiRoutes({ fixture, shared }) {
  const providers = list(fixture.providers).filter(isRecord).map(clone);
  let choice = isRecord(fixture.choice)
    ? clone(fixture.choice)
    : { provider: 'llama-server', explicit: false, defaultProvider: 'llama-server' };
  const guides = isRecord(fixture.guides) ? fixture.guides : {};
  const runtimeRoot = typeof fixture.runtimeRoot === 'string' ? fixture.runtimeRoot : '/var/lib/corvane/runtimes';
  const runtimeBytes = positive(fixture.runtimeBytes, 1 << 30);
  const planFixture = isRecord(fixture.plan) ? fixture.plan : {};
  const install = isRecord(fixture.install) ? fixture.install : {};
  const installPolls = positive(install.pollsPerStep, 2);
  let installFailures = Number.isInteger(install.failFirst) ? install.failFirst : 0;
  const movePolls = positive(isRecord(fixture.move) ? fixture.move.pollsPerStep : undefined, 2);
  const recommendations = list(fixture.recommendations).filter(isRecord).map(clone);

  const seed = isRecord(fixture.runtime) ? fixture.runtime : {};
  // id -> {id, origin, llamaCppBuild, backend, executable (file name or full path)}
  const runtimes = new Map(
    list(seed.runtimes)
      .filter(isRecord)
      .map((runtime) => [runtime.id, clone(runtime)]),
  );
  // {id, dir, origin, recorded}; the active copy is the one at `active.dir`.
  let copies = list(seed.copies).filter(isRecord).map(clone);
  let active = isRecord(seed.active) ? clone(seed.active) : null; // {id, dir}
  let previousId = typeof seed.previousId === 'string' ? seed.previousId : null;
  let job = null;
  let moveJob = null;

  const choices = () => list(planFixture.choices).filter(isRecord);
  const executableOf = (runtime, dir) => (runtime.origin === 'external' ? runtime.executable : `${dir}/llama-server`);

  function finishInstall() {
    const build = choices().find((candidate) => candidate.id === job.buildId) ?? { id: job.buildId };
    const dir = `${runtimeRoot}/${build.id}`;
    runtimes.set(build.id, { id: build.id, origin: 'managed', llamaCppBuild: build.llamaCppBuild, backend: build.backend });
    copies = copies.filter((copy) => copy.dir !== dir);
    copies.push({ id: build.id, dir, origin: 'managed', recorded: true });
    if (active && active.id !== build.id) previousId = active.id;
    active = { id: build.id, dir };
    job = null;
  }

  // One status read: the jobs move on by a step every `pollsPerStep` reads.
  function advanceJobs() {
    if (job?.state === 'running') {
      job.reads += 1;
      if (job.reads >= installPolls) {
        job.reads = 0;
        job.step += 1;
        if (job.fails && INSTALL_STEPS[job.step] === 'checking') {
          job.step -= 1;
          const { progress } = jobView();
          job = {
            state: 'failed',
            buildId: job.buildId,
            error: install.error ?? 'The runtime did not start.',
            attempts: clone(list(install.attempts)),
            progress,
          };
        } else if (job.step >= INSTALL_STEPS.length) finishInstall();
      }
    }
    if (moveJob?.state === 'running') {
      moveJob.reads += 1;
      if (moveJob.reads >= movePolls) {
        moveJob.reads = 0;
        moveJob.step += 1;
        if (moveJob.step >= MOVE_STEPS.length) {
          const switched = active !== null && active.id === moveJob.id && active.dir === moveJob.fromDir;
          for (const copy of copies) if (copy.dir === moveJob.fromDir) copy.recorded = false;
          copies.push({ id: moveJob.id, dir: moveJob.targetDir, origin: 'managed', recorded: true });
          if (switched) active = { id: moveJob.id, dir: moveJob.targetDir };
          moveJob = { state: 'succeeded', id: moveJob.id, fromDir: moveJob.fromDir, targetDir: moveJob.targetDir, switched };
        }
      }
    }
  }

  function jobView() {
    if (job === null) return undefined;
    if (job.state !== 'running') return clone({ state: job.state, error: job.error, attempts: job.attempts, progress: job.progress });
    const step = INSTALL_STEPS[job.step];
    const downloading = step === 'downloading' || step === 'downloaded-half';
    const totalBytes = positive(planFixture.downloadBytes, runtimeBytes);
    return {
      state: 'running',
      progress: {
        phase: downloading ? 'downloading' : step,
        archive: downloading ? `llama-${job.buildId}.zip` : undefined,
        downloadedBytes: step === 'downloading' ? 0 : step === 'downloaded-half' ? Math.floor(totalBytes / 2) : totalBytes,
        totalBytes,
      },
    };
  }

  function moveView() {
    if (moveJob === null) return undefined;
    const { reads, step, ...view } = moveJob;
    if (moveJob.state === 'running') {
      view.progress = {
        phase: MOVE_STEPS[step],
        copiedBytes: step === 0 ? Math.floor(runtimeBytes / 2) : runtimeBytes,
        totalBytes: runtimeBytes,
      };
    }
    return clone(view);
  }

  function status() {
    const activeRuntime = active ? runtimes.get(active.id) : undefined;
    return {
      active: activeRuntime
        ? { ...clone(activeRuntime), executablePath: executableOf(activeRuntime, active.dir), executable: undefined }
        : undefined,
      job: jobView(),
      previousId: previousId ?? undefined,
      installed: [...runtimes.values()].filter((runtime) => runtime.origin !== 'external').map((runtime) => ({ id: runtime.id })),
      copies: copies.map((copy) => ({
        ...clone(copy),
        active: active !== null && copy.id === active.id && copy.dir === active.dir,
        previous: copy.id === previousId,
      })),
      moveJob: moveView(),
    };
  }

  const busy = () => job?.state === 'running' || moveJob?.state === 'running';
  const locations = () => (typeof shared.storageLocations === 'function' ? list(shared.storageLocations()) : []);

  // The move of one copy to a location: a refusal {reason} or where it would go.
  function movePlan(body) {
    if (!isRecord(body) || typeof body.id !== 'string' || typeof body.fromDir !== 'string' || typeof body.toLocationId !== 'string') {
      return { error: fail(400, 'id, fromDir and toLocationId must be texts') };
    }
    const copy = copies.find((candidate) => candidate.id === body.id && candidate.dir === body.fromDir);
    if (!copy) return { error: fail(404, `no copy of ${body.id} at ${body.fromDir}`) };
    if (copy.origin === 'external') return { error: fail(400, 'your own llama-server is not moved') };
    const location = locations().find((candidate) => candidate.id === body.toLocationId);
    if (!location) return { error: fail(404, `no storage location ${body.toLocationId}`) };
    const freeBytes = isRecord(location.status) ? location.status.freeBytes : null;
    if (location.enabled !== true || !isRecord(location.status) || location.status.online !== true)
      return { reason: `${location.label} is not available right now.` };
    if (inside(String(location.path), copy.dir)) return { reason: `This copy is already on ${location.label}.` };
    if (Number.isFinite(freeBytes) && freeBytes - (Number(location.reserveBytes) || 0) < runtimeBytes)
      return { reason: `${location.label} does not have room for it.` };
    return { copy, location, targetDir: `${String(location.path).replace(/\/+$/, '')}/runtimes/${copy.id}`, freeBytes };
  }

  // A GGUF file named in a request body, checked: {file} or {error}.
  function ggufFile(body) {
    if (!isRecord(body) || typeof body.path !== 'string' || body.path.trim() === '')
      return { error: fail(400, 'path must name the .gguf file') };
    const path = body.path.trim();
    if (!absolutePath(path)) return { error: fail(400, `${path} is not an absolute path`) };
    if (body.catalogId !== undefined && !recommendations.some((entry) => entry.id === body.catalogId))
      return { error: fail(400, `unknown catalogId ${JSON.stringify(body.catalogId)}`) };
    let stat;
    try {
      stat = fs.statSync(path);
    } catch {
      return { error: fail(404, `No file at ${path}.`) };
    }
    if (!stat.isFile()) return { error: fail(400, `${path} is not a file.`) };
    const metadata = ggufMetadata(path);
    if (metadata === null) return { error: fail(422, `${path} is not a GGUF file.`) };
    return {
      file: {
        path,
        fileName: nodePath.basename(path),
        sizeBytes: stat.size,
        metadata: {
          name: metadata['general.name'] ?? null,
          architecture: metadata['general.architecture'] ?? null,
          quantLabel: quantLabel(metadata['general.file_type']),
        },
      },
    };
  }

  const routes = [
    {
      method: 'GET',
      path: '/api/providers/detect',
      // The managed runtime counts as installed once one is active.
      answer: () => ({
        json: {
          providers: providers.map((entry) =>
            entry.provider === 'llama-server' && active !== null ? { ...clone(entry), installed: true } : clone(entry),
          ),
        },
      }),
    },
    { method: 'GET', path: '/api/providers/choice', answer: () => ({ json: clone(choice) }) },
    {
      method: 'PUT',
      path: '/api/providers/choice',
      answer: ({ body }) => {
        if (!isRecord(body) || !PROVIDERS.includes(body.provider)) return fail(400, `provider must be one of ${PROVIDERS.join(', ')}`);
        choice = { ...choice, provider: body.provider, explicit: true };
        const guide = guides[body.provider];
        return { json: { ...clone(choice), ...(typeof guide === 'string' ? { guide } : {}) } };
      },
    },
    {
      method: 'GET',
      path: '/api/runtime/status',
      answer: () => {
        const reply = status();
        advanceJobs();
        return { json: reply };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/plan',
      answer: () => {
        if (busy()) return fail(409, 'An install or a move is already running.');
        const plan = clone(planFixture);
        plan.target = { ...(isRecord(plan.target) ? plan.target : {}), path: runtimeRoot };
        return { json: plan };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/install',
      answer: ({ body }) => {
        if (!isRecord(body)) return fail(400, 'the body must be a JSON object');
        if (busy()) return fail(409, 'An install or a move is already running.');
        const primary =
          isRecord(planFixture.selection) && isRecord(planFixture.selection.primary) ? planFixture.selection.primary.id : undefined;
        const buildId = body.preferBuildId ?? primary;
        if (!choices().some((candidate) => candidate.id === buildId)) return fail(400, `no published build ${JSON.stringify(buildId)}`);
        const fails = installFailures > 0;
        if (fails) installFailures -= 1;
        job = { state: 'running', buildId, step: 0, reads: 0, fails };
        return { status: 202, json: { ok: true, buildId } };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/install/cancel',
      answer: () => {
        if (job?.state !== 'running') return fail(409, 'No install is running.');
        job = { state: 'cancelled', buildId: job.buildId, progress: jobView().progress };
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/use-existing',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.path !== 'string' || body.path.trim() === '')
          return fail(400, 'path must name a llama-server program');
        const path = body.path.trim();
        if (!absolutePath(path)) return fail(400, `${path} is not an absolute path`);
        if (busy()) return fail(409, 'An install or a move is already running.');
        runtimes.set('external', { id: 'external', origin: 'external', executable: path, backend: 'unknown' });
        copies = copies.filter((copy) => copy.origin !== 'external');
        copies.push({ id: 'external', dir: nodePath.dirname(path), origin: 'external', recorded: true });
        if (active && active.id !== 'external') previousId = active.id;
        active = { id: 'external', dir: nodePath.dirname(path) };
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/rollback',
      answer: () => {
        if (previousId === null || !runtimes.has(previousId)) return fail(409, 'There is no previous runtime to return to.');
        if (busy()) return fail(409, 'An install or a move is already running.');
        const back = copies.find((copy) => copy.id === previousId && copy.recorded) ?? copies.find((copy) => copy.id === previousId);
        const was = active;
        active = { id: previousId, dir: back ? back.dir : `${runtimeRoot}/${previousId}` };
        previousId = was ? was.id : null;
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/remove',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.id !== 'string') return fail(400, 'id must be a text');
        if (body.confirm !== body.id) return fail(403, 'confirm must repeat the id exactly');
        const runtime = runtimes.get(body.id);
        if (!runtime || runtime.origin === 'external') return fail(404, `no installed runtime ${body.id}`);
        if (active?.id === body.id || previousId === body.id) return fail(409, `${body.id} is in use; it cannot be removed`);
        runtimes.delete(body.id);
        copies = copies.filter((copy) => copy.id !== body.id);
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/move/plan',
      answer: ({ body }) => {
        const plan = movePlan(body);
        if (plan.error) return plan.error;
        if (plan.reason) return { json: { ok: false, reason: plan.reason } };
        return {
          json: {
            ok: true,
            sizeBytes: runtimeBytes,
            targetLabel: plan.location.label,
            targetDir: plan.targetDir,
            freeBytes: plan.freeBytes ?? undefined,
          },
        };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/move',
      answer: ({ body }) => {
        const plan = movePlan(body);
        if (plan.error) return plan.error;
        if (plan.reason) return fail(409, plan.reason);
        if (busy()) return fail(409, 'An install or a move is already running.');
        moveJob = { state: 'running', id: plan.copy.id, fromDir: plan.copy.dir, targetDir: plan.targetDir, step: 0, reads: 0 };
        return { status: 202, json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/move/cancel',
      answer: () => {
        if (moveJob?.state !== 'running') return fail(409, 'No move is running.');
        moveJob = { state: 'cancelled', id: moveJob.id, fromDir: moveJob.fromDir, targetDir: moveJob.targetDir };
        return { json: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/api/runtime/copies/remove',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.dir !== 'string') return fail(400, 'dir must be a text');
        if (body.confirm !== body.dir) return fail(403, 'confirm must repeat the folder exactly');
        const copy = copies.find((candidate) => candidate.dir === body.dir);
        if (!copy) return fail(404, `no runtime copy at ${body.dir}`);
        if ((active && active.dir === copy.dir) || copy.id === previousId) return fail(409, `${copy.dir} is in use; it cannot be deleted`);
        if (busy()) return fail(409, 'An install or a move is already running.');
        copies = copies.filter((candidate) => candidate !== copy);
        return { json: { ok: true } };
      },
    },
    { method: 'GET', path: '/api/llama-models/setup', answer: () => ({ json: { recommendations: clone(recommendations) } }) },
    {
      method: 'POST',
      path: '/api/llama-models/validate',
      answer: ({ body }) => {
        const checked = ggufFile(body);
        return checked.error ?? { json: { validated: checked.file } };
      },
    },
    {
      method: 'POST',
      path: '/api/llama-models/register',
      answer: ({ body }) => {
        const checked = ggufFile(body);
        if (checked.error) return checked.error;
        const roles = body.roles;
        if (
          !Array.isArray(roles) ||
          roles.length === 0 ||
          !roles.every((role) => ROLES.includes(role)) ||
          new Set(roles).size !== roles.length
        ) {
          return fail(400, `roles must be a list of distinct roles among ${ROLES.join(', ')}`);
        }
        if (roles.includes('embedding') && roles.length > 1) return fail(400, 'an embedding model serves the role embedding alone');
        const catalog = shared.modelCatalog;
        if (!catalog) return fail(503, 'the model catalog is not loaded');
        const { file } = checked;
        if (catalog.models().some((model) => model.artifactPath === file.path)) return fail(409, `${file.path} is already registered`);
        const sha256 = crypto.createHash('sha256').update(fs.readFileSync(file.path)).digest('hex');
        const name = file.metadata.name ?? file.fileName.replace(/\.gguf$/i, '');
        const slug =
          name
            .toLowerCase()
            .replace(/[^a-z0-9.]+/g, '-')
            .replace(/^-+|-+$/g, '') || 'model';
        const modelId = `${slug}@sha256-${sha256.slice(0, 12)}`;
        catalog.add({
          id: modelId,
          model: slug,
          displayName: name,
          provider: 'llama-server',
          modelType: roles.includes('embedding') ? 'embedding' : 'llm',
          weightQuantization: file.metadata.quantLabel,
          modelHashKind: 'verified-artifact-sha256',
          modelHashId: sha256,
          file: { fileName: file.fileName, architectureClass: file.metadata.architecture },
          artifactPath: file.path,
          roles,
          fileMissing: false,
        });
        // The roles ticked at registration make the model their app-wide default.
        const defaults = catalog.defaults();
        defaults.defaults = { ...(defaults.defaults ?? {}) };
        for (const role of roles) defaults.defaults[role] = modelId;
        return { json: { modelId } };
      },
    },
    {
      method: 'GET',
      path: '/api/provider-services/readiness',
      answer: () => {
        if (job?.state === 'running')
          return { json: { ready: false, runtime: { reason: 'The llama-server runtime is still being installed.' } } };
        if (active === null) return { json: { ready: false, runtime: { reason: 'No llama-server runtime is installed yet.' } } };
        const model = shared.modelCatalog
          ?.models()
          .find((entry) => entry.provider === 'llama-server' && typeof entry.artifactPath === 'string');
        if (!model) return { json: { ready: false, error: 'No llama-server model is registered yet.' } };
        return { json: { ready: true, runtime: { reason: null } } };
      },
    },
  ];

  return withFailures(routes, fixture.failures);
};
