// Shared by the window benchmarks: the longest gap between frames drawn (what a user sees as
// the page standing still), and the WebKit web processes under a WebDriver session. The frame
// recorder itself is the UI bench's (`record` in ui-scale/gestures.mjs).
import { treeOf } from '../../tests/program/lib/harness.mjs';
import { processRole } from './references.mjs';

export const longestGap = (frames) => frames.slice(1).reduce((most, t, i) => Math.max(most, t - frames[i]), 0);

export const webProcesses = (driverPid) => treeOf(driverPid).filter((pid) => processRole(pid) === 'WebKitWebProcess');
