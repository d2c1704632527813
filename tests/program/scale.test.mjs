// The long lists in the real window at their large size (the UI-server stand-in's scale
// knob): Tasks, Jobs, Eval runs and the model catalog each show their first items and reach
// their last one (by the search field where the screen has one, else by scrolling to the
// end), and the live timeline of a ≈20,000-entry trace shows its last entry; their replies are
// read by the reply worker. Items are found by their list's accessible name and their own
// text, whatever part of the list the page keeps in its DOM. Only what is shown and found is
// checked, with generous waits: speed is bench/ui-scale's to measure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withSession, waitFor } from './lib/harness.mjs';
import { openWorkbench } from './lib/account.mjs';
import { drawnItem, goTo, itemsWith, scaledLists, scaledTrace, scrolledToItem, shownItem } from './lib/scaled.mjs';

const SIZE = 'large';
const LONG = 180000;  // a wait for a 5,000-item screen on a loaded machine

test('long lists and the live trace at their large size in the real window', { timeout: 1800000 }, async (t) => {
  await withSession(async (s) => {
    const { driver, page } = await openWorkbench(s, { env: { CORVANE_STANDIN_UI_SERVER_SCALE: SIZE } });

    for (const screen of scaledLists(SIZE)) {
      await t.test(`${screen.name}: ${screen.count} items show their first and reach their last`, async () => {
        assert.ok(screen.count >= 2000, 'a long list');
        await goTo(driver, screen.route);
        for (const text of screen.first) await drawnItem(driver, screen.list, text, { timeout: LONG });
        if (screen.search) {
          const box = await page.findByRole('searchbox', screen.search, { timeout: LONG });
          await page.type(box, screen.last.slice(screen.last.lastIndexOf('#')));
          await drawnItem(driver, screen.list, screen.last, { timeout: LONG });
          // The search left the last item alone: the first ones are filtered out.
          await waitFor(async () => (await itemsWith(driver, screen.list, screen.first[0])).length === 0,
            { timeout: LONG, what: `"${screen.first[0]}" filtered out` });
        } else {
          await scrolledToItem(driver, screen.list, screen.last, { timeout: LONG });
        }
        assert.equal((await itemsWith(driver, screen.list, screen.last)).length, 1, `one item "${screen.last}"`);
      });
    }

    await t.test('the large replies were read by the reply worker, which the page\'s policy lets start', async () => {
      // Set by ui/src/api/replyWorkerClient.ts once the worker runs; without it the page reads them itself.
      assert.ok(await driver.execute("return performance.getEntriesByName('corvane:reply-worker-started').length === 1"));
    });

    await t.test('the live timeline of the followed job shows its last entry', async () => {
      const { calls, lastEntry } = scaledTrace(SIZE);
      await goTo(driver, '/live');
      // The detail line counts the calls of the whole trace, so all of it has arrived.
      await page.waitForText(`· ${calls} calls`, { timeout: LONG });
      // Auto-scroll is on at start: the timeline stands at its end once the page around it
      // is scrolled to bring it into view.
      await shownItem(driver, 'Timeline', lastEntry, { timeout: LONG, reveal: true });
    });
  });
});
