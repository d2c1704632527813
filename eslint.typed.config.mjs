// The front end's typed lint: eslint.config.mjs plus the rules that need the TypeScript
// compiler's types, over ui/src. It reads the whole program, so a run takes about half a minute;
// scripts/lint-check runs it as its own step after the fast pass, which stays quick for the
// editor. Because this pass holds every rule, it is the one that reports a disable comment
// nothing needs any more (the fast pass cannot see the typed rules' findings).
// Every promise is awaited, returned or visibly dropped with `void`; an assertion must be one
// the compiler can check. Tests keep their non-null assertions and casts (a test asserts).
import { defineConfig } from "eslint/config";
import fastConfig from "./eslint.config.mjs";

const ui = new URL("./ui/", import.meta.url).pathname;
const page = ["ui/src/**/*.{ts,tsx}"];
const tests = ["ui/src/**/*.test.{ts,tsx}", "ui/src/test/**"];

export default defineConfig(
  fastConfig,
  {
    files: page,
    languageOptions: { parserOptions: { project: "./tsconfig.app.json", tsconfigRootDir: ui } },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "@typescript-eslint/no-floating-promises": ["error", { ignoreVoid: true }],
      "@typescript-eslint/no-misused-promises": "error",
      "@typescript-eslint/await-thenable": "error",
      "@typescript-eslint/no-unnecessary-type-assertion": "error",
    },
  },
  {
    files: page,
    ignores: tests,
    rules: {
      "@typescript-eslint/no-unsafe-type-assertion": "error",
      // A value the code's invariants guarantee is read with lib/present, which names what broke.
      "@typescript-eslint/no-non-null-assertion": "error",
    },
  },
);
