// A placeholder for a bundled service script until its real stand-in exists: it starts,
// idles, and ends once the shell that started it (CORVANE_PARENT_PID) is gone, so no run
// leaves it behind. Written to load both as CommonJS (.cjs) and as a module (.mjs).
const parentPid = Number.parseInt(process.env.CORVANE_PARENT_PID ?? '', 10);

function parentAlive() {
  if (!Number.isInteger(parentPid) || parentPid <= 0) return false;
  try {
    process.kill(parentPid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

if (!parentAlive()) process.exit(0);
const timer = setInterval(() => {
  if (!parentAlive()) {
    clearInterval(timer);
    process.exit(0);
  }
}, 500);
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
