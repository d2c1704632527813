// ESLint for the front end (ui/) and the stand-ins (standins/). TypeScript rules are
// typescript-eslint's recommended set without type information, so a run takes seconds (the
// rules that need types are in eslint.typed.config.mjs); hooks rules are the two of
// eslint-plugin-react-hooks that hold for any React code (its recommended set adds the React
// Compiler's rules, and the page is not built with it); the front end's module boundaries and
// the one home of its shared readers are small rules of our own (scripts/lib/).
import path from "node:path";
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { importBoundaries } from "./scripts/lib/import-boundaries.mjs";
import { queryFunctionsInApi, sharedReadersOnce } from "./scripts/lib/shared-readers.mjs";

const uiSrc = path.join(import.meta.dirname, "ui", "src");
const corvanePlugin = {
  meta: { name: "corvane" },
  rules: {
    "import-boundaries": importBoundaries,
    "shared-readers-once": sharedReadersOnce,
    "query-functions-in-api": queryFunctionsInApi,
  },
};
// The code's habits for names it leaves unused: a leading underscore (a parameter a callback
// must take, a field taken out of a copy) and the fields named to drop them from a rest copy.
const unusedVars = {
  argsIgnorePattern: "^_",
  varsIgnorePattern: "^_",
  caughtErrorsIgnorePattern: "^_",
  destructuredArrayIgnorePattern: "^_",
  ignoreRestSiblings: true,
};

export default defineConfig(
  {
    ignores: ["build*/", "dist-bundle/", "ui/dist/", "standins/fixtures/", "**/node_modules/"],
  },
  {
    files: ["ui/**/*.{js,cjs,mjs,ts,tsx,mts}", "standins/**/*.{js,cjs,mjs,ts,mts}", "*.{js,cjs,mjs}", "scripts/**/*.mjs"],
    extends: [js.configs.recommended],
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: { "no-unused-vars": ["error", unusedVars] },
  },
  {
    files: ["**/*.{ts,tsx,mts,cts}"],
    extends: [tseslint.configs.recommended],
    rules: { "@typescript-eslint/no-unused-vars": ["error", unusedVars] },
  },
  // The page: browser globals, hooks rules, and the boundaries between its parts.
  {
    files: ["ui/src/**/*.{ts,tsx}"],
    plugins: { corvane: corvanePlugin, "react-hooks": reactHooks },
    languageOptions: { globals: globals.browser },
    // A disable comment here may be for a rule only the typed pass runs (eslint.typed.config.mjs),
    // which looks unused to this one; the typed pass holds every rule and reports those instead.
    linterOptions: { reportUnusedDisableDirectives: "off" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      "corvane/import-boundaries": ["error", { src: uiSrc }],
      "corvane/shared-readers-once": ["error", { src: uiSrc }],
      "corvane/query-functions-in-api": ["error", { src: uiSrc }],
    },
  },
  // Every call to the local API goes through apiCall or apiResponse (api/request.ts), which word
  // its failures one way; the raw reply readers stay for request.ts and the tests that pin them.
  {
    files: ["ui/src/**/*.{ts,tsx}"],
    ignores: ["ui/src/api/request.ts", "ui/src/**/*.test.{ts,tsx}", "ui/src/test/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/api/request", "./request"],
              importNames: ["apiRequest", "apiRead"],
              message: "Call the local API with apiCall or apiResponse.",
            },
          ],
        },
      ],
      "no-restricted-syntax": [
        "error",
        ...["arguments.0.value", "arguments.0.left.value", "arguments.0.quasis.0.value.raw"].map((first) => ({
          selector: `CallExpression[callee.name='fetch'][${first}=/^\\/api/]`,
          message: "Call the local API with apiCall or apiResponse.",
        })),
      ],
    },
  },
  // The front end's build settings and its Node tests, the stand-ins and these tools: Node.
  {
    files: ["ui/vite/**", "ui/tests/**", "ui/*.{js,mjs,ts}", "standins/**", "*.{js,cjs,mjs}", "scripts/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["**/*.cjs", "standins/**/*.js"],
    languageOptions: { sourceType: "commonjs" },
  },
);
