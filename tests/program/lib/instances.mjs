// The Corvane instances of a session, whoever started them (the harness, or a relaunch), and
// the wait for one to be ready.
import { readdirSync, readFileSync } from 'node:fs';
import { program, waitFor } from './harness.mjs';

// The running Corvane programs of the session `s` (its HOME) started from `executable`.
export function corvanesOf(s, executable = program) {
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map(Number).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === executable &&
        readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${s.home}`);
    } catch { return false; }
  });
}

// Waits for the page's bridge, then for the Ready status, and returns that status.
export async function readyThroughTheBridge(driver) {
  await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'));
  return waitFor(async () => {
    const status = await driver.invoke('backend_status');
    return status.ok && status.value.ready && status.value;
  }, { timeout: 60000, interval: 250, what: 'the Ready status' });
}
