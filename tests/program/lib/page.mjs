// Page helpers for program tests: find things the way a user (and assistive technology)
// does, by role and accessible name, then click, type, wait for text, and read or seed the
// page's browser storage. Built on the harness's WebDriver session.
import { waitFor } from './harness.mjs';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

// Runs in the page: the elements whose role and accessible name match, visible ones only.
// The role and name rules cover what the workbench uses: explicit roles, the implicit roles
// of native controls, aria-labelledby, aria-label, <label>, alt, title, then the text.
const FIND_BY_ROLE = `
const [role, nameSource, nameFlags, exact] = arguments;
const normalise = (text) => (text || '').replace(/\\s+/g, ' ').trim();
const implicitRole = (el) => {
  const tag = el.tagName.toLowerCase();
  const type = (el.getAttribute('type') || '').toLowerCase();
  if (tag === 'button') return 'button';
  if (tag === 'a' && el.hasAttribute('href')) return 'link';
  if (tag === 'input') {
    if (['button', 'submit', 'reset', 'image'].includes(type)) return 'button';
    if (type === 'checkbox') return 'checkbox';
    if (type === 'radio') return 'radio';
    if (type === 'search') return 'searchbox';
    if (type === 'range') return 'slider';
    if (type === 'number') return 'spinbutton';
    if (['', 'text', 'email', 'tel', 'url', 'password'].includes(type)) return 'textbox';
    return null;
  }
  if (tag === 'textarea') return 'textbox';
  if (tag === 'select') return el.multiple ? 'listbox' : 'combobox';
  if (/^h[1-6]$/.test(tag)) return 'heading';
  if (tag === 'img') return el.getAttribute('alt') === '' ? null : 'img';
  if (tag === 'section') return el.hasAttribute('aria-label') || el.hasAttribute('aria-labelledby') ? 'region' : null;
  return { nav: 'navigation', main: 'main', aside: 'complementary', ul: 'list', ol: 'list', li: 'listitem',
    table: 'table', tr: 'row', td: 'cell', th: 'columnheader', dialog: 'dialog', form: 'form', progress: 'progressbar' }[tag] || null;
};
const roleOf = (el) => (el.getAttribute('role') || '').trim().split(/\\s+/)[0] || implicitRole(el);
const textOf = (el) => {
  let text = '';
  for (const node of el.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) text += node.textContent;
    else if (node.nodeType === Node.ELEMENT_NODE) {
      if (node.getAttribute('aria-hidden') === 'true') continue;
      if (node.tagName === 'IMG') text += ' ' + (node.getAttribute('alt') || '') + ' ';
      else text += ' ' + (node.getAttribute('aria-label') || textOf(node)) + ' ';
    }
  }
  return text;
};
const nameOf = (el) => {
  const labelledBy = el.getAttribute('aria-labelledby');
  if (labelledBy) {
    return normalise(labelledBy.split(/\\s+/).map((id) => {
      const other = document.getElementById(id);
      return other ? textOf(other) : '';
    }).join(' '));
  }
  const label = el.getAttribute('aria-label');
  if (label && normalise(label)) return normalise(label);
  if (el.labels && el.labels.length) return normalise([...el.labels].map(textOf).join(' '));
  if (el.tagName === 'IMG') return normalise(el.getAttribute('alt'));
  if (el.tagName === 'INPUT' && ['button', 'submit', 'reset'].includes(el.type)) return normalise(el.value);
  const fromText = ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) ? '' : normalise(textOf(el));
  return fromText || normalise(el.getAttribute('title')) || normalise(el.getAttribute('placeholder'));
};
const hidden = (el) => {
  for (let node = el; node; node = node.parentElement) {
    if (node.getAttribute('aria-hidden') === 'true' || node.hidden) return true;
  }
  const style = getComputedStyle(el);
  return style.visibility === 'hidden' || style.display === 'none' || el.getClientRects().length === 0;
};
const matches = (name) => {
  if (nameSource === null) return true;
  if (nameFlags !== null) return new RegExp(nameSource, nameFlags).test(name);
  return exact ? name === normalise(nameSource) : name.toLowerCase().includes(normalise(nameSource).toLowerCase());
};
return [...document.querySelectorAll('*')].filter((el) => roleOf(el) === role && !hidden(el) && matches(nameOf(el)));
`;

function describe(role, name) {
  return name === undefined ? `a ${role}` : `a ${role} named ${name instanceof RegExp ? name : JSON.stringify(name)}`;
}

export class Page {
  constructor(driver) {
    this.driver = driver;
  }

  // Every visible element with this role whose accessible name is `name` (a text matched
  // whole, after white space is collapsed, or a RegExp); all of that role without a name.
  async queryAllByRole(role, name, { exact = true } = {}) {
    const source = name === undefined ? null : name instanceof RegExp ? name.source : name;
    const flags = name instanceof RegExp ? name.flags : null;
    // An element the page removes between the query and its hand-over comes back as a
    // stale reference: the page changed meanwhile, so ask again.
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.driver.execute(FIND_BY_ROLE, [role, source, flags, exact]);
      } catch (error) {
        if (attempt >= 5 || !/stale element/.test(String(error.message))) throw error;
      }
    }
  }

  // The one such element, waited for; more than one is an error, as an ambiguous test is.
  async findByRole(role, name, { timeout = 10000, exact = true } = {}) {
    let found = [];
    await waitFor(async () => {
      found = await this.queryAllByRole(role, name, { exact });
      return found.length > 0;
    }, { timeout, what: describe(role, name) });
    if (found.length > 1) throw new Error(`${found.length} elements match ${describe(role, name)}`);
    return found[0];
  }

  // A real click (WebDriver's input events), so the page sees a user gesture. The target is
  // a role and name, an element, or a function that finds it: an element found by role or by
  // such a function that the page replaces before the click lands is found again and
  // clicked, as a user clicks what is there now.
  async click(roleOrElement, name, options) {
    const find = typeof roleOrElement === 'string' ? () => this.findByRole(roleOrElement, name, options)
      : typeof roleOrElement === 'function' ? roleOrElement : null;
    for (let attempt = 1; ; attempt++) {
      const element = find ? await find() : roleOrElement;
      try {
        await this.driver.command('POST', `/element/${element[ELEMENT_KEY]}/click`, {});
        return element;
      } catch (error) {
        if (!find || attempt >= 5 || !/stale element/.test(String(error.message))) throw error;
      }
    }
  }

  // Types into a field as keystrokes; `clear` empties it first.
  async type(element, text, { clear = false } = {}) {
    for (let attempt = 1; ; attempt++) {
      if (clear) await this.driver.command('POST', `/element/${element[ELEMENT_KEY]}/clear`, {});
      await this.driver.command('POST', `/element/${element[ELEMENT_KEY]}/value`, { text });
      if (!clear || attempt === 5) return element;
      // On a busy machine a controlled field can re-render between the clear and the keys
      // and lose some of them: what it holds is checked, and typed again when it differs.
      if ((await this.driver.execute('return arguments[0].value', [element])) === text) return element;
    }
  }

  // The page's visible text, white space collapsed.
  async text() {
    return this.driver.execute("return (document.body ? document.body.innerText : '').replace(/\\s+/g, ' ').trim()");
  }

  // Waits until the visible text contains `expected` (a text or a RegExp); returns that text.
  async waitForText(expected, { timeout = 10000 } = {}) {
    let last = '';
    try {
      return await waitFor(async () => {
        last = await this.text();
        const found = expected instanceof RegExp ? expected.test(last) : last.includes(expected);
        return found && last;
      }, { timeout, what: `the text ${expected instanceof RegExp ? expected : JSON.stringify(expected)}` });
    } catch (error) {
      error.message += `\nthe page shows: ${last.slice(0, 2000)}`;
      throw error;
    }
  }

  // Every key and value of localStorage (or sessionStorage with `session`).
  async storage({ session = false } = {}) {
    return this.driver.execute(`const store = arguments[0] ? sessionStorage : localStorage;
      const out = {};
      for (let i = 0; i < store.length; i++) out[store.key(i)] = store.getItem(store.key(i));
      return out;`, [session]);
  }

  // Writes the entries (null removes a key); with `reload` the page starts again on them,
  // the way a later start of the program would find them.
  async seedStorage(entries, { session = false, reload = false } = {}) {
    await this.driver.execute(`const store = arguments[1] ? sessionStorage : localStorage;
      for (const [key, value] of Object.entries(arguments[0])) {
        if (value === null) store.removeItem(key); else store.setItem(key, String(value));
      }`, [entries, session]);
    if (reload) {
      await this.driver.command('POST', '/refresh', {});
      await waitFor(() => this.driver.execute('return document.readyState === "complete"'), { what: 'the reloaded page' });
    }
  }
}
