// What the window benchmarks measure in the page: the frames drawn while something happens (each
// recording with its own token, so a loop left from an earlier one stops at once), their longest
// gap, and the WebKit web processes under a WebDriver session.
import { treeOf } from '../../tests/program/lib/harness.mjs';
import { processRole } from './references.mjs';

const START = `const token = {}; window.__framesRecording = token; window.__frames = [];
  const tick = (t) => { if (window.__framesRecording !== token) return; window.__frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);`;
const STOP = 'window.__framesRecording = null; return window.__frames;';

// The frame times (ms) drawn while `during` runs.
export async function framesDuring(driver, during) {
  await driver.execute(START);
  await during();
  return driver.execute(STOP);
}

export const longestGap = (frames) => frames.slice(1).reduce((most, t, i) => Math.max(most, t - frames[i]), 0);

export const webProcesses = (driverPid) => treeOf(driverPid).filter((pid) => processRole(pid) === 'WebKitWebProcess');
