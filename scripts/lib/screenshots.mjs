// Drives the real program through every screen and tab, in both themes and at two window
// sizes, and writes one PNG per view (and per scrolled piece of a long view) into a folder.
// Started by scripts/screenshots, which builds the program and sets CORVANE_PROGRAM.
//
//   node scripts/lib/screenshots.mjs DIR [PATH-FILTER]
//
// PATH-FILTER (a regular expression) keeps only the screens whose path matches it.
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { Session, waitFor } from "../../tests/program/lib/harness.mjs";
import { openWorkbench } from "../../tests/program/lib/account.mjs";

const [outArg, filterArg] = process.argv.slice(2);
if (!outArg) {
  console.error("usage: screenshots.mjs DIR [PATH-FILTER]");
  process.exit(2);
}
const out = resolve(outArg);
mkdirSync(out, { recursive: true });
const filter = filterArg ? new RegExp(filterArg) : null;

// Where the tour starts; the workspace tabs found on these pages are visited too.
const START_PATHS = [
  "/studio",
  "/experiments",
  "/eval",
  "/leaderboard",
  "/coverage",
  "/experiments/analysis",
  "/experiments/cohorts",
  "/experiments/schedule",
  "/experiments/summaries",
  "/experiments/reports",
  "/runs",
  "/jobs",
  "/corvane-chat",
  "/launch?corvane=rez",
  "/models",
  "/model-catalog",
  "/model-files",
  "/model-library",
  "/model-laboratory",
  "/intake",
  "/model-tuning",
  "/connections",
  "/profiles",
  "/settings",
  "/account",
  "/health",
  "/corvane-laboratory",
  "/deepseek-rez",
];
const THEMES = ["dark", "light"];
const SMALL = { width: 1024, height: 700 };
// Long views are shot in pieces of one window height each, up to this many.
const MAX_PIECES = 14;

const log = (line) => console.error(`[screenshots] ${line}`);
const slug = (text) =>
  text
    .toLowerCase()
    .replace(/\?.*$/, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "") || "root";

// Runs in the page: whether it has settled (nothing busy, fonts loaded), after two frames.
const SETTLED = `const done = arguments[arguments.length - 1];
  const busy = [...document.querySelectorAll('[aria-busy="true"]')].some((el) => el.getClientRects().length > 0);
  if (busy) { done(false); return; }
  document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`;

async function settle(driver) {
  await waitFor(() => driver.command("POST", "/execute/async", { script: SETTLED, args: [] }), {
    timeout: 15000,
    interval: 200,
    what: "the page to settle",
  }).catch(() => log("the page stayed busy; shot as it is"));
}

async function navigate(driver, path) {
  await driver.execute(`history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));`, [path]);
  await waitFor(() => driver.execute("return location.pathname + location.search === arguments[0]", [path]), { what: `the route ${path}` });
  await settle(driver);
}

async function setTheme(driver, theme) {
  await driver.execute(
    `localStorage.setItem('corvane:theme', arguments[0]);
    dispatchEvent(new CustomEvent('lumvale:theme-changed', { detail: { key: 'corvane:theme', value: arguments[0] } }));`,
    [theme],
  );
  await waitFor(() => driver.execute("return document.documentElement.dataset.theme === arguments[0]", [theme]), {
    what: `the ${theme} theme`,
  });
  await settle(driver);
}

async function setSize(driver, { width, height }) {
  await driver.command("POST", "/window/rect", { width, height });
  await waitFor(() => driver.execute("return innerWidth === arguments[0] && innerHeight === arguments[1]", [width, height]), {
    what: `a ${width}x${height} window`,
  });
  await settle(driver);
}

// The scrolling element of the content area, which holds the routed page.
const SCROLLER = `document.querySelector('main.layout__content')`;

async function shoot(driver, name) {
  const pieces = [];
  await driver.execute(`${SCROLLER}.scrollTop = 0`);
  // A page wider than its window is a layout fault that a picture can hide off its edge.
  const overflow = await driver.execute(`const main = ${SCROLLER}; return main.scrollWidth - main.clientWidth;`);
  if (overflow > 0) log(`${name}: the page is ${overflow}px wider than its window`);
  for (let piece = 1; piece <= MAX_PIECES; piece++) {
    const png = await driver.command("GET", "/screenshot");
    const file = `${name}${piece > 1 ? `--${piece}` : ""}.png`;
    writeFileSync(join(out, file), Buffer.from(png, "base64"));
    pieces.push(file);
    const moved = await driver.execute(`const main = ${SCROLLER};
      const before = main.scrollTop;
      main.scrollTop = before + main.clientHeight - 40;
      return main.scrollTop !== before;`);
    if (!moved) break;
    await settle(driver);
  }
  await driver.execute(`${SCROLLER}.scrollTop = 0`);
  log(pieces.join(" "));
}

// The workspace tab links on the page, as paths.
const workspaceTabs = (driver) =>
  driver.execute(`return [...document.querySelectorAll('nav[aria-label$=" workspace"] a')].map((a) => a.getAttribute('href'));`);

// The page's own tab rows (toggle buttons in a group), as [{group, index, label}]; only the
// rows present when the view opens.
const innerTabs = (driver) =>
  driver.execute(`return [...document.querySelectorAll('main .tabs[role="group"]')].flatMap((group, g) =>
    [...group.querySelectorAll('button')].map((button, index) => ({ group: g, index, label: group.getAttribute('aria-label') + ' ' + button.textContent })));`);

async function clickInnerTab(driver, { group, index }) {
  await driver.execute(
    `const group = document.querySelectorAll('main .tabs[role="group"]')[arguments[0]];
    const button = group && group.querySelectorAll('button')[arguments[1]];
    if (button) button.click();`,
    [group, index],
  );
  await settle(driver);
}

// Clicks the first element matching `selector` in the page, once there is one.
const clickFirst = (driver, selector, what) =>
  waitFor(
    () =>
      driver.execute(
        `const element = document.querySelector(arguments[0]);
    if (element) element.click();
    return !!element;`,
        [selector],
      ),
    { what },
  );

// Clicks the enabled button in the content area whose text is `text`, once there is one.
const clickButton = (driver, text) =>
  waitFor(
    () =>
      driver.execute(
        `const button = [...document.querySelectorAll('main button:not(:disabled)')].find((b) => b.textContent.trim() === arguments[0]);
    if (button) button.click();
    return !!button;`,
        [text],
      ),
    { what: `the ${text} button` },
  );

// Moves the pointer onto the element, as a user's hover does.
async function hover(driver, selector) {
  const element = await waitFor(() => driver.execute("return document.querySelector(arguments[0])", [selector]), { what: selector });
  await driver.command("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin: element, x: 0, y: 0 }],
      },
    ],
  });
}

// Views that need a few steps beyond a route: [name, path, steps(driver)].
const SCENES = [
  ["run-detail", "/runs", (driver) => clickFirst(driver, "main .run-card", "a run to open")],
  [
    "studio-published",
    "/studio",
    async (driver) => {
      await clickButton(driver, "Publish");
      await waitFor(
        () => driver.execute(`return /Published as version/.test(document.querySelector('.studio__status')?.textContent || '')`),
        { what: "the publication notice" },
      );
    },
  ],
  [
    "pellwick-popped-out",
    "/studio",
    async (driver) => {
      await clickFirst(driver, "[data-pellwick-launcher-slot] button", "the Pellwick launcher");
      const popOut = 'button[aria-label="Pop out Pellwick"]:not(:disabled)';
      await hover(driver, popOut);
      await clickFirst(driver, popOut, "the pop-out button");
      await waitFor(() => driver.execute(`return !document.querySelector('[role="dialog"][aria-label="Pellwick"]')`), {
        what: "the pop-out",
      });
    },
  ],
];

async function screensToVisit(driver) {
  const seen = new Set();
  const order = [];
  for (const path of START_PATHS) {
    if (!seen.has(path)) {
      seen.add(path);
      order.push(path);
    }
    await navigate(driver, path);
    for (const tab of await workspaceTabs(driver)) {
      if (!seen.has(tab)) {
        seen.add(tab);
        order.push(tab);
      }
    }
  }
  return filter ? order.filter((path) => filter.test(path)) : order;
}

async function tour(driver, sizeName) {
  for (const path of await screensToVisit(driver)) {
    await navigate(driver, path);
    const name = slug(path);
    for (const theme of THEMES) {
      await setTheme(driver, theme);
      await shoot(driver, `${name}--${theme}--${sizeName}`);
    }
    const tabs = await innerTabs(driver);
    for (const tab of tabs.slice(1)) {
      await clickInnerTab(driver, tab);
      for (const theme of THEMES) {
        await setTheme(driver, theme);
        await shoot(driver, `${name}--${slug(tab.label)}--${theme}--${sizeName}`);
      }
    }
  }
  for (const [name, path, steps] of SCENES) {
    if (filter && !filter.test(path)) continue;
    await navigate(driver, path);
    try {
      await steps(driver);
    } catch (error) {
      log(`${name}: ${error.message}`);
      continue;
    }
    await settle(driver);
    for (const theme of THEMES) {
      await setTheme(driver, theme);
      await shoot(driver, `${name}--${theme}--${sizeName}`);
    }
  }
}

const session = await new Session().start();
let failed = false;
try {
  const { driver } = await openWorkbench(session);
  const rect = await driver.command("GET", "/window/rect");
  await tour(driver, `${rect.width}x${rect.height}`);
  await setSize(driver, SMALL);
  await tour(driver, `${SMALL.width}x${SMALL.height}`);
  log(`written to ${out}`);
} catch (error) {
  failed = true;
  log(`failed: ${error.stack || error.message}\n--- logs ---\n${session.logText().slice(-4000)}`);
} finally {
  await session.stop();
}
process.exit(failed ? 1 : 0);
