// The file-name rule on a small tree with one file of each wrong kind, and on the real front end.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { checkedFiles, namingProblems, readList } from "./file-names.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, "fixtures/file-names");

describe("file names", () => {
  it("finds each misnamed file and each wrong line of the list, and nothing else", () => {
    const problems = namingProblems(checkedFiles(path.join(fixture, "src")), readList(path.join(fixture, "list.txt")), "list.txt");
    assert.deepEqual(problems, [
      "components/Panel.tsx: exports Panel, so it needs no place in list.txt",
      // A comment that looks like the export does not count, nor does a type of the name.
      "features/tools/Misnamed.tsx: exports no Misnamed; name the file after its main export, or list it with the reason in list.txt",
      "features/tools/OnlyType.tsx: exports no OnlyType; name the file after its main export, or list it with the reason in list.txt",
      "features/tools/Unexplained.tsx: listed in list.txt without a reason",
      "features/tools/useStale.ts: exports no useStale; name the file after its main export, or list it with the reason in list.txt",
      "features/tools/Gone.tsx: listed in list.txt, but no such component or hook file",
    ]);
  });

  it("holds for the front end, with scripts/lib/file-names.txt", () => {
    const src = path.join(here, "../../ui/src");
    assert.deepEqual(namingProblems(checkedFiles(src), readList(path.join(here, "file-names.txt"))), []);
  });
});
