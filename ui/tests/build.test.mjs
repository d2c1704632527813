// Runs the real production build into a temporary folder and reads what it wrote.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import { FIRST_PAINT_BUDGET_BYTES, measureBundle } from "../vite/bundle-size.mjs";
import { inlineScripts } from "../vite/page-check.mjs";

const ui = fileURLToPath(new URL("..", import.meta.url));
const vite = join(ui, "node_modules", "vite", "bin", "vite.js");
const scratch = mkdtempSync(join(tmpdir(), "corvane-ui-build-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** @param {string} outDir @param {string | undefined} authServer */
function build(outDir, authServer) {
  const env = { ...process.env };
  delete env.CORVANE_AUTH_SERVER;
  if (authServer !== undefined) env.CORVANE_AUTH_SERVER = authServer;
  return spawnSync(process.execPath, [vite, "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn"], {
    cwd: ui,
    env,
    encoding: "utf8",
  });
}

test("the build writes the page, the account setting, the icon and the hashed modules", () => {
  const outDir = join(scratch, "dist");
  const run = build(outDir, "https://auth.example.test:8443");
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stderr.trim(), "", "the build warns about nothing");

  assert.equal(readFileSync(join(outDir, "auth-config.js"), "utf8"), 'window.CORVANE_AUTH_SERVER = "https://auth.example.test:8443";\n');
  assert.deepEqual(readFileSync(join(outDir, "favicon.png")), readFileSync(join(ui, "public", "favicon.png")));

  const page = readFileSync(join(outDir, "index.html"), "utf8");
  const source = readFileSync(join(ui, "index.html"), "utf8");
  assert.deepEqual(inlineScripts(page), inlineScripts(source), "the theme script is kept byte for byte");
  assert.match(page, /<style id="lumvale-splash-css" nonce="__CORVANE_STYLE_NONCE__">/);

  // Head order: theme script, account setting, splash style, then the module and its preloads.
  const order = [
    page.indexOf("<script>"),
    page.indexOf('<script src="/auth-config.js"'),
    page.indexOf('<style id="lumvale-splash-css"'),
    page.search(/<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/),
    page.search(/<link rel="modulepreload" crossorigin href="\/assets\/vendor-[\w-]+\.js">/),
    page.search(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/),
  ];
  assert.ok(
    order.every((at) => at >= 0),
    "every head element is present: " + order,
  );
  assert.deepEqual(
    [...order].sort((a, b) => a - b),
    order,
  );
  assert.ok(!page.includes("vite-ignore") && !page.includes("/src/"), "no build-only markup is left");

  const assets = readdirSync(join(outDir, "assets"));
  for (const name of ["index", "vendor"]) {
    assert.ok(
      assets.some((file) => new RegExp("^" + name + "-[\\w-]+\\.js$").test(file)),
      name + " module in " + assets,
    );
  }

  // The screens load lazily: the first paint carries the frame only, within its budget.
  const { firstPaint } = measureBundle(outDir);
  assert.ok(firstPaint.files.length >= 2, "the module and its preloads: " + firstPaint.files);
  assert.ok(firstPaint.brotli < FIRST_PAINT_BUDGET_BYTES, "first paint " + firstPaint.brotli + " bytes brotli");
  assert.ok(
    assets.some((file) => /^StudioPage-[\w-]+\.js$/.test(file)),
    "screens in chunks of their own: " + assets,
  );

  // The engine's development shared secret is a setting of the development server only.
  const setting = /^VITE_PELLWICK_DEV_SHARED_SECRET=(.+)$/m.exec(readFileSync(join(ui, ".env.development"), "utf8"));
  assert.ok(setting, "the development setting exists");
  for (const file of assets) {
    const text = readFileSync(join(outDir, "assets", file), "latin1");
    assert.equal(
      text.includes(setting[1].trim()) || text.includes("VITE_PELLWICK_DEV_SHARED_SECRET"),
      false,
      file + " carries the development secret",
    );
  }
});

test("a build with an account server that is not an https origin fails and writes nothing", () => {
  const outDir = join(scratch, "refused");
  const run = build(outDir, "http://account.orvinta.com/");
  assert.notEqual(run.status, 0);
  assert.match(run.stderr + run.stdout, /CORVANE_AUTH_SERVER must be an https origin without a path.*"http:\/\/account\.orvinta\.com\/"/);
  assert.throws(() => readdirSync(outDir), { code: "ENOENT" });
});
