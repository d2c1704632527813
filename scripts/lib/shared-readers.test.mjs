// The shared-reader rules on made-up files of a front end whose readers are a fixture.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import assert from "node:assert/strict";
import { RuleTester } from "eslint";
import tseslint from "typescript-eslint";
import { exportedNames, queryFunctionsInApi, sharedReadersOnce } from "./shared-readers.mjs";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = fs.mkdtempSync(path.join(os.tmpdir(), "shared-readers-"));
after(() => fs.rmSync(src, { recursive: true, force: true }));
fs.mkdirSync(path.join(src, "lib"));
fs.mkdirSync(path.join(src, "api"));
fs.writeFileSync(
  path.join(src, "lib/readers.ts"),
  "export function isRecord(value: unknown) {}\nexport const listOf = (value: unknown) => [];\nexport type Shape = {};\n",
);
fs.writeFileSync(path.join(src, "api/decode.ts"), "export async function decodeReply() {}\nexport const string = 1;\n");

const options = [{ src }];
const at = (file, code) => ({ filename: `${src}/${file}`, code, options });
const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });

describe("the names a shared module exports", () => {
  it("are its exported functions and constants, not its types or re-exports", () => {
    const source = [
      "export function a() {}",
      "export async function b() {}",
      "export const c = 1;",
      "export let d = 2;",
      "export type E = string;",
      "export interface F {}",
      'export { g } from "./g";',
      "function hidden() {}",
      "  export const indented = 1;",
    ].join("\n");
    assert.deepEqual(exportedNames(source), ["a", "b", "c", "d"]);
  });
});

tester.run("shared-readers-once", sharedReadersOnce, {
  valid: [
    // The shared modules themselves and their own tests.
    at("lib/readers.ts", "export function listOf(value: unknown) { return Array.isArray(value) ? value : []; }"),
    at("lib/readers.test.ts", 'const plain = typeof value === "object" && value !== null;'),
    // A shared name as a local, a method or a type is not a second reader.
    at("features/runs/Page.tsx", "function Page() { const listOf = () => []; return listOf; }"),
    at("features/runs/Page.tsx", "const table = { isRecord() { return true; } }; type Shape = {}; const string = 'text';"),
    // Shapes that look like the readers but are not them.
    at("features/runs/Page.tsx", 'const a = typeof x === "object" && y !== null;'),
    at("features/runs/Page.tsx", 'const a = typeof x === "string" && x !== null;'),
    at("features/runs/Page.tsx", "const a = Array.isArray(x) ? y : []; const b = Array.isArray(x) ? x : [0];"),
    // Files outside src are not the page's.
    at("../tests/build.test.mjs", "function isRecord() {}"),
  ],
  invalid: [
    [at("features/runs/Page.tsx", "function isRecord(value: unknown) { return false; }"), "redefined"],
    [at("features/runs/Page.tsx", "export const listOf = (value: unknown) => [];"), "redefined"],
    [at("api/runs.ts", "export async function decodeReply() {}"), "redefined"],
    [at("native/commands.ts", 'const found = typeof reply === "object" && reply !== null;'), "inlineRecord"],
    [at("native/commands.ts", 'if (typeof reply.body === "object" && null !== reply.body && ok) {}'), "inlineRecord"],
    [at("features/runs/Page.tsx", "const roles = Array.isArray(model.roles) ? model.roles : [];"), "inlineList"],
    [at("features/runs/Page.test.tsx", "const items = Array.isArray(body) ? body : [];"), "inlineList"],
  ].map(([testCase, messageId]) => ({ ...testCase, errors: [{ messageId }] })),
});

tester.run("query-functions-in-api", queryFunctionsInApi, {
  valid: [
    at("api/runs.ts", "export const runQueries = { list: () => queryOptions({ queryKey: ['runs'], queryFn: fetchRuns }) };"),
    at("native/shellQueries.ts", "export const shellQueries = { about: queryOptions({ queryKey: ['about'], queryFn: appAbout }) };"),
    at("features/runs/Page.tsx", "const runs = useQuery(runQueries.list());"),
    at("features/runs/Page.test.tsx", "client.fetchQuery({ queryKey: ['x'], queryFn: () => 1 });"),
    at("test/render.tsx", "client.prefetchQuery({ queryKey: ['x'], queryFn: () => 1 });"),
    at("features/runs/Page.tsx", "const queryFn = 1; const call = { [queryFn]: 2 };"),
  ],
  invalid: [
    [at("features/runs/Page.tsx", "useQuery({ queryKey: runKeys.list, queryFn: fetchRuns });"), "outsideApi"],
    [
      at("features/settings/shell/shellKeys.ts", "export const q = queryOptions({ queryKey: ['about'], queryFn: appAbout });"),
      "outsideApi",
    ],
    [at("lib/live.ts", 'client.fetchQuery({ queryKey: ["x"], "queryFn": ({ signal }) => load(signal) });'), "outsideApi"],
  ].map(([testCase, messageId]) => ({ ...testCase, errors: [{ messageId }] })),
});
