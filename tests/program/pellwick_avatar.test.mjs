// The Pellwick avatar in the real window. Its peer: the engine stand-in's avatar routes read
// across origins under the page's content-security policy, the model file arriving whole, and
// the setting saved through a preflighted PUT. In the panel header: the drawn face beside the
// title by default, the "Avatar" row below it, the 3D model (or "WebGL not available" where
// the window has no WebGL), quick switching that leaves one avatar behind, the choice kept
// across a reload, and no avatar while the engine's setting is off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { withSession, waitFor } from './lib/harness.mjs';
import { Page } from './lib/page.mjs';
import { signIn, startAccountStandin } from './lib/account.mjs';
import { standinRequests } from './lib/journal.mjs';

const FACE = 'Pellwick avatar';
const MODEL_CANVAS = 'Pellwick 3D avatar';
const NO_WEBGL = 'WebGL not available';

// The paths the engine stand-in was asked for with GET.
const engineGets = (path) => standinRequests(path, 'pellwick-engine', { method: 'GET' }).map((entry) => entry.path);

const FROM_THE_PAGE = `
const [base] = arguments;
const done = arguments[arguments.length - 1];
(async () => {
  const list = await fetch(base + '/v1/avatar/vrm', { cache: 'no-store' }).then((r) => r.json());
  const file = await fetch(base + '/v1/avatar/vrm/' + encodeURIComponent(list.models[0].filename), { cache: 'no-store' });
  const bytes = new Uint8Array(await file.arrayBuffer());
  const view = new DataView(bytes.buffer);
  const saved = await fetch(base + '/v1/avatar-settings', {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ enabled: false }),
  }).then((r) => r.json());
  const canvas = document.createElement('canvas');
  const webgl = canvas.getContext('webgl2') ? 'webgl2' : canvas.getContext('webgl') ? 'webgl' : 'none';
  done({
    ok: true,
    origin: location.origin,
    models: list.models,
    status: file.status,
    magic: String.fromCharCode(...bytes.slice(0, 4)),
    declaredLength: bytes.length >= 12 ? view.getUint32(8, true) : -1,
    length: bytes.length,
    saved,
    webgl,
  });
})().catch((error) => done({ ok: false, error: String(error && error.message || error) }));
`;

// What the panel header holds, with the boxes of its parts as the page lays them out.
const HEADER = `
const header = document.querySelector('.pellwick-panel__header');
if (!header) return null;
const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height }; };
const named = (label) => [...document.querySelectorAll('[aria-label="' + label + '"]')];
return {
  faces: named('${FACE}').length,
  canvases: document.querySelectorAll('canvas.pellwick-vrm__canvas').length,
  stages: document.querySelectorAll('.pellwick-vrm').length,
  notices: [...document.querySelectorAll('.pellwick-vrm__notice')].map((n) => n.textContent),
  errors: [...document.querySelectorAll('.pellwick-vrm__error')].map((n) => n.textContent),
  avatar: box(named('${FACE}')[0] || named('${MODEL_CANVAS}')[0] || header.querySelector('.pellwick-vrm')),
  title: box([...header.querySelectorAll('h2')].find((h) => h.textContent === 'Pellwick')),
  line: box([...header.querySelectorAll('p')].find((p) => p.textContent === 'Your AI companion')),
  row: box(header.querySelector('.pellwick-avatar-row')),
  header: box(header),
};`;

async function header(page) {
  return page.driver.execute(HEADER);
}

// The floating window, opened from the launcher in the sidebar when it is not open yet.
async function openPellwick(page) {
  if ((await page.queryAllByRole('dialog', 'Pellwick')).length === 0) {
    const launcher = await waitFor(async () => {
      const found = await page.driver.execute('return [...document.querySelectorAll("[data-pellwick-launcher-slot] button")]');
      return found.length === 1 && found[0];
    }, { timeout: 60000, what: 'the launcher in the sidebar slot' });
    await page.click(launcher);
  }
  await page.findByRole('dialog', 'Pellwick');
  await page.findByRole('heading', 'Pellwick');
}

async function reload(page) {
  await page.driver.command('POST', '/refresh', {});
  await waitFor(() => page.driver.execute('return document.readyState === "complete"'), { what: 'the reloaded page' });
  await page.findByRole('navigation', 'Main', { timeout: 30000 });
}

const pressed = (page, name) => page.driver.execute(
  `return [...document.querySelectorAll('.pellwick-avatar-row button')].filter((b) => b.textContent === arguments[0]).map((b) => b.getAttribute('aria-pressed'))`,
  [name]);

test('the avatar in the panel header and its peer, in the real window', { timeout: 300000 }, async (t) => {
  await withSession(async (s) => {
    const engine = `http://127.0.0.1:${s.env.PELLWICK_ENGINE_PORT}`;
    const origin = await startAccountStandin(s);
    const driver = await s.webdriver([], { CORVANE_DEV_AUTH_SERVER: origin });
    const page = new Page(driver);
    await signIn(page);
    await waitFor(() => fetch(`${engine}/health`).then((r) => r.ok, () => false), { timeout: 60000, what: 'the engine stand-in' });

    // Whether the renderer can draw here: it needs WebGL 2.
    const webgl2 = await driver.execute("return !!document.createElement('canvas').getContext('webgl2')");
    t.diagnostic(`WebGL 2 in this window: ${webgl2}`);
    // The 3D avatar as this window can show it: its canvas, or the notice in its place.
    const modelShown = async () => {
      const seen = await header(page);
      return (webgl2 ? seen.canvases === 1 : seen.notices.length === 1) && seen;
    };

    await t.test('the drawn face sits beside the title and the "Avatar" row below them', async () => {
      await openPellwick(page);
      await page.findByRole('img', FACE);
      // The row appears once the engine's model list has arrived.
      await page.findByRole('group', 'Avatar', { timeout: 30000 });
      assert.deepEqual(await pressed(page, '2D'), ['true']);
      assert.deepEqual(await pressed(page, '3D'), ['false']);
      assert.deepEqual(await page.queryAllByRole('button', /^VRM model/), [], 'no model choice with the drawn face');

      const seen = await header(page);
      assert.equal(seen.faces, 1);
      assert.equal(seen.stages, 0);
      assert.deepEqual([seen.avatar.width, seen.avatar.height], [44, 44]);
      assert.ok(seen.avatar.right <= seen.title.left, `the face is left of the title: ${JSON.stringify(seen)}`);
      assert.ok(seen.avatar.top < seen.title.bottom && seen.title.top < seen.avatar.bottom, 'the face and the title share a line');
      assert.ok(seen.line.top >= seen.title.bottom - 1, 'the companion line is under the title');
      assert.ok(seen.row.top >= Math.max(seen.avatar.bottom, seen.line.bottom) - 1, `the row is below the avatar and title: ${JSON.stringify(seen)}`);
      assert.ok(seen.row.left <= seen.avatar.left + 1, 'the row starts at the header\'s left edge');
      assert.ok(seen.header.right >= seen.title.right);
    });

    await t.test('3D shows the engine\'s model in the header, or "WebGL not available"', async () => {
      // "3D" may be pressed again without harm, so a click that met the page mid-layout is
      // given again until the button reads as pressed.
      await waitFor(async () => {
        if ((await pressed(page, '3D'))[0] === 'true') return true;
        await page.click('button', '3D');
        return false;
      }, { timeout: 60000, interval: 2000, what: '3D to be pressed' });
      // Switching to 3D loads its code and starts the software WebGL renderer, which can hold
      // the page for seconds on a loaded machine: give the model choice the avatar's ceiling.
      await page.findByRole('button', 'VRM model: Pellwick', { timeout: 60000 });
      const seen = await waitFor(modelShown, { timeout: 60000, what: 'the 3D avatar' });
      assert.equal(seen.faces, 0, 'the face gave way to the 3D avatar');
      assert.deepEqual(seen.errors, []);
      if (webgl2) {
        await page.findByRole('img', MODEL_CANVAS);
        assert.deepEqual([seen.avatar.width, seen.avatar.height], [100, 100]);
        assert.ok(seen.avatar.right <= seen.title.left, 'the 3D avatar is left of the title');
        assert.deepEqual(seen.notices, []);
      } else {
        assert.deepEqual(seen.notices, [NO_WEBGL]);
        await page.waitForText(NO_WEBGL);
      }
      assert.ok(seen.row.top >= seen.avatar.bottom - 1, 'the row stays below the avatar');
    });

    await t.test('ten quick switches between 2D and 3D leave one avatar and no error', async () => {
      const twoD = await page.findByRole('button', '2D');
      const threeD = await page.findByRole('button', '3D');
      // Not waiting between clicks: each load is cut short by the next switch.
      for (let i = 0; i < 10; i++) await page.click(i % 2 === 0 ? twoD : threeD);
      assert.deepEqual(await pressed(page, '3D'), ['true']);
      const seen = await waitFor(modelShown, { timeout: 60000, what: 'the 3D avatar after the switches' });
      // The model file of the last load has arrived and been drawn; give any load cut short
      // that long again, then nothing else may have joined it.
      if (webgl2) {
        await driver.command('POST', '/execute/async', {
          script: `const done = arguments[arguments.length - 1];
            fetch(arguments[0], { cache: 'no-store' }).then((r) => r.arrayBuffer()).then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), () => done(false));`,
          args: [`${engine}/v1/avatar/vrm/pellwick.vrm`],
        });
      }
      const after = await header(page);
      for (const state of [seen, after]) {
        assert.deepEqual([state.stages, state.canvases, state.faces], [1, webgl2 ? 1 : 0, 0], JSON.stringify(state));
        assert.deepEqual(state.errors, []);
        assert.deepEqual(state.notices, webgl2 ? [] : [NO_WEBGL]);
      }
      assert.deepEqual(await page.queryAllByRole('alert'), []);
    });

    await t.test('the chosen form and model survive a reload', async () => {
      await page.click('button', 'VRM model: Pellwick');
      await page.click('option', 'Pellwick (mint)');
      await page.findByRole('button', 'VRM model: Pellwick (mint)');
      const stored = await page.storage();
      assert.equal(stored['pellwick-avatar-kind'], 'vrm');
      assert.equal(stored['wendrel-avatar-kind'], 'vrm');
      assert.equal(JSON.parse(stored['pellwick-avatar-vrm']).filename, 'pellwick-mint.vrm');

      await reload(page);
      await openPellwick(page);
      await page.findByRole('button', 'VRM model: Pellwick (mint)', { timeout: 30000 });
      assert.deepEqual(await pressed(page, '3D'), ['true']);
      const seen = await waitFor(modelShown, { timeout: 60000, what: 'the 3D avatar after the reload' });
      assert.equal(seen.faces, 0);
      assert.deepEqual(seen.errors, []);

      // Back to the face, which the next start shows as well.
      await page.click('button', '2D');
      await page.findByRole('img', FACE);
      await reload(page);
      await openPellwick(page);
      await page.findByRole('img', FACE, { timeout: 30000 });
      assert.equal((await page.storage())['pellwick-avatar-kind'], 'svg');
    });

    await t.test('the page reads the avatar models and files from the engine and saves its avatar setting', async () => {
      const seen = await driver.command('POST', '/execute/async', { script: FROM_THE_PAGE, args: [engine] });
      assert.equal(seen.ok, true, seen.error);
      assert.equal(seen.origin, 'corvane-app://localhost');
      assert.deepEqual(seen.models.map((model) => model.filename), ['pellwick.vrm', 'pellwick-mint.vrm']);
      assert.equal(seen.status, 200);
      assert.equal(seen.magic, 'glTF');
      assert.equal(seen.length, seen.declaredLength, 'the whole model arrived');
      assert.deepEqual(seen.saved, { enabled: false });
      assert.deepEqual(await fetch(`${engine}/v1/avatar-settings`).then((r) => r.json()), { enabled: false });
      t.diagnostic(`WebGL in this window: ${seen.webgl}`);
    });

    await t.test('with the engine\'s avatar setting off, the header has no avatar after a reload', async () => {
      await reload(page);
      await openPellwick(page);
      await page.findByRole('group', 'Avatar', { timeout: 30000 });
      await page.findByRole('button', '3D');
      // The face shows until the setting's reply says otherwise.
      await waitFor(async () => (await header(page)).faces === 0, { what: 'the face to go' });
      const seen = await header(page);
      assert.deepEqual([seen.faces, seen.stages], [0, 0]);
      await page.click('button', '3D');
      await page.findByRole('button', 'VRM model: Pellwick (mint)');
      const chosen = await header(page);
      assert.deepEqual([chosen.faces, chosen.stages, chosen.canvases], [0, 0, 0], 'no 3D avatar either');
    });
  });
});

test('an engine with its avatar off and no models: no avatar and no "Avatar" row', { timeout: 180000 }, async () => {
  await withSession(async (s) => {
    const engine = `http://127.0.0.1:${s.env.PELLWICK_ENGINE_PORT}`;
    const path = join(s.root, 'journal.jsonl');
    const origin = await startAccountStandin(s);
    const driver = await s.webdriver([], {
      CORVANE_DEV_AUTH_SERVER: origin,
      CORVANE_STANDIN_JOURNAL: path,
      CORVANE_STANDIN_PELLWICK_ENGINE_AVATAR_ENABLED: '0',
      CORVANE_STANDIN_PELLWICK_ENGINE_AVATAR_MODE: 'no-models',
    });
    const page = new Page(driver);
    await signIn(page);
    await waitFor(() => fetch(`${engine}/health`).then((r) => r.ok, () => false), { timeout: 60000, what: 'the engine stand-in' });
    await openPellwick(page);
    await waitFor(() => ['/v1/avatar-settings', '/v1/avatar/vrm'].every((asked) => engineGets(path).includes(asked)),
      { timeout: 30000, what: 'the panel to ask for the setting and the models' });
    // The face shows until the setting's reply says otherwise.
    await waitFor(async () => (await header(page)).faces === 0, { what: 'the face to go' });
    // One more round trip from the page, so the list's reply has been taken in too.
    await driver.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        fetch(arguments[0], { cache: 'no-store' }).then((r) => r.json()).then(() => requestAnimationFrame(() => done(true)), () => done(false));`,
      args: [`${engine}/v1/avatar/vrm`],
    });
    const seen = await header(page);
    assert.deepEqual([seen.faces, seen.stages, seen.row], [0, 0, null], JSON.stringify(seen));
    assert.ok(seen.title && seen.line, 'the title and its line stay');
  });
});
