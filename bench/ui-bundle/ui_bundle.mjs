// Prints the first paint's JavaScript (the page's module and its preloads) beside the total
// built front end, raw and brotli-compressed at quality 11, against the 250 KB budget.
import { FIRST_PAINT_BUDGET_BYTES, measureBundle } from "../../ui/vite/bundle-size.mjs";

const dist = process.argv[2];
const { firstPaint, total } = measureBundle(dist);
const kb = (bytes) => (bytes / 1024).toFixed(1) + " KB";
console.log(`first paint JS: ${kb(firstPaint.brotli)} brotli (${kb(firstPaint.raw)} raw, ${firstPaint.files.length} files); budget ${kb(FIRST_PAINT_BUDGET_BYTES)}`);
console.log(`total bundle:   ${kb(total.brotli)} brotli (${kb(total.raw)} raw, ${total.files} files)`);
for (const file of firstPaint.files) console.log(`  first paint: ${file}`);
if (firstPaint.brotli >= FIRST_PAINT_BUDGET_BYTES) {
  console.log("first paint JS is over its budget");
  process.exitCode = 1;
}
