import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { withSession, waitFor } from './lib/harness.mjs';

const service = 'com.orvinta.lumvale';

// What another client of the desktop's credential store sees under the same three attributes.
async function lookup(session, user, target) {
  try {
    const { stdout } = await session.tool('secret-tool', ['lookup', 'service', service, 'user', user, 'target', target]);
    return stdout;
  } catch {
    return null;  // exits 1 when there is no such item
  }
}

test('the main window keeps its sign-in session and signs challenges in the desktop keyring', async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver();
    await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'));
    const sessionItem = () => lookup(s, 'shared-session', 'shared-session.com.orvinta.lumvale');

    assert.deepEqual(await driver.invoke('read_shared_auth'), { ok: true, value: null });
    const content = JSON.stringify({ refresh: 'r-1', user: { name: 'Åsa' } });
    assert.deepEqual(await driver.invoke('write_shared_auth', { content }), { ok: true, value: true });
    assert.equal(await sessionItem(), content);
    assert.deepEqual(await driver.invoke('read_shared_auth'), { ok: true, value: content });
    assert.deepEqual(await driver.invoke('clear_shared_auth'), { ok: true, value: true });
    assert.equal(await sessionItem(), null);
    assert.deepEqual(await driver.invoke('read_shared_auth'), { ok: true, value: null });
    assert.deepEqual(await driver.invoke('clear_shared_auth'), { ok: true, value: false });

    const challenge = 'Zm9vYmFyLWNoYWxsZW5nZS1mb3ItdGhlLWVuZ2luZQ_';
    const signed = await driver.invoke('sign_wendrel_host_challenge', { challenge });
    assert.equal(signed.ok, true, signed.error);
    const secret = await lookup(s, 'wendrel-host-secret', 'wendrel-host-secret@com.orvinta.lumvale');
    assert.match(secret, /^[0-9a-f]{64}$/);
    assert.equal(signed.value, createHmac('sha256', secret).update(challenge).digest('hex'));
    assert.deepEqual(await driver.invoke('sign_pellwick_host_challenge', { challenge: `${challenge}=` }), {
      ok: false,
      error: 'invalid Pellwick engine challenge',
    });
    // Neither the secret nor a signature ever reaches the program's output.
    assert.equal(s.logText().includes(secret), false);
    assert.equal(s.logText().includes(signed.value), false);
  });
});
