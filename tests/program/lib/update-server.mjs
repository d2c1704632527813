// The update server stand-in for program tests: its own CA and a certificate for 127.0.0.1,
// a signed manifest offering version 99.0.0 with the installer stand-in as its Linux artifact,
// and the settings file (CORVANE_UPDATER_SETTINGS_FILE) that makes the program trust it.
import { spawn, execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '../../..');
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
export async function updateServer(s, { releaseNotes = 'Fixes' } = {}) {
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
    releaseNotes, isCritical: false,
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
