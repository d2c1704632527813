import { describe, expect, it } from "vitest";
import { decodeReply } from "../../api/decode";
import { delegationWorkspacesDecoder, jobEventDecoder } from "../../api/jobs";
import { counted, defaultTemplateForm, eventLine, jobActions, megabytes, portLabel, pruneCounts, templateFromForm } from "./jobRules";

describe("a job event's line", () => {
  it.each([
    [{ at: "T", kind: "workspace-preparing", detail: { lane: "local" } }, "T · preparing workspace (local)"],
    [{ at: "T", kind: "workspace-preparing" }, "T · preparing workspace"],
    [
      { at: "T", kind: "workspace-ready", detail: { workspacePreparationMs: 4210, baseRevision: "4be1c09d2a77" } },
      "T · workspace ready in 4.2 s (base 4be1c09d)",
    ],
    [{ at: "T", kind: "workspace-ready", detail: { workspacePreparationMs: null, baseRevision: "" } }, "T · workspace ready"],
    [{ at: "T", kind: "workspace-ready" }, "T · workspace ready"],
    [{ at: "T", kind: "receipt-stored", detail: { error: "ignored without a state change" } }, "T · receipt-stored"],
    [{ at: "T", kind: "claimed", fromState: "queued", toState: "running" }, "T · claimed · queued → running"],
    [{ at: "T", kind: "submitted", toState: "queued" }, "T · submitted · new → queued"],
    [{ at: "T", kind: "lost", fromState: "running" }, "T · lost · running → unknown"],
    [
      { at: "T", kind: "verifier-failed", fromState: "running", toState: "failed", detail: { error: "exit 1" } },
      "T · verifier-failed · running → failed · exit 1",
    ],
    [
      { at: "T", kind: "workspace-ready", fromState: "a", toState: "b", detail: { workspacePreparationMs: 10 } },
      "T · workspace-ready · a → b",
    ],
  ])("%j reads %s", (event, line) => {
    // The rule reads the event as the api module decodes it from the reply.
    expect(eventLine(decodeReply(event, jobEventDecoder, "job event"))).toBe(line);
  });
});

describe("the jobs page's rules", () => {
  it("offers each state its actions", () => {
    const cases: [string, string[], boolean][] = [
      ["queued", ["pause", "cancel"], false],
      ["paused", ["resume", "cancel"], false],
      ["running", ["cancel"], true],
      ["failed", [], true],
      ["completed", [], false],
    ];
    for (const [state, actions, handoff] of cases) expect(jobActions(state), state).toEqual({ actions, handoff });
  });

  it("counts what a prune removes, with its plurals, and sizes slots in MB", () => {
    const workspaces = decodeReply(
      { slots: [], legacy: [{ running: false }, { running: true }], rezWorkspaceLists: [{ stale: [{}, {}] }, { stale: "odd" }, {}] },
      delegationWorkspacesDecoder,
      "delegation workspaces",
    );
    expect(pruneCounts(workspaces)).toEqual({ finished: 1, stale: 2 });
    expect([0, 1, 2].map((n) => counted(n, "stale entry", "stale entries"))).toEqual([
      "0 stale entries",
      "1 stale entry",
      "2 stale entries",
    ]);
    expect([megabytes(187_695_104), megabytes(undefined)]).toEqual(["179.0 MB", "0.0 MB"]);
    expect([portLabel("http://127.0.0.1:8790/"), portLabel("http://localhost/")]).toEqual([":8790", ":80"]);
  });
});

describe("the template a form registers", () => {
  const filled = {
    ...defaultTemplateForm(),
    templateId: "sql-migration",
    version: "2",
    label: "SQL migration",
    promptTemplate: "Migrate {{table}}",
    allowedPathsTemplate: "  migrations/**\n\n src/** \r\n",
    verifierIds: "npm-test",
    defaultTarget: "  ",
  };

  it("turns the fields into the template: lists by line, the version as a number, a blank target as null", () => {
    expect(templateFromForm(filled)).toEqual({
      templateId: "sql-migration",
      version: 2,
      label: "SQL migration",
      adapterId: "rez-manual-session",
      promptTemplate: "Migrate {{table}}",
      parametersSchema: { type: "object", properties: {}, required: [] },
      allowedPathsTemplate: ["migrations/**", "src/**"],
      verifierIds: ["npm-test"],
      verifierArgsTemplate: [],
      defaultTarget: null,
      budget: {},
      acceptance: {},
      createdBy: "owner-ui",
    });
    expect(templateFromForm({ ...filled, defaultTarget: " deepseek-pro " }).defaultTarget).toBe("deepseek-pro");
  });

  it.each([
    [{ parametersSchema: "[]" }, "Parameter schema must be a JSON object"],
    [{ budget: "null" }, "Budget must be a JSON object"],
    [{ acceptance: '"all"' }, "Acceptance must be a JSON object"],
    [{ version: "0" }, "Version must be a whole number of at least 1"],
    [{ version: "1.5" }, "Version must be a whole number of at least 1"],
    [{ version: "" }, "Version must be a whole number of at least 1"],
    [{ version: "1e3" }, "Version must be a whole number of at least 1"],
    [{ label: "  " }, "Label is required"],
    [{ verifierIds: "\n" }, "Verifier IDs is required"],
  ])("refuses %j with %s", (change, message) => {
    expect(() => templateFromForm({ ...filled, ...change })).toThrow(new Error(message));
  });

  it("shows the parser's message for a schema that is no JSON", () => {
    expect(() => templateFromForm({ ...filled, parametersSchema: "{type:" })).toThrow(SyntaxError);
  });
});
