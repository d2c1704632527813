// ESLint rules that keep the front end's shared readers written once:
// - shared-readers-once: a module-level function named like a value export of lib/readers.ts
//   or api/decode.ts is a second copy of it (the names are read from those files at lint time,
//   so the list cannot go stale); and the inline forms of two readers, `typeof x === "object"
//   && x !== null` (isRecord) and `Array.isArray(x) ? x : []` (listOf), call the reader instead.
// - query-functions-in-api: a query's fetcher (`queryFn`) is bound to its key in api/, once,
//   and screens take the definition from there; the desktop shell's own reads are bound in
//   native/ beside its commands.
// Options: { src: absolute path of the front end's src folder }.
import fs from "node:fs";
import path from "node:path";

export const sharedModules = ["lib/readers.ts", "api/decode.ts"];

const exportedValue = /^export\s+(?:async\s+)?(?:function\*?|const|let)\s+([A-Za-z_$][\w$]*)/gm;

/** The value names a module exports by declaration (`export function x`, `export const x`). */
export function exportedNames(source) {
  return [...source.matchAll(exportedValue)].map((match) => match[1]);
}

const readNames = new Map();
function sharedNames(src) {
  if (!readNames.has(src)) {
    const names = new Map();
    for (const module of sharedModules) {
      for (const name of exportedNames(fs.readFileSync(path.join(src, module), "utf8"))) names.set(name, module);
    }
    readNames.set(src, names);
  }
  return readNames.get(src);
}

function relativeToSrc(src, file) {
  const relative = path.relative(src, file);
  return relative.startsWith("..") || path.isAbsolute(relative) ? null : relative.split(path.sep).join("/");
}

const srcOption = [{ type: "object", properties: { src: { type: "string" } }, required: ["src"], additionalProperties: false }];

// Two expressions that name the same value: `x`, `x.y`, `this.x`.
function sameValue(a, b) {
  if (a.type !== b.type) return false;
  if (a.type === "Identifier") return a.name === b.name;
  if (a.type === "ThisExpression") return true;
  if (a.type === "MemberExpression") {
    return a.computed === b.computed && sameValue(a.object, b.object) && sameValue(a.property, b.property);
  }
  if (a.type === "Literal") return a.value === b.value;
  return false;
}

const isLiteral = (node, value) => node.type === "Literal" && node.value === value;

// `typeof x === "object"` → x, else null.
function typeofObjectOperand(node) {
  if (node.type !== "BinaryExpression" || node.operator !== "===") return null;
  const [unary, literal] = node.left.type === "UnaryExpression" ? [node.left, node.right] : [node.right, node.left];
  return unary.type === "UnaryExpression" && unary.operator === "typeof" && isLiteral(literal, "object") ? unary.argument : null;
}

// `x !== null` (either side) with the same x.
function notNull(node, value) {
  if (node.type !== "BinaryExpression" || node.operator !== "!==") return false;
  return (isLiteral(node.right, null) && sameValue(node.left, value)) || (isLiteral(node.left, null) && sameValue(node.right, value));
}

function isFunctionValue(node) {
  return node !== null && (node.type === "ArrowFunctionExpression" || node.type === "FunctionExpression");
}

export const sharedReadersOnce = {
  meta: {
    type: "suggestion",
    docs: { description: "The readers of lib/readers.ts and api/decode.ts are written once and called elsewhere" },
    schema: srcOption,
    messages: {
      redefined: "'{{name}}' is a reader of {{module}}; import it from there instead of writing it again",
      inlineRecord: "this is isRecord({{value}}) from lib/readers.ts",
      inlineList: "this is listOf({{value}}) from lib/readers.ts",
    },
  },
  create(context) {
    const src = path.resolve(context.options[0].src);
    const file = relativeToSrc(src, context.filename);
    // The shared modules, and their own tests, which spell out what a reader must answer.
    if (file === null || sharedModules.some((module) => file === module || file === module.replace(/\.ts$/, ".test.ts"))) return {};
    const names = sharedNames(src);
    const source = context.sourceCode;

    function checkName(id) {
      const module = names.get(id.name);
      if (module !== undefined) context.report({ node: id, messageId: "redefined", data: { name: id.name, module } });
    }
    const atModuleLevel = (node) => {
      const parent = node.parent.type === "ExportNamedDeclaration" ? node.parent.parent : node.parent;
      return parent.type === "Program";
    };

    return {
      FunctionDeclaration(node) {
        if (node.id !== null && atModuleLevel(node)) checkName(node.id);
      },
      VariableDeclaration(node) {
        if (!atModuleLevel(node)) return;
        for (const declarator of node.declarations) {
          if (declarator.id.type === "Identifier" && isFunctionValue(declarator.init)) checkName(declarator.id);
        }
      },
      LogicalExpression(node) {
        if (node.operator !== "&&") return;
        const value = typeofObjectOperand(node.left);
        if (value !== null && notNull(node.right, value)) {
          context.report({ node, messageId: "inlineRecord", data: { value: source.getText(value) } });
        }
      },
      ConditionalExpression(node) {
        const test = node.test;
        const isArrayCall =
          test.type === "CallExpression" &&
          test.callee.type === "MemberExpression" &&
          sameValue(test.callee.object, { type: "Identifier", name: "Array" }) &&
          sameValue(test.callee.property, { type: "Identifier", name: "isArray" }) &&
          test.arguments.length === 1;
        if (!isArrayCall) return;
        const value = test.arguments[0];
        if (sameValue(node.consequent, value) && node.alternate.type === "ArrayExpression" && node.alternate.elements.length === 0) {
          context.report({ node, messageId: "inlineList", data: { value: source.getText(value) } });
        }
      },
    };
  },
};

export const queryFunctionsInApi = {
  meta: {
    type: "suggestion",
    docs: { description: "A query's key and fetcher are bound once, in api/" },
    schema: srcOption,
    messages: {
      outsideApi: "a queryFn belongs to its query's definition in api/ (the shell's own reads in native/); take the definition from there",
    },
  },
  create(context) {
    const file = relativeToSrc(path.resolve(context.options[0].src), context.filename);
    if (file === null || file.startsWith("api/") || file.startsWith("native/") || /\.test\.tsx?$/.test(file) || file.startsWith("test/"))
      return {};
    return {
      Property(node) {
        const key = node.key;
        const named = !node.computed && ((key.type === "Identifier" && key.name === "queryFn") || isLiteral(key, "queryFn"));
        if (named && node.parent.type === "ObjectExpression") context.report({ node: key, messageId: "outsideApi" });
      },
    };
  },
};
