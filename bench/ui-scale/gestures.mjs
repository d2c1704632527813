// What the UI bench does and reads in the page through WebDriver: a frame recorder, the time
// from a navigation to the frame that paints a screen, a reply asked for alone, and the
// gestures it times (keys typed, a scroll, a jump to a list's end, a node dragged, the canvas
// panned). Every gesture resolves to the frame times it saw, so the caller takes the longest
// gap between two frames: what a user sees as the page standing still.
import { waitFor, sleep } from '../../tests/program/lib/harness.mjs';
import { goTo } from '../../tests/program/lib/scaled.mjs';
import { longestGap } from '../lib/page-frames.mjs';

export { longestGap };

export const LONG = 300000;  // a wait for one large screen on today's code and a loaded machine
export const NEUTRAL_ROUTE = '/approvals';  // a light screen between two measured ones

// In the page: the box that scrolls the element named arguments[0] (its aria-label): the
// element itself, a box inside it, or the nearest around it.
export const SCROLLER = `
const named = [...document.querySelectorAll('[aria-label]')].find((el) => el.getAttribute('aria-label') === arguments[0]);
if (!named) return null;
const scrolls = (box) => box.scrollHeight > box.clientHeight + 1 &&
  (box === document.scrollingElement || /(auto|scroll)/.test(getComputedStyle(box).overflowY));
if (scrolls(named)) return named;
const inner = [...named.querySelectorAll('*')].slice(0, 200).find(scrolls);
if (inner) return inner;
for (let box = named.parentElement; box; box = box.parentElement) if (scrolls(box)) return box;
return document.scrollingElement;
`;

// Frame recording in the page: each recording has its own token, so a loop left from an
// earlier one stops at once. Keys pressed meanwhile are noted with their event time.
export const START_FRAMES = `const token = {}; window.__benchRecording = token; window.__benchFrames = []; window.__benchKeys = [];
  if (!window.__benchKeyWatch) { window.__benchKeyWatch = true; addEventListener('keydown', (e) => window.__benchKeys?.push(e.timeStamp), true); }
  const tick = (t) => { if (window.__benchRecording !== token) return; window.__benchFrames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);`;
export const STOP_FRAMES = 'window.__benchRecording = null; return { frames: window.__benchFrames, keys: window.__benchKeys };';

// Each key's time until the first frame after it.
export const keyLatencies = ({ frames, keys }) => keys.map((key) => (frames.find((t) => t > key) ?? NaN) - key);

/** The frames (and keys) recorded while `during` runs; a frame after its end is waited for, so a last long frame counts. */
export async function record(driver, during) {
  await driver.execute(START_FRAMES);
  await during();
  await driver.command('POST', '/execute/async', {
    script: 'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));',
    args: [],
  });
  return driver.execute(STOP_FRAMES);
}

export const domNodes = (driver) => driver.execute('return document.getElementsByTagName("*").length');

// Navigates to `route` and notes the ms from the navigation to the end of the frame that
// first paints the screen: for {name, text}, the element of that accessible name holds the
// text; for {workflow}, the Studio has that workflow chosen and draws nodes of it. The frame
// callback that first sees the screen runs before that frame's layout and paint, so the clock
// stops at the next frame's callback, which comes once they are done. (The page's
// content-security policy allows no code built from strings, so the test is fixed here.)
const SHOWN = `
const [route, want] = arguments;
const named = (name) => [...document.querySelectorAll('[aria-label], [aria-labelledby]')].find((e) =>
  (e.getAttribute('aria-label') || document.getElementById(e.getAttribute('aria-labelledby') || '')?.textContent || '').trim() === name);
const shown = () => want.workflow
  ? [...document.querySelectorAll('select')].some((s) => s.value === want.workflow) && document.querySelectorAll('[data-node-id]').length > 0
  : !!named(want.name)?.textContent.includes(want.text);
window.__benchShown = null;
const started = performance.now();
const painted = () => { window.__benchShown = performance.now() - started; };
const tick = () => { if (shown()) requestAnimationFrame(painted); else requestAnimationFrame(tick); };
history.pushState(null, '', route); dispatchEvent(new PopStateEvent('popstate'));
requestAnimationFrame(tick);
`;

/** The ms from a client-side navigation to `route` (from a light screen) to the frame that paints it. */
export async function timeToShown(driver, route, want, what) {
  await goTo(driver, NEUTRAL_ROUTE);
  await sleep(1000);
  await driver.execute(SHOWN, [route, want]);
  return waitFor(() => driver.execute('return window.__benchShown'), { timeout: LONG, interval: 200, what });
}

/** The ms from asking for `path` (through the page's own fetch, which adds the address and the token) to its body read and parsed. */
export async function replyAlone(driver, path) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const started = performance.now();
      fetch(arguments[0], { cache: 'no-store' }).then((reply) => reply.text()).then((body) => { JSON.parse(body); done(performance.now() - started); },
        () => done(NaN));`,
    args: [path],
  });
}

/** Scrolls the element named `name` by `step` px a frame for `frames` frames; resolves to the frame times (null: no such element). */
export async function scrollFrames(driver, name, step, frames = 40) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const box = (function () { ${SCROLLER} }).call(null, arguments[0]);
      if (!box) { done(null); return; }
      const times = []; let n = 0;
      const tick = (t) => { times.push(t); if (n++ < arguments[2]) { box.scrollTop += arguments[1]; requestAnimationFrame(tick); } else done(times); };
      requestAnimationFrame(tick);`,
    args: [name, step, frames],
  });
}

/**
 * The element named `name` sent to its start or its end (`to`) in one step, as the End key or
 * a drag of the scroll bar does: every box from it up to the document that scrolls is scrolled
 * there (again on each frame until the end is reached, since rows measured once drawn can
 * make the list taller); resolves to the frame times from the jump until a few frames after
 * the one that first shows an item holding `text` on screen (when given), or null when there
 * is no such element or the text never shows.
 */
export async function jumpFrames(driver, name, to, text = null) {
  return driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const [name, to, text] = arguments;
      const list = [...document.querySelectorAll('[aria-label]')].find((el) => el.getAttribute('aria-label') === name);
      if (!list) { done(null); return; }
      const boxes = [];
      for (let box = list; box; box = box.parentElement)
        if (box === document.scrollingElement || /(auto|scroll)/.test(getComputedStyle(box).overflowY)) boxes.push(box);
      const jump = () => { for (const box of boxes) box.scrollTop = to === 'end' ? box.scrollHeight : 0; };
      const shows = () => {
        if (text === null) return true;
        for (const el of list.querySelectorAll('li, tr, [role="listitem"], [role="row"]')) {
          if (!el.textContent.includes(text)) continue;
          const r = el.getBoundingClientRect();
          if (r.height > 0 && boxes.every((box) => { const f = box === document.scrollingElement ? { top: 0, bottom: innerHeight } : box.getBoundingClientRect(); return r.bottom > f.top && r.top < f.bottom; })) return true;
        }
        return false;
      };
      const times = []; let after = -1; const started = performance.now();
      const tick = (t) => {
        times.push(t);
        if (after < 0 && shows()) after = 0;
        if (after >= 0 && after++ >= 3) { done(times); return; }
        if (performance.now() - started > 20000) { done(null); return; }
        if (after < 0) jump();
        requestAnimationFrame(tick);
      };
      requestAnimationFrame((t) => { times.push(t); jump(); requestAnimationFrame(tick); });`,
    args: [name, to, text],
  });
}

export async function typeKeys(page, box, keys) {
  for (const key of keys) {
    await page.type(box, key);
    await sleep(300);
  }
}

// Pointer travel as WebDriver's actions: pressed at `from`, moved through `path` (each point a
// frame's move apart) and released at its last point.
async function pointerPath(driver, from, path) {
  const actions = [
    { type: 'pointerMove', duration: 0, x: from.x, y: from.y, origin: 'viewport' },
    { type: 'pointerDown', button: 0 },
    ...path.map((at) => ({ type: 'pointerMove', duration: 16, x: Math.round(at.x), y: Math.round(at.y), origin: 'viewport' })),
    { type: 'pointerUp', button: 0 },
  ];
  const { frames } = await record(driver, () => driver.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] }));
  await driver.command('DELETE', '/actions');
  return frames;
}

/**
 * A node in view dragged right and back through WebDriver's pointer actions; resolves to the
 * frame times meanwhile (null: no node in view). The node is released where it was picked up.
 */
export async function dragNode(driver) {
  const at = await driver.execute(`for (const node of document.querySelectorAll('[data-node-id]')) {
      const r = node.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) continue;
      if (document.elementFromPoint(x, y)?.closest('[data-node-id]') === node) return { x: Math.round(x), y: Math.round(y) };
    }
    return null;`);
  if (!at) return null;
  const steps = [...Array.from({ length: 30 }, (_, i) => i + 1), ...Array.from({ length: 30 }, (_, i) => 29 - i)];
  return pointerPath(driver, at, steps.map((i) => ({ x: at.x + (120 * i) / 30, y: at.y })));
}

/**
 * The Studio's canvas panned from a spot of bare canvas: across the surface one way and back
 * again on each axis, as far as it has room (a pan leaves the drawn region several times on
 * the way out); resolves to the frame times meanwhile (null: no bare spot).
 */
export async function panCanvas(driver) {
  const spot = await driver.execute(`const surface = document.querySelector('[data-testid="workflow-canvas"]');
    if (!surface) return null;
    const r = surface.getBoundingClientRect();
    const free = [];
    for (let y = r.top + 12; y < r.bottom - 12; y += 24)
      for (let x = r.left + 12; x < r.right - 12; x += 24) if (document.elementFromPoint(x, y) === surface) free.push({ x, y });
    if (free.length === 0) return null;
    // The spot with the most room on both axes.
    const room = (p) => Math.min(Math.max(p.x - r.left, r.right - p.x), Math.max(p.y - r.top, r.bottom - p.y));
    const best = free.reduce((a, b) => (room(b) > room(a) ? b : a));
    return { x: Math.round(best.x), y: Math.round(best.y), left: r.left, top: r.top, right: r.right, bottom: r.bottom };`);
  if (!spot) return null;
  const reach = (from, low, high) => (high - from > from - low ? high - 8 - from : low + 8 - from);
  const dx = reach(spot.x, spot.left, spot.right);
  const dy = reach(spot.y, spot.top, spot.bottom);
  const STEPS = 40;
  const leg = (fx, fy, tx, ty) => Array.from({ length: STEPS }, (_, i) => ({ x: fx + ((tx - fx) * (i + 1)) / STEPS, y: fy + ((ty - fy) * (i + 1)) / STEPS }));
  const { x, y } = spot;
  return pointerPath(driver, spot, [...leg(x, y, x, y + dy), ...leg(x, y + dy, x + dx, y + dy), ...leg(x + dx, y + dy, x + dx, y), ...leg(x + dx, y, x, y)]);
}
