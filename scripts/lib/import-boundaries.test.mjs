// The boundary rule on made-up files of a front end at /corvane/ui/src.
import { describe, it } from "node:test";
import { RuleTester } from "eslint";
import tseslint from "typescript-eslint";
import { importBoundaries } from "./import-boundaries.mjs";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = "/corvane/ui/src";
const options = [{ src }];
const at = (file, code) => ({ filename: `${src}/${file}`, code, options });
const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });

tester.run("import-boundaries", importBoundaries, {
  valid: [
    // A family's own files, however deep.
    at("features/models/catalog/Table.tsx", 'import { x } from "../runtime/profile";'),
    at("features/models/Page.tsx", 'import { x } from "./catalog/Table";'),
    // Another family through its index, in each spelling.
    at("features/settings/Page.tsx", 'import { Editor } from "../models";'),
    at("features/settings/local/Page.tsx", 'import { Editor } from "../../models/index";'),
    at("features/settings/Page.tsx", 'export { Editor } from "../models/index.tsx";'),
    at("features/settings/Page.tsx", 'const page = import("../models/index.ts");'),
    // Shared folders, packages, and app/ reaching everything.
    at("features/runs/Page.tsx", 'import { Alert } from "../../components/Alert"; import { useQuery } from "@tanstack/react-query";'),
    at("app/routes.tsx", 'const Runs = import("../features/runs/RunsPage"); import { x } from "./queryClient";'),
    at("main.tsx", 'import { App } from "./app/App";'),
    at("test/appRoutes.ts", 'export { AppRoutes } from "../app/routes";'),
    // Files outside src/ are not the page's.
    at("../tests/build.test.mjs", 'import { x } from "../src/app/routes";'),
  ],
  invalid: [
    [at("features/runs/Page.tsx", 'import { Table } from "../jobs/JobsTable";'), "otherFamily"],
    [at("features/models/catalog/Table.tsx", 'import type { Run } from "../../runs/model/run";'), "otherFamily"],
    [at("features/studio/Page.test.tsx", 'export * from "../pellwick/window/index";'), "otherFamily"],
    [at("features/studio/Page.tsx", 'const view = import("../pellwick/window/View");'), "otherFamily"],
    [at("features/runs/Page.test.tsx", 'import { routes } from "../../app/routes";'), "appFromOutside"],
    [at("test/render.tsx", 'import { makeClient } from "../app/queryClient";'), "appFromOutside"],
    [at("shell/Layout.tsx", 'import { theme } from "../app";'), "appFromOutside"],
  ].map(([testCase, messageId]) => ({ ...testCase, errors: [{ messageId }] })),
});
