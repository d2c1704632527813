// The page's start in the real window: the stored theme decides the colours before the
// application renders. Also the first use of the page helpers' storage seeding.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';

test('the stored theme picks light or dark before the application renders', async () => {
  await withSession(async (s) => {
    const driver = await s.webdriver();
    await waitFor(() => driver.execute('return document.readyState === "complete"'), { what: 'the page' });
    const page = new Page(driver);
    const theme = () => driver.execute(`const root = document.documentElement;
      return [root.dataset.theme, root.classList.contains('dark'), getComputedStyle(document.body).backgroundColor];`);
    for (const [stored, expected] of [
      ['light', ['light', false, 'rgb(255, 255, 255)']],
      ['sepia', ['dark', true, 'rgb(2, 6, 23)']],
      [null, ['dark', true, 'rgb(2, 6, 23)']],
    ]) {
      await page.seedStorage({ 'corvane:theme': stored, 'corvane:other': 'kept' }, { reload: true });
      assert.deepEqual(await theme(), expected, `stored ${stored}`);
      const storage = await page.storage();
      assert.equal(storage['corvane:theme'], stored ?? undefined);
      assert.equal(storage['corvane:other'], 'kept');
    }
  });
});
