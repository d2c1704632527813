// ESLint rule for the front end's module boundaries, on the resolved path of each relative
// import (static, dynamic, re-export; type imports too):
// - a screen family (src/features/<family>/) reaches another family only through that
//   family's public index (features/<other>, features/<other>/index.ts or index.tsx);
// - nothing in src/ outside src/app/ imports src/app/, except the entry (src/main.tsx),
//   which renders the app, and src/test/appRoutes.ts, the one door through which the tests
//   that render the whole route table take it.
// Option: { src: absolute path of the front end's src folder }.
import path from "node:path";

const publicIndex = /^index(\.(ts|tsx|js))?$/;
const entryFiles = new Set(["main.tsx", "main.ts"]);
const appDoors = new Set(["test/appRoutes.ts"]);

// "features/runs/Table.tsx" → ["features", "runs", "Table.tsx"]; null outside src.
function partsUnder(src, file) {
  const relative = path.relative(src, file);
  if (relative === "" || relative.startsWith("..") || path.isAbsolute(relative)) return relative === "" ? [] : null;
  return relative.split(path.sep);
}

export const importBoundaries = {
  meta: {
    type: "problem",
    docs: { description: "Screen families meet only through their index; only the entry imports app/" },
    schema: [{ type: "object", properties: { src: { type: "string" } }, required: ["src"], additionalProperties: false }],
    messages: {
      otherFamily:
        "features/{{from}} may use the {{to}} family only through features/{{to}}/index.ts: '{{specifier}}' reaches features/{{target}}",
      appFromOutside: "only src/app/ and the entry import src/app/: '{{specifier}}' reaches app/{{target}} from {{importer}}",
    },
  },
  create(context) {
    const src = path.resolve(context.options[0].src);
    const importer = partsUnder(src, context.filename);
    if (importer === null || importer.length === 0) return {};
    const importerFamily = importer[0] === "features" && importer.length > 2 ? importer[1] : null;
    const importerIsApp =
      importer[0] === "app" || (importer.length === 1 && entryFiles.has(importer[0])) || appDoors.has(importer.join("/"));

    function check(sourceNode) {
      if (!sourceNode || sourceNode.type !== "Literal" || typeof sourceNode.value !== "string") return;
      const specifier = sourceNode.value;
      if (!specifier.startsWith(".")) return;
      const target = partsUnder(src, path.resolve(path.dirname(context.filename), specifier));
      if (target === null || target.length === 0) return;
      if (target[0] === "app" && !importerIsApp) {
        context.report({
          node: sourceNode,
          messageId: "appFromOutside",
          data: { specifier, target: target.slice(1).join("/"), importer: importer.join("/") },
        });
        return;
      }
      if (importerFamily === null || target[0] !== "features" || target.length < 2) return;
      const targetFamily = target[1];
      if (targetFamily === importerFamily) return;
      const throughIndex = target.length === 2 || (target.length === 3 && publicIndex.test(target[2]));
      if (!throughIndex) {
        context.report({
          node: sourceNode,
          messageId: "otherFamily",
          data: { from: importerFamily, to: targetFamily, specifier, target: target.slice(1).join("/") },
        });
      }
    }

    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};
