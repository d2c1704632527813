import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';

const modeOf = (path) => (statSync(path).mode & 0o777).toString(8);

test('the data folder is owner-only and so are the logs, whatever the umask allows', { timeout: 120000 }, async () => {
  // The usual umask: without an explicit mode, folders would be 755 and files 644.
  const previous = process.umask(0o022);
  try {
    await withSession(async (s) => {
      const corvane = s.launch(['--minimized']);
      const data = join(s.env.XDG_DATA_HOME, 'com.orvinta.corvane');
      const logs = join(data, 'desktop-logs');
      await waitFor(() => existsSync(join(logs, 'startup-timing.log')), { timeout: 60000, what: 'a complete start' });
      assert.equal(modeOf(data), '700');
      for (const log of ['shell.log', 'startup-timing.log', 'controller.log', 'ui-server.log', 'runner.log']) {
        assert.equal(modeOf(join(logs, log)), '600', log);
      }
      await s.clickTrayItem('Drain Active Work & Quit (keep paused reviews)');
      assert.equal((await s.exitOf(corvane, 40000)).code, 0);
    });
  } finally {
    process.umask(previous);
  }
});
