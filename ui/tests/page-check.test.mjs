import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { checkBuiltPage, inlineScripts } from "../vite/page-check.mjs";

const source = readFileSync(new URL("../index.html", import.meta.url), "utf8");

test("the page as written has one classic inline script, the theme script", () => {
  const scripts = inlineScripts(source);
  assert.equal(scripts.length, 1);
  assert.equal(scripts[0].type, undefined);
  assert.match(scripts[0].text, /localStorage\.getItem\("corvane:theme"\)/);
});

test("a built page that keeps the theme script and the nonce placeholder passes", () => {
  const built = source
    .replace(" vite-ignore", "")
    .replace('<script type="module" src="/src/main.tsx"></script>', '<script type="module" crossorigin src="/assets/index-x.js"></script>');
  assert.doesNotThrow(() => checkBuiltPage(source, built));
});

test("a built page that breaks what the shell relies on fails, saying what broke", () => {
  const themeText = inlineScripts(source)[0].text;
  /** @type {[string, string, RegExp][]} */
  const cases = [
    ["theme script reformatted", source.replace(themeText, themeText.replace(/\n\s*/g, "")), /changed the theme script/],
    ["one byte added", source.replace(themeText, themeText + " "), /changed the theme script/],
    ["second inline script", source.replace("</body>", "<script>void 0</script></body>"), /exactly one inline script.*found 2/],
    ["theme script gone", source.replace(/<script>[\s\S]*?<\/script>/, ""), /exactly one inline script.*found 0/],
    ["theme script made a module", source.replace("<script>", '<script type="module">'), /must be a classic script/],
    ["nonce placeholder lost", source.replace(' nonce="__CORVANE_STYLE_NONCE__"', ""), /lost its nonce placeholder/],
    ["splash style gone", source.replace('id="lumvale-splash-css"', 'id="other"'), /one style element with id lumvale-splash-css, found 0/],
  ];
  for (const [name, built, message] of cases) {
    assert.throws(() => checkBuiltPage(source, built), message, name);
  }
});
