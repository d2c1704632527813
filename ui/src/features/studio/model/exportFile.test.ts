import { describe, expect, it } from "vitest";
import { exportFileContents, exportFileName } from "./exportFile";

describe("the exported file", () => {
  it("is named after the workflow with only ASCII letters, digits, _ and -", () => {
    const cases: [string, string][] = [
      ["My flow!", "My-flow.workflow.json"],
      ["  --a  b--  ", "a-b.workflow.json"],
      ["snake_case-name", "snake_case-name.workflow.json"],
      ["Überprüfung 2", "berpr-fung-2.workflow.json"],
      ["../../etc/passwd", "etc-passwd.workflow.json"],
      ["!!!", "workflow.workflow.json"],
      ["", "workflow.workflow.json"],
    ];
    for (const [name, file] of cases) expect(exportFileName(name), name).toBe(file);
  });

  it("holds the bundle indented by two spaces", () => {
    expect(exportFileContents({ workflowName: "x", graph: { nodes: [] } })).toBe(
      '{\n  "workflowName": "x",\n  "graph": {\n    "nodes": []\n  }\n}',
    );
  });
});
