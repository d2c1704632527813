// The long-list screens as the UI-server stand-in serves them at a scale
// (CORVANE_STANDIN_UI_SERVER_SCALE): what each screen's list is called, the texts of its first
// and last items (from the same generator the stand-in uses), and the in-page probes that
// find items by the list's accessible name and the items' text, however many of them the
// page keeps in its DOM: an item is found as a user finds it, by searching where the screen
// has a search field, else by scrolling the list to its end.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { waitFor } from './harness.mjs';

const require = createRequire(import.meta.url);
const { SIZES, scaledFixture } = require('../../../standins/ui-server/scale.cjs');
const fixture = (family) => JSON.parse(readFileSync(fileURLToPath(new URL(`../../../standins/fixtures/ui-server/${family}.json`, import.meta.url)), 'utf8'));

export { SIZES };

// The lists at `size` (a size of the stand-in's, e.g. "large"): route, the list's accessible
// name, the texts of its first two items and of its last, the search field when the screen has
// one, and the reply that carries the list.
export function scaledLists(size) {
  const at = (family) => scaledFixture(family, fixture(family), SIZES[size]);
  const ends = (items, label) => ({ count: items.length, first: items.slice(0, 2).map(label), last: label(items.at(-1)) });
  return [
    { name: 'Tasks', route: '/tasks', list: 'Task files', search: 'Search tasks', reply: '/api/tasks', ...ends(at('tasks').tasks, (t) => t.title) },
    { name: 'Jobs', route: '/jobs', list: 'Jobs', reply: '/api/jobs', ...ends(at('jobs').jobs, (j) => `${j.jobId} · ${j.state}`) },
    { name: 'Eval runs', route: '/eval', list: 'Eval runs', reply: '/api/evals', ...ends(at('experiments').evals, (e) => e.name ?? e.id) },
    { name: 'Model catalog', route: '/model-catalog', list: 'Model profiles', reply: '/api/models/catalog',
      ...ends(at('model-catalog').models, (m) => `Profile: ${m.id}`) },
  ];
}

// The live trace of the followed job at `size`: its calls, its timeline's entries (two
// events a call but for the running call's result, and a model text every second call),
// and the text of the last entry (its last model text).
export function scaledTrace(size) {
  const calls = SIZES[size].traceCalls;
  return { calls, entries: 2 * calls - 1 + calls / 2, lastEntry: `MODEL TEXT · turn ${calls / 2}` };
}

// Client-side navigation, as a link inside the app does it.
export async function goTo(driver, path) {
  await driver.execute("history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", [path]);
}

// In the page: the list, table or other labelled box whose accessible name (aria-label, or
// the text its aria-labelledby names) is arguments[0], and its rendered items whose text
// holds arguments[1] (in a list or table its rows, role listitem or row, given or implicit;
// in another box the innermost elements holding the text), each with whether it is on
// screen: inside the window and inside every box around it that clips.
const ITEMS_WITH = `
const [listName, text] = arguments;
const nameOf = (el) => {
  const ids = el.getAttribute('aria-labelledby');
  if (ids) return ids.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim();
  return (el.getAttribute('aria-label') || '').trim();
};
const roleOf = (el) => el.getAttribute('role') || ({ UL: 'list', OL: 'list', TABLE: 'table', LI: 'listitem', TR: 'row' })[el.tagName] || '';
const lists = [...document.querySelectorAll('[aria-label], [aria-labelledby]')].filter((el) => nameOf(el) === listName);
const onScreen = (el) => {
  const rect = el.getBoundingClientRect();
  if (rect.width === 0 && rect.height === 0) return false;
  const overlaps = (a, b) => a.top < b.bottom && a.bottom > b.top && a.left < b.right && a.right > b.left;
  for (let box = el.parentElement; box; box = box.parentElement) {
    const style = getComputedStyle(box);
    if (/(auto|scroll|hidden|clip)/.test(style.overflowY + style.overflowX) && !overlaps(rect, box.getBoundingClientRect())) return false;
  }
  return overlaps(rect, { top: 0, left: 0, bottom: innerHeight, right: innerWidth });
};
// The text without white space first: cheap, and it needs no layout; then as rendered.
const bare = text.replace(/\\s+/g, '');
const holds = (el) => el.textContent.replace(/\\s+/g, '').includes(bare) && el.getClientRects().length > 0 &&
  el.innerText.replace(/\\s+/g, ' ').includes(text);
const items = [];
for (const list of lists) {
  const rows = ['list', 'table', 'grid', 'treegrid'].includes(roleOf(list));
  const candidates = rows
    ? [...list.querySelectorAll('li, tr, [role="listitem"], [role="row"]')].filter((el) => ['listitem', 'row'].includes(roleOf(el)))
    : [...list.querySelectorAll('*')].filter((el) => holds(el) && ![...el.children].some(holds));
  for (const el of candidates) if (holds(el)) items.push({ item: el, onScreen: onScreen(el) });
}
return { lists: lists.length, items };
`;

// In the page: every box from the list up to the document that scrolls is scrolled to its
// end; true when none of them moved (the end is reached and rendered).
const SCROLL_TO_END = `
const [listName] = arguments;
const list = [...document.querySelectorAll('[aria-label], [aria-labelledby]')].find((el) => {
  const ids = el.getAttribute('aria-labelledby');
  const name = ids ? ids.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim() : (el.getAttribute('aria-label') || '').trim();
  return name === listName;
});
if (!list) return false;
let settled = true;
const boxes = [list];
for (let box = list.parentElement; box; box = box.parentElement) boxes.push(box);
for (const box of boxes) {
  const scrolls = box === document.scrollingElement || /(auto|scroll)/.test(getComputedStyle(box).overflowY);
  if (!scrolls || box.scrollHeight <= box.clientHeight + 1) continue;
  const end = box.scrollHeight - box.clientHeight;
  if (box.scrollTop < end - 1) {
    box.scrollTop = end;
    settled = false;
  }
}
return settled;
`;

// The items of the list named `list` whose text holds `text`: [{item, onScreen}].
// A list that re-renders (a feed refresh) can drop an item between the script's end and the
// driver's handle for it: the driver then calls it stale, and the question is asked again.
export async function itemsWith(driver, list, text) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return (await driver.execute(ITEMS_WITH, [list, text])).items;
    } catch (error) {
      if (attempt >= 10 || !/stale element/i.test(String(error?.message))) throw error;
    }
  }
}

// Waits until the list has drawn an item holding `text` (on screen or a scroll away).
export async function drawnItem(driver, list, text, { timeout = 180000 } = {}) {
  return waitFor(async () => (await itemsWith(driver, list, text))[0]?.item,
    { timeout, interval: 250, what: `"${text}" in the list "${list}"` });
}

// In the page: the page scrolled, as a reader scrolls it, until the box that scrolls the list
// named arguments[0] is in view. That box is what is brought into view, not the list: a long
// list's own scrollIntoView would also scroll the box to the list's top.
const REVEAL = `
const list = [...document.querySelectorAll('[aria-label]')].find((el) => el.getAttribute('aria-label') === arguments[0]);
let box = list?.parentElement;
while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
(box ?? list)?.scrollIntoView({ block: 'nearest' });
`;

// Waits until the list shows an item holding `text` on screen; resolves to that item. With
// `reveal`, the page is first scrolled to bring the list itself into view.
export async function shownItem(driver, list, text, { timeout = 180000, reveal = false } = {}) {
  return waitFor(async () => {
    if (reveal) await driver.execute(REVEAL, [list]);
    return (await itemsWith(driver, list, text)).find((found) => found.onScreen)?.item;
  }, { timeout, interval: 250, what: `"${text}" shown in the list "${list}"` });
}

// Scrolls the list to its end, as a reader would, until its item holding `text` is on screen.
export async function scrolledToItem(driver, list, text, { timeout = 180000 } = {}) {
  return waitFor(async () => {
    await driver.execute(SCROLL_TO_END, [list]);
    return (await itemsWith(driver, list, text)).find((found) => found.onScreen)?.item;
  }, { timeout, interval: 250, what: `"${text}" at the end of the list "${list}"` });
}
