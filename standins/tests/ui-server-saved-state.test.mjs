// The UI-server stand-in keeps what the user changed across a restart only when asked to,
// run as a real process against its own fixtures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { listeningPort } from '../lib/listening-port.mjs';

const serverFile = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui-server', 'server.cjs');
const TOKEN = 'test-token';
const FIXTURE_WORKFLOWS = ['Fix a failing test', 'Triage bug reports'];

// One run of the stand-in over `dataRoot`; resolves once it listens. `stop` ends it.
async function start(t, dataRoot, keep) {
  let errors = '';
  const child = spawn(process.execPath, [serverFile, '0'], {
    env: {
      PATH: process.env.PATH,
      CORVANE_PARENT_PID: String(process.pid),
      CORVANE_API_TOKEN: TOKEN,
      CORVANE_DATA_ROOT: dataRoot,
      ...(keep ? { CORVANE_STANDIN_UI_SERVER_KEEP_STATE: '1' } : {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stderr.on('data', (piece) => {
    errors += piece;
  });
  const port = await listeningPort(child, () => `: ${errors}`);
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await ended;
  };
  t.after(stop);
  const call = async (method, path, body) => {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: { 'x-corvane-token': TOKEN, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, json: await response.json() };
  };
  const names = async () => (await call('GET', '/api/workflows')).json.workflows.map((w) => w.name);
  return { call, names, stop, errors: () => errors };
}

function dataFolder(t) {
  const folder = mkdtempSync(join(tmpdir(), 'ui-standin-state-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// A workflow created, a fixture workflow published, and the shell's own drain at quit.
async function makeWork(server) {
  const created = await server.call('POST', '/api/workflows', { name: 'Kept plan' });
  assert.equal(created.status, 201);
  const id = 'wf-fix-failing-test';
  assert.equal((await server.call('POST', `/api/workflows/${id}/publish`)).status, 200);
  // The shell's drain at quit is not the user's work.
  await server.call('POST', '/api/workflow-admission', { state: 'draining', reason: 'quit' });
  return id;
}

test('with saving on, workflows created and published survive a restart of the stand-in', async (t) => {
  const root = dataFolder(t);
  const first = await start(t, root, true);
  const id = await makeWork(first);
  await first.stop();

  const second = await start(t, root, true);
  assert.deepEqual(await second.names(), [...FIXTURE_WORKFLOWS, 'Kept plan']);
  // The publication was replayed too: the next one is the second.
  const again = await second.call('POST', `/api/workflows/${id}/publish`);
  assert.equal(again.json.publication.publicationNumber, 2);
  const saved = JSON.parse(readFileSync(join(root, 'ui-server-standin/state.json'), 'utf8'));
  assert.deepEqual(
    saved.changes.map((c) => c.path),
    ['/api/workflows', `/api/workflows/${id}/publish`, `/api/workflows/${id}/publish`],
  );
});

test('Studio runs replayed from the saved state keep their start, end, durations and step times', async (t) => {
  const root = dataFolder(t);
  const first = await start(t, root, true);
  const pause = () => new Promise((resolve) => setTimeout(resolve, 15));
  const id = 'wf-fix-failing-test';
  const begin = async () =>
    (await first.call('POST', `/api/workflows/${id}/runs`, { initialInputs: { task: { task: 'Fix the date test' } } })).json.run.id;
  // One run read step by step to its review, approved with a note and read to its end.
  const passed = await begin();
  let detail;
  do {
    await pause();
    detail = (await first.call('GET', `/api/workflow-runs/${passed}`)).json;
  } while (detail.pendingReview === null);
  await pause();
  await first.call('POST', `/api/workflow-runs/${passed}/reviews`, { nodeId: 'review', decision: 'approved', note: 'fine' });
  while (detail.run.status === 'running') {
    await pause();
    detail = (await first.call('GET', `/api/workflow-runs/${passed}`)).json;
  }
  assert.equal(detail.run.status, 'passed');
  // One cancelled after its first step.
  const cancelled = await begin();
  await pause();
  await first.call('GET', `/api/workflow-runs/${cancelled}`);
  await pause();
  await first.call('POST', `/api/workflow-runs/${cancelled}/cancel`);
  const before = {
    passed: (await first.call('GET', `/api/workflow-runs/${passed}`)).json,
    cancelled: (await first.call('GET', `/api/workflow-runs/${cancelled}`)).json,
    history: (await first.call('GET', '/api/runs')).json.runs.slice(0, 2),
  };
  assert.ok(before.passed.run.durationMs > 0 && before.cancelled.run.durationMs > 0);
  await first.stop();

  const second = await start(t, root, true);
  assert.deepEqual(
    {
      passed: (await second.call('GET', `/api/workflow-runs/${passed}`)).json,
      cancelled: (await second.call('GET', `/api/workflow-runs/${cancelled}`)).json,
      history: (await second.call('GET', '/api/runs')).json.runs.slice(0, 2),
    },
    before,
  );
  assert.equal(before.cancelled.run.cancelled, true);
});

test('with saving off, every start serves the fixtures alone and writes nothing', async (t) => {
  const root = dataFolder(t);
  const first = await start(t, root, false);
  await makeWork(first);
  await first.stop();
  const second = await start(t, root, false);
  assert.deepEqual(await second.names(), FIXTURE_WORKFLOWS);
  assert.deepEqual(readdirSync(root), []);
});

test('an unreadable state file is set aside, said so, and the fixtures are served', async (t) => {
  const root = dataFolder(t);
  const folder = join(root, 'ui-server-standin');
  const first = await start(t, root, true);
  await first.call('POST', '/api/workflows', { name: 'Before the damage' });
  await first.stop();
  writeFileSync(join(folder, 'state.json'), '{"version": 1, "changes": [');

  const second = await start(t, root, true);
  assert.deepEqual(await second.names(), FIXTURE_WORKFLOWS);
  const aside = readdirSync(folder).filter((name) => name.startsWith('state.json.unreadable-'));
  assert.equal(aside.length, 1);
  assert.equal(readFileSync(join(folder, aside[0]), 'utf8'), '{"version": 1, "changes": [', 'the damaged file is kept as it was');
  assert.match(
    second.errors(),
    /could not be read \(not JSON: .*\); set aside as .*state\.json\.unreadable-\d+, starting from the fixtures/,
  );
  // Saving goes on in a fresh file.
  await second.call('POST', '/api/workflows', { name: 'After' });
  assert.equal(JSON.parse(readFileSync(join(folder, 'state.json'), 'utf8')).changes.length, 1);
});
