import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withSession, waitFor, sleep, program } from './lib/harness.mjs';
import { corvanesOf, readyThroughTheBridge } from './lib/instances.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '../..');
const context = 'corvane-update-manifest-signing-v1\n';

// A CA and a certificate for 127.0.0.1 that it signed, made with the openssl tool.
function makePki(folder) {
  mkdirSync(folder, { recursive: true });
  const openssl = (...args) => execFileSync('openssl', args, { stdio: 'ignore' });
  const file = (name) => join(folder, name);
  writeFileSync(file('server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', file('ca.key'),
    '-out', file('ca.pem'), '-days', '2', '-subj', '/CN=Corvane test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', file('server.key'),
    '-out', file('server.csr'), '-subj', '/CN=127.0.0.1');
  openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-CAcreateserial',
    '-out', file('server.pem'), '-days', '2', '-extfile', file('server.ext'));
  return { ca: file('ca.pem'), cert: file('server.pem'), key: file('server.key') };
}

function readFirstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.slice(0, text.indexOf('\n')));
    });
    stream.on('end', () => reject(new Error(`the update server ended before listening: ${text}`)));
  });
}

// The stand-in update server offering version 99.0.0 with the stand-in installer as its
// Linux artifact, padded so that the download reports progress more than once; and the
// settings file that makes the program trust it.
async function updateServer(s) {
  const folder = join(s.root, 'update-server');
  const pki = makePki(join(folder, 'pki'));
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyFile = join(folder, 'signing.pem');
  writeFileSync(keyFile, privateKey.export({ type: 'pkcs8', format: 'pem' }));

  const installer = join(folder, 'corvane-setup.run');
  const source = readFileSync(join(repo, 'standins/installer/installer.js'), 'utf8');
  const bytes = Buffer.from(`${source}\n// ${'x'.repeat(600000)}\n`);
  writeFileSync(installer, bytes, { mode: 0o755 });
  const manifest = {
    schemaVersion: 1, sequence: 5, app: 'corvane', channel: 'release', version: '99.0.0', minSupported: null,
    releaseNotes: 'Fixes', isCritical: false,
    artifacts: { linux: { file: 'corvane-setup.run', sha256: createHash('sha256').update(bytes).digest('hex'), size: bytes.length } },
  };
  const script = join(folder, 'script.json');
  writeFileSync(script, JSON.stringify({
    routes: {
      '/update-manifest/quorvel/corvane?channel=release': {
        envelope: { keyFile, keyId: 'test-key-01', context, payload: JSON.stringify(manifest) },
      },
      '/download/quorvel/corvane/corvane-setup.run': { bodyFile: installer },
    },
  }));
  const server = spawn('node', [join(repo, 'standins/update-server/server.js')], {
    env: { ...process.env, UPDATE_SERVER_CERT: pki.cert, UPDATE_SERVER_KEY: pki.key, UPDATE_SERVER_SCRIPT: script,
      UPDATE_SERVER_JOURNAL: join(folder, 'journal.jsonl'), CORVANE_PARENT_PID: String(process.pid) },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  s.children.push(server);
  const port = Number((await readFirstLine(server.stdout)).replace('listening ', ''));
  server.stdout.destroy();

  const settings = join(folder, 'settings.json');
  writeFileSync(settings, JSON.stringify({
    baseUrl: `https://127.0.0.1:${port}`, signatureContext: context, caBundle: pki.ca,
    trustedKeys: [{ keyId: 'test-key-01', publicKey: publicKey.export({ type: 'spki', format: 'der' }).toString('base64') }],
  }));
  return { settings, size: bytes.length };
}

// The pid a program was told to wait for, from its initial environment.
function waitsFor(pid) {
  try {
    const entry = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((e) => e.startsWith('CORVANE_RELAUNCH_WAIT_PID='));
    return entry && entry.slice('CORVANE_RELAUNCH_WAIT_PID='.length);
  } catch {
    return undefined;
  }
}

const readLines = (path) => (existsSync(path) ? readFileSync(path, 'utf8').trimEnd().split('\n').filter(Boolean) : []);

test('an update is checked, downloaded with progress on the page, installed, and the relaunched program waits for the old one', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const offer = await updateServer(s);
    const installerJournal = join(s.root, 'installer.jsonl');
    // A run that is still going makes the old instance's exit path take a while.
    const runs = JSON.stringify([{ id: 'run-1', status: 'running', finishAfterMs: 15000 }]);
    const driver = await s.webdriver([], {
      CORVANE_UPDATER_SETTINGS_FILE: offer.settings, CORVANE_INSTALLER_JOURNAL: installerJournal,
      CORVANE_STANDIN_UI_SERVER_RUNS: runs,
    });
    await readyThroughTheBridge(driver);
    const [old] = corvanesOf(s);
    assert.ok(old);

    const check = await driver.invoke('update_check', { channel: 'release' });
    assert.equal(check.ok, true, check.error);
    assert.equal(check.value.status, 'available');
    assert.equal(check.value.latestVersion, '99.0.0');
    assert.equal(check.value.installerAvailable, true);

    // Listening and installing in one script: the page may be gone soon after the reply.
    const install = await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const progress = [];
        window.__CORVANE_IPC__.listen('update-progress', (event) => progress.push(event.payload))
          .then(() => window.__CORVANE_IPC__.invoke('update_install', {}))
          .then((value) => done({ ok: true, value, progress }), (error) => done({ ok: false, error: String(error && error.message), progress }));`,
      args: [],
    });
    assert.equal(install.ok, true, install.error);
    assert.deepEqual(install.value, { kind: 'restarting', message: 'Installing the update. The app will close and open again.', path: null });
    assert.ok(install.progress.length >= 3, JSON.stringify(install.progress));
    assert.deepEqual(install.progress.at(-1), { downloaded: offer.size, total: offer.size });
    for (let i = 1; i < install.progress.length; i += 1) {
      assert.ok(install.progress[i].downloaded > install.progress[i - 1].downloaded);
    }

    // The installer ran silently, told which instance to wait for, and started the program
    // again; while the old instance's exit path drains the run, the new one only waits.
    const [ran] = await waitFor(() => {
      const entries = readLines(installerJournal).map((line) => JSON.parse(line));
      return entries.length && entries;
    }, { timeout: 30000, what: 'the installer' });
    assert.deepEqual(ran.args, ['--silent']);
    assert.equal(ran.env.CORVANE_RELAUNCH_WAIT_PID, String(old));
    const relaunched = await waitFor(() => corvanesOf(s).find((pid) => pid !== old && waitsFor(pid) === String(old)),
      { what: 'the relaunched program' });
    const log = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane/desktop-logs/shell.log');
    const startedLine = (pid) => readLines(log).some((line) => line.includes(` pid=${pid} shell started`));
    while (corvanesOf(s).includes(old)) {
      assert.equal(startedLine(relaunched), false, 'the relaunched program started while the old one still ran');
      await sleep(100);
    }
    const lines = readLines(log);
    const oldExit = lines.findIndex((line) => new RegExp(` pid=${old} Exit$`).test(line));
    assert.ok(oldExit >= 0, 'the old instance ran its exit path');
    assert.match(lines[oldExit - 1], new RegExp(` pid=${old} ExitRequested code=Some\\(0\\)$`));

    // The dying instance may still hold the single-instance lock for a moment after its pid
    // reads as ended: the relaunched program waits for the lock instead of handing over.
    await t.test('the relaunched program then starts', async () => {
      // A whole start with its installation checks, on a machine that may be loaded.
      await waitFor(() => startedLine(relaunched), { timeout: 120000, what: 'the relaunched program to start its services' })
        .catch((error) => {
          error.message += corvanesOf(s).includes(relaunched) ? ' (it still runs)' : ' (it has ended)';
          error.message += `; shell log:\n${readLines(log).slice(-25).join('\n')}`;
          throw error;
        });
    });
  });
});
