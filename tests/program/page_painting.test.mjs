// Where the window's display draws OpenGL in software (Xvfb here, as on a virtual machine or a
// remote desktop), the pages are painted on the CPU: the engine's GPU painting on a software
// rasterizer costs every repaint tens of milliseconds. A choice already in the environment stands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { childrenOf, withSession, waitFor } from './lib/harness.mjs';
import { corvanesOf } from './lib/instances.mjs';

const CPU_PAINTING = 'WEBKIT_SKIA_ENABLE_CPU_RENDERING';

// The variable as the window's web process was started with it (undefined: not set).
function webProcessVariable(corvane, name) {
  const web = childrenOf(corvane).find((pid) => {
    try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces'); } catch { return false; }
  });
  if (web === undefined) return null;
  const entry = readFileSync(`/proc/${web}/environ`, 'utf8').split('\0').find((line) => line.startsWith(`${name}=`));
  return { value: entry?.slice(name.length + 1) };
}

for (const { given, expected } of [
  { given: undefined, expected: '1' },
  { given: '0', expected: '0' },
]) {
  test(`a software-drawn display, ${CPU_PAINTING} ${given === undefined ? 'unset' : `set to ${given}`}: the page's process has ${expected}`, { timeout: 120000 }, async () => {
    await withSession(async (s) => {
      const driver = await s.webdriver([], given === undefined ? {} : { [CPU_PAINTING]: given });
      await waitFor(() => driver.execute('return document.readyState === "complete"'), { what: 'the page' });
      const [corvane] = corvanesOf(s);
      const seen = await waitFor(() => webProcessVariable(corvane, CPU_PAINTING), { what: 'the web process' });
      assert.equal(seen.value, expected);
    });
  });
}
