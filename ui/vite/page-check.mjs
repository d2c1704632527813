// The shell hashes the exact text of the page's one inline script (the theme script) for
// script-src, and swaps the splash style's nonce placeholder per response. A build that
// rewrote either would give a page whose theme script or splash the policy blocks, so the
// built page is checked against the source page before the build counts as done.

export const STYLE_NONCE_PLACEHOLDER = "__CORVANE_STYLE_NONCE__";
export const SPLASH_STYLE_ID = "lumvale-splash-css";

const SCRIPT_ELEMENT = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const STYLE_OPEN_TAG = /<style\b([^>]*)>/gi;

/** @param {string} attributes @param {string} name */
function attribute(attributes, name) {
  const match = new RegExp("(?:^|\\s)" + name + "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))", "i").exec(attributes);
  if (match === null) {
    return new RegExp("(?:^|\\s)" + name + "(?=\\s|$)", "i").test(attributes) ? "" : undefined;
  }
  return match[1] ?? match[2] ?? match[3];
}

/**
 * The script elements of a page that have no src, with their type and exact text.
 *
 * @param {string} html
 * @returns {{ type: string | undefined, text: string }[]}
 */
export function inlineScripts(html) {
  const found = [];
  for (const match of html.matchAll(SCRIPT_ELEMENT)) {
    const attributes = match[1];
    if (attribute(attributes, "src") !== undefined) continue;
    found.push({ type: attribute(attributes, "type"), text: match[2] });
  }
  return found;
}

/** @param {string | undefined} type */
function isClassicScript(type) {
  return type === undefined || type === "" || /^(text|application)\/javascript$/i.test(type.trim());
}

/**
 * The one classic inline script of a page.
 *
 * @param {string} html
 * @param {string} label names the page in errors
 * @returns {string}
 */
export function themeScriptText(html, label) {
  const scripts = inlineScripts(html);
  if (scripts.length !== 1) {
    throw new Error(label + " must hold exactly one inline script (the theme script), found " + scripts.length);
  }
  if (!isClassicScript(scripts[0].type)) {
    throw new Error(label + ": the theme script must be a classic script, found type " + JSON.stringify(scripts[0].type));
  }
  return scripts[0].text;
}

/**
 * Fails unless the built page keeps the source page's theme script byte for byte and the
 * splash style element still carries the nonce placeholder.
 *
 * @param {string} sourceHtml
 * @param {string} builtHtml
 */
export function checkBuiltPage(sourceHtml, builtHtml) {
  const written = themeScriptText(sourceHtml, "index.html");
  const built = themeScriptText(builtHtml, "the built index.html");
  if (built !== written) {
    throw new Error("the built index.html changed the theme script; the shell's script hash would not match it");
  }
  const splashStyles = [...builtHtml.matchAll(STYLE_OPEN_TAG)].filter((match) => attribute(match[1], "id") === SPLASH_STYLE_ID);
  if (splashStyles.length !== 1) {
    throw new Error("the built index.html must hold one style element with id " + SPLASH_STYLE_ID + ", found " + splashStyles.length);
  }
  if (attribute(splashStyles[0][1], "nonce") !== STYLE_NONCE_PLACEHOLDER) {
    throw new Error("the built splash style element lost its nonce placeholder " + STYLE_NONCE_PLACEHOLDER);
  }
}

/**
 * @param {string} sourceHtml the page as written
 * @returns {import("vite").Plugin}
 */
export function pageCheckPlugin(sourceHtml) {
  return {
    name: "corvane-page-check",
    apply: "build",
    enforce: "post",
    generateBundle: {
      order: "post",
      handler(_options, bundle) {
        const page = bundle["index.html"];
        if (page === undefined || page.type !== "asset") {
          this.error("the build produced no index.html");
        }
        const builtHtml = typeof page.source === "string" ? page.source : new TextDecoder().decode(page.source);
        try {
          checkBuiltPage(sourceHtml, builtHtml);
        } catch (error) {
          this.error(error instanceof Error ? error.message : String(error));
        }
      },
    },
  };
}
