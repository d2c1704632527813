// Builds the Pellwick avatar module on its own and reads the build's manifest: three.js, its
// glTF loader and three-vrm must be chunks of their own, reached only by dynamic imports, so
// that whatever page shows the avatar does not carry them in its first paint.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";

const ui = fileURLToPath(new URL("..", import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), "corvane-avatar-chunks-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const ENTRY = "src/features/pellwick/avatar/index.ts";
const HEAVY = {
  three: "node_modules/three/build/three.module.js",
  threeVrm: "node_modules/@pixiv/three-vrm/lib/three-vrm.module.js",
  gltfLoader: "node_modules/three/examples/jsm/loaders/GLTFLoader.js",
};

test("the avatar's module loads three.js, the glTF loader and three-vrm only on demand", async () => {
  const outDir = join(scratch, "dist");
  await build({
    root: ui,
    configFile: false,
    logLevel: "error",
    plugins: [react()],
    build: {
      outDir,
      emptyOutDir: true,
      manifest: true,
      rolldownOptions: { input: { avatar: ENTRY }, preserveEntrySignatures: "strict" },
    },
  });
  const manifest = JSON.parse(readFileSync(join(outDir, ".vite", "manifest.json"), "utf8"));
  const entry = manifest[ENTRY];
  assert.ok(entry?.isEntry, "the avatar module is the entry: " + Object.keys(manifest));

  // Everything the entry loads before it runs: itself and its static imports, transitively.
  const eager = new Set();
  /** @param {string} key */
  const visit = (key) => {
    if (eager.has(key)) return;
    eager.add(key);
    for (const imported of manifest[key]?.imports ?? []) visit(imported);
  };
  visit(ENTRY);
  for (const key of eager) assert.doesNotMatch(key, /three|@pixiv/, "loaded eagerly: " + key);

  assert.deepEqual([...(entry.dynamicImports ?? [])].sort(), Object.values(HEAVY).sort());
  const files = Object.fromEntries(Object.entries(HEAVY).map(([name, key]) => [name, manifest[key]?.file ?? ""]));
  assert.match(files.three, /^assets\/three\.module-[\w-]+\.js$/);
  assert.match(files.threeVrm, /^assets\/three-vrm\.module-[\w-]+\.js$/);
  assert.match(files.gltfLoader, /^assets\/GLTFLoader-[\w-]+\.js$/);
});
