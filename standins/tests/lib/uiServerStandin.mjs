// The local-API stand-in (standins/ui-server.cjs) as the stand-in tests start it: on a port of
// its own, with the API token, every child ended and waited for after the file's tests.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { fileURLToPath } from 'node:url';

const standin = fileURLToPath(new URL('../../ui-server.cjs', import.meta.url));

export const API_TOKEN = 'api-token';

/**
 * The stand-ins' environment under scripts/run, from the file that script reads.
 *
 * @returns {Record<string, string>}
 */
export function runSettings() {
  const file = fileURLToPath(new URL('../../../scripts/lib/run-standins.env', import.meta.url));
  const lines = readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'));
  return Object.fromEntries(lines.map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
}

export const TOKEN_HEADER = { 'x-corvane-token': API_TOKEN };

/**
 * A scratch folder (named from `prefix`) and a start for stand-ins, both cleaned up after the
 * calling file's tests: the children first, then the folder.
 *
 * @param {string} prefix
 * @returns {{ scratch: string, start: (env?: Record<string, string>) => Promise<string> }}
 */
export function uiServerStandins(prefix) {
  const scratch = mkdtempSync(join(tmpdir(), prefix));
  /** @type {import("node:child_process").ChildProcess[]} */
  const running = [];
  after(async () => {
    for (const child of running) {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await ended;
      }
    }
    rmSync(scratch, { recursive: true, force: true });
  });

  /**
   * Starts a stand-in; resolves to its base URL once it listens.
   *
   * @param {Record<string, string>} [env]
   * @returns {Promise<string>}
   */
  function start(env = {}) {
    const child = spawn(process.execPath, [standin, '0'], {
      env: { PATH: process.env.PATH, CORVANE_API_TOKEN: API_TOKEN, CORVANE_PARENT_PID: String(process.pid), ...env },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    running.push(child);
    return new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const match = /listening (\d+)/.exec(out);
        if (match) resolve(`http://127.0.0.1:${match[1]}`);
      });
      child.once('exit', (code) => reject(new Error('the stand-in exited with ' + code)));
    });
  }

  return { scratch, start };
}

/**
 * A JSON client of a stand-in at `base`, sending the token. The JSON content type goes with
 * requests that have a body, or with every request when `jsonAlways` is set.
 *
 * @param {string} base
 * @param {{ jsonAlways?: boolean }} [options]
 * @returns {(method: string, path: string, body?: unknown) => Promise<{ status: number, json: any }>}
 */
export function uiServerClient(base, { jsonAlways = false } = {}) {
  return async (method, path, body) => {
    /** @type {Record<string, string>} */
    const headers = { ...TOKEN_HEADER };
    if (jsonAlways || body !== undefined) headers['content-type'] = 'application/json';
    const reply = await fetch(base + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: reply.status, json: /** @type {any} */ (await reply.json()) };
  };
}

/**
 * Polls until `probe` answers true (at most 5 s).
 *
 * @param {() => Promise<boolean>} probe
 */
export async function until(probe) {
  const deadline = Date.now() + 15000;
  while (!(await probe())) {
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
