// The JavaScript a first paint loads (the page's module script and its module preloads)
// and the whole built front end, as raw and brotli-compressed byte counts.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

export const FIRST_PAINT_BUDGET_BYTES = 250 * 1024;

/** @param {Buffer} bytes */
function brotliSize(bytes) {
  return brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

/**
 * The scripts index.html loads before anything renders.
 *
 * @param {string} html
 * @returns {string[]} paths relative to the dist folder
 */
export function firstPaintScripts(html) {
  const found = new Set();
  for (const match of html.matchAll(/<script\b[^>]*\btype="module"[^>]*\bsrc="\/([^"]+)"/g)) found.add(match[1]);
  for (const match of html.matchAll(/<link\b[^>]*\brel="modulepreload"[^>]*\bhref="\/([^"]+)"/g)) found.add(match[1]);
  return [...found];
}

/** @param {string} folder @returns {string[]} */
function filesUnder(folder) {
  return readdirSync(folder).flatMap((name) => {
    const full = join(folder, name);
    return statSync(full).isDirectory() ? filesUnder(full) : [full];
  });
}

/**
 * @param {string} dist the built front end
 * @returns {{ firstPaint: { files: string[], raw: number, brotli: number }, total: { files: number, raw: number, brotli: number } }}
 */
export function measureBundle(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const files = firstPaintScripts(html);
  const firstPaint = { files, raw: 0, brotli: 0 };
  for (const file of files) {
    const bytes = readFileSync(join(dist, file));
    firstPaint.raw += bytes.length;
    firstPaint.brotli += brotliSize(bytes);
  }
  const all = filesUnder(dist);
  const total = { files: all.length, raw: 0, brotli: 0 };
  for (const file of all) {
    const bytes = readFileSync(file);
    total.raw += bytes.length;
    total.brotli += brotliSize(bytes);
  }
  return { firstPaint, total };
}
