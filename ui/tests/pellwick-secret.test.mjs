// The engine's development shared secret lives in the development server's settings only:
// a production build must not carry it, nor the setting's name.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

const ui = fileURLToPath(new URL("..", import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), "corvane-ui-secret-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** @param {string} folder @returns {string[]} */
function files(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name));
}

test("the production build carries no development shared secret", () => {
  const setting = /^VITE_PELLWICK_DEV_SHARED_SECRET=(.+)$/m.exec(readFileSync(join(ui, ".env.development"), "utf8"));
  assert.ok(setting, "the development setting exists");
  const secret = setting[1].trim();
  assert.match(secret, /^[a-z]+-[a-z]+-[a-z]+$/);
  assert.equal(secret.length, 27);

  const outDir = join(scratch, "dist");
  const run = spawnSync(process.execPath, [join(ui, "node_modules", "vite", "bin", "vite.js"), "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn"], {
    cwd: ui,
    encoding: "utf8",
  });
  assert.equal(run.status, 0, run.stderr);
  for (const file of files(outDir)) {
    const text = readFileSync(file, "latin1");
    assert.equal(text.includes(secret), false, file);
    assert.equal(text.includes("VITE_PELLWICK_DEV_SHARED_SECRET"), false, file);
  }
});
