// Storage and serving settings in the real window against the UI-server stand-in: a storage
// location added with "Create the folder" exists on disk afterwards, a VRAM reserve below the
// safe minimum is saved only with the acknowledgement and read back, and of two GPU leases the
// one in use is refused while the other is released.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const user = { email: 'grace@example.test', password: 'many-drives-one-card', id: 'user-grace', emailVerified: true };
const ACK = "I understand a VRAM reserve under 64 MiB can take the display's memory and crash other apps.";

// Client-side navigation, as a link inside the app would do it.
async function goTo(driver, path) {
  await driver.execute("history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", [path]);
}

const property = (driver, element, name) => driver.execute('return arguments[0][arguments[1]]', [element, name]);

// The sections above load on their own and grow when they do, moving what lies below: wait
// until none is still loading, then open the disclosure, clicking again if a click landed
// while the page moved.
async function openDisclosure(driver, page, name) {
  // The GPU leases section appears above only once its cards have answered.
  await page.findByRole('heading', 'GPU leases', { timeout: 30000 });
  await waitFor(() => driver.execute('return document.querySelectorAll("[aria-busy=true]").length === 0'), { timeout: 30000, what: 'the sections loaded' });
  const toggle = await page.findByRole('button', name);
  await waitFor(async () => {
    if ((await driver.execute('return arguments[0].getAttribute("aria-expanded")', [toggle])) === 'true') return true;
    await page.click(toggle);
    return false;
  }, { timeout: 30000, interval: 1000, what: `${name} open` });
}

test('storage and serving settings: a created folder, an acknowledged low reserve, a refused and a released lease', { timeout: 360000 }, async (t) => {
  await withSession(async (s) => {
    const journal = join(s.root, 'journal.jsonl');
    const { driver, page } = await openWorkbench(s, { users: [user], env: { CORVANE_STANDIN_JOURNAL: journal } });
    const requests = (method, path) => standinRequests(journal, 'ui-server', { method, path });

    await goTo(driver, '/settings');
    await page.findByRole('heading', 'Settings', { timeout: 30000 });

    await t.test('a location added with "Create the folder" makes the folder inside HOME', async () => {
      const folder = join(s.home, 'drives', 'fast-nvme');
      assert.equal(existsSync(folder), false);
      await openDisclosure(driver, page, 'Storage (advanced)');
      await page.waitForText('Your computer\'s default location is ', { timeout: 20000 });
      await page.type(await page.findByRole('textbox', 'Folder'), folder);
      await page.type(await page.findByRole('textbox', 'Name'), 'Scratch NVMe');
      await page.click('button', 'Add location');
      await page.waitForText(`The folder ${folder} does not exist.`);
      assert.equal(existsSync(folder), false, 'nothing is made before the user asks');
      await page.click('button', 'Create the folder');
      await page.waitForText('Location added.');
      assert.ok(statSync(folder).isDirectory());
      const added = await page.findByRole('listitem', 'Scratch NVMe');
      assert.match(await property(driver, added, 'innerText'), /Online · [\d.]+ [GT]iB free of [\d.]+ [GT]iB/);
      assert.equal(await property(driver, await page.findByRole('textbox', 'Folder'), 'value'), '');
      const posts = requests('POST', /^\/api\/storage\/locations$/);
      assert.deepEqual(posts.map((r) => [r.body, r.status, r.token]), [
        [{ path: folder, label: 'Scratch NVMe', tier: 'warm' }, 404, 'ok'],
        [{ path: folder, label: 'Scratch NVMe', tier: 'warm', create: true }, 201, 'ok'],
      ]);
    });

    await t.test('a VRAM reserve under 64 MiB is saved after the acknowledgement and read back', async () => {
      const vram = await page.findByRole('textbox', 'VRAM reserve (MiB)', { timeout: 20000 });
      const save = await page.findByRole('button', 'Save reserves');
      assert.equal(await property(driver, save, 'disabled'), true, 'nothing to save on a fresh page');
      await page.type(vram, '32', { clear: true });
      const ack = await page.findByRole('checkbox', ACK);
      assert.equal(await property(driver, save, 'disabled'), true, 'the acknowledgement comes first');
      await page.click(ack);
      await waitFor(async () => !(await property(driver, save, 'disabled')), { what: 'Save reserves enabled' });
      await page.click(save);
      await page.waitForText('Memory reserves saved.');
      assert.deepEqual(requests('PUT', /^\/api\/memory-guardrail$/).map((r) => [r.body, r.status]), [
        [{ patch: { vramReserveMiB: 32 }, acknowledgeLowReserve: true }, 200],
      ]);

      // Another visit reads the stored reserve back.
      await goTo(driver, '/health');
      await page.findByRole('heading', 'Health', { timeout: 20000 });
      await goTo(driver, '/settings');
      const again = await page.findByRole('textbox', 'VRAM reserve (MiB)', { timeout: 20000 });
      await waitFor(async () => (await property(driver, again, 'value')) === '32', { what: 'the stored reserve' });
      await waitFor(() => {
        const [put] = requests('PUT', /^\/api\/memory-guardrail$/);
        return requests('GET', /^\/api\/memory-guardrail$/).some((r) => r.at > put.at && r.reply.policy.vramReserveMiB === 32);
      }, { what: 'the reserve read back from the local API' });
      assert.equal(await property(driver, await page.findByRole('button', 'Save reserves'), 'disabled'), true);
    });

    await t.test('a lease in use is refused, and another is released', async () => {
      await page.findByRole('heading', 'GPU leases', { timeout: 20000 });
      await page.click('button', 'Release Seldane render');
      await page.waitForText('Could not release the lease (409).');
      await page.findByRole('button', 'Release Seldane render');
      await page.click('button', 'Release Brevanth voice');
      await waitFor(async () => (await page.queryAllByRole('button', 'Release Brevanth voice')).length === 0, { what: 'the voice lease gone' });
      await page.findByRole('button', 'Release Seldane render');
      assert.deepEqual(requests('DELETE', /^\/api\/gpu-placement\/lease\//).map((r) => [r.path, r.status]), [
        ['/api/gpu-placement/lease/lease-render%2F9', 409],
        ['/api/gpu-placement/lease/lease-voice-17', 200],
      ]);
    });
  });
});
