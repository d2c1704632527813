import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { Answer } from "../../../test/http";
import { expectWindowed } from "../../../test/windowing";
import { showAt } from "../../../test/experiments";

const API = "/api/v1/experiments/";
const DATASETS = [
  { datasetId: "spider-dev", version: "v2", suiteId: "text-to-sql", caseCount: 3, contentHash: "sha256:5f1c" },
  { datasetId: "bird", version: "v1", suiteId: "text-to-sql", caseCount: 1, contentHash: "sha256:99aa" },
];
const TEMPLATES = [
  {
    templateId: "sql-base",
    version: 3,
    suiteId: "text-to-sql",
    datasetId: "spider-dev",
    datasetVersion: "v2",
    profileId: "rez-coder",
    adapterId: "sqlite",
    evaluatorId: "exec",
  },
  {
    templateId: "sql-cot",
    version: 1,
    suiteId: "text-to-sql",
    datasetId: "spider-dev",
    datasetVersion: "v2",
    profileId: "cloud-flash",
    adapterId: "sqlite",
    evaluatorId: "exec",
  },
  {
    templateId: "bird-base",
    version: 1,
    suiteId: "text-to-sql",
    datasetId: "bird",
    datasetVersion: "v1",
    profileId: "rez-coder",
    adapterId: "sqlite",
    evaluatorId: "exec",
  },
];
const COHORTS = [
  { cohortId: "managed-1", suiteId: "managed-coding", definition: { expectedRuns: [1, 2, 3] }, createdAt: "2026-12-14T10:00:00Z" },
  { cohortId: "sql-ab", suiteId: "text-to-sql", definition: {}, createdAt: "2026-12-13T09:00:00Z" },
];
const CASES = [
  { caseId: "case-001", taskClass: "join" },
  { caseId: "case-002", taskClass: "aggregate" },
  { caseId: "case-003", taskClass: "join" },
];
const TAXONOMY_CASES = [
  { caseId: "case-001", taskFamily: "join", codingLevel: "C2" },
  { caseId: "case-002", taskFamily: "aggregate" },
  { caseId: "case-003", taskFamily: "join", codingLevel: "C1" },
];

function routes(extra: Record<string, Answer | Answer[]> = {}): Record<string, Answer | Answer[]> {
  return {
    ["GET " + API + "datasets"]: { json: DATASETS },
    ["GET " + API + "templates"]: { json: TEMPLATES },
    ["GET " + API + "cohorts"]: { json: COHORTS },
    ["GET " + API + "datasets/spider-dev/v2/cases"]: { json: CASES },
    ["GET " + API + "datasets/bird/v1/cases"]: { json: [{ caseId: "b-1", taskClass: "nested" }] },
    ["GET " + API + "taxonomies"]: { json: [{ taxonomyId: "coding-ladder", version: "v1", caseCount: 3 }] },
    ["GET " + API + "taxonomies/coding-ladder/v1/cases"]: { json: TAXONOMY_CASES },
    ...extra,
  };
}

const datasetSelect = () => screen.getByRole("combobox", { name: "Frozen dataset" });
const arms = () => screen.getAllByRole("group", { name: /^Arm \d+$/ });
const templateOf = (arm: HTMLElement) => within(arm).getByRole<HTMLSelectElement>("combobox", { name: "Registered template" });

// The registry's lists, and a dataset's cases and taxonomies, each arrive on their own: a step
// that needs one waits for it, or a slow reply on a loaded machine finds nothing to choose.
async function chooseSpider() {
  await screen.findByRole("option", { name: "text-to-sql · spider-dev@v2 · 3 cases" });
  await userEvent.selectOptions(datasetSelect(), "spider-dev@v2");
  await screen.findByText("Frozen dataset hash: sha256:5f1c");
  await within(arms()[0]!).findByRole("option", { name: "sql-base@3 · rez-coder · sqlite/exec" });
}

describe("the cohort authoring screen", () => {
  it("loads the registry; a dataset brings its cases, taxonomies and compatible templates", async () => {
    const http = showAt("/experiments/cohorts", routes());
    expect(await screen.findByRole("heading", { level: 1, name: "Create an experiment cohort" })).toBeInTheDocument();
    const list = await screen.findByRole("list", { name: "Registered cohorts" });
    await within(list).findByText("managed-1");
    expect(list).toHaveTextContent("managed-1managed-coding · 3 expected runs · 2026-12-14T10:00:00Z");
    expect(list).toHaveTextContent("sql-abtext-to-sql · 0 expected runs");
    // Only the managed suite's cohort can be dispatched from the list.
    expect(within(list).getAllByRole("button", { name: "Preflight and dispatch" })).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Register immutable cohort" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Add arm" })).toBeDisabled();

    await chooseSpider();
    expect(http.of("GET", API + "taxonomies")[0]!.url).toBe(API + "taxonomies?datasetId=spider-dev&datasetVersion=v2");
    expect(http.of("GET", API + "datasets/spider-dev/v2/cases")[0]!.url).toBe(API + "datasets/spider-dev/v2/cases?limit=1000&offset=0");
    expect([...templateOf(arms()[0]!).options].map((option) => option.text)).toEqual([
      "Select a compatible template",
      "sql-base@3 · rez-coder · sqlite/exec",
      "sql-cot@1 · cloud-flash · sqlite/exec",
    ]);
    // The taxonomy form gets a row per case with its task class as family.
    const rows = await screen.findAllByRole("group", { name: /^case-00\d$/ });
    expect(rows.map((row) => within(row).getByRole<HTMLInputElement>("textbox", { name: "Task family" }).value)).toEqual([
      "join",
      "aggregate",
      "join",
    ]);
  });

  it("keeps between 2 and 20 arms, names new ones by the next free number and clears templates on a dataset change", async () => {
    showAt("/experiments/cohorts", routes());
    await chooseSpider();
    expect(within(arms()[0]!).queryByRole("button", { name: "Remove" })).toBeNull();
    await userEvent.selectOptions(templateOf(arms()[0]!), "sql-base@3");
    const add = screen.getByRole("button", { name: "Add arm" });
    await userEvent.click(add);
    expect(within(arms()[2]!).getByRole<HTMLInputElement>("textbox", { name: "Arm ID" }).value).toBe("arm-3");
    await userEvent.click(within(arms()[0]!).getByRole("button", { name: "Remove" }));
    await userEvent.click(add);
    expect(arms().map((arm) => within(arm).getByRole<HTMLInputElement>("textbox", { name: "Arm ID" }).value)).toEqual([
      "candidate",
      "arm-3",
      "arm-4",
    ]);
    while (arms().length < 20) fireEvent.click(add);
    expect(add).toBeDisabled();
    for (let i = 0; i < 18; i += 1) fireEvent.click(within(arms()[0]!).getByRole("button", { name: "Remove" }));
    expect(arms()).toHaveLength(2);
    expect(within(arms()[0]!).queryByRole("button", { name: "Remove" })).toBeNull();

    await userEvent.selectOptions(templateOf(arms()[1]!), "sql-cot@1");
    await userEvent.selectOptions(datasetSelect(), "bird@v1");
    expect(arms().map((arm) => templateOf(arm).value)).toEqual(["", ""]);
  });

  it("registers a cohort by taxonomy levels, then preflights and dispatches it", async () => {
    const http = showAt(
      "/experiments/cohorts",
      routes({
        ["POST " + API + "cohorts"]: [
          { status: 409, json: { error: "cohort sql-ab already exists" } },
          { status: 500, body: "" },
          { status: 201, json: { cohortId: "sql-ab-2", runSlots: 6 } },
        ],
        ["POST " + API + "cohorts/sql-ab-2/dispatch"]: { json: { preflight: "passed", dispatched: 6 } },
      }),
    );
    await chooseSpider();
    await userEvent.type(screen.getByRole("textbox", { name: "Cohort ID" }), "sql-ab-2");
    await userEvent.type(screen.getByRole("textbox", { name: "Run ID prefix" }), "ab2");
    await userEvent.selectOptions(templateOf(arms()[0]!), "sql-base@3");
    await userEvent.selectOptions(templateOf(arms()[1]!), "sql-cot@1");
    // The cases' arrival starts the taxonomy choice over, so they come first.
    await screen.findByRole("group", { name: "case-001" });
    await userEvent.click(screen.getByRole("radio", { name: "Choose SQL taxonomy levels" }));
    const taxonomy = await screen.findByRole("combobox", { name: "Registered SQL taxonomy" });
    await within(taxonomy).findByRole("option", { name: "coding-ladder@v1 · 3 cases" });
    await userEvent.selectOptions(taxonomy, "coding-ladder@v1");
    const cases = await screen.findByRole("list", { name: "Taxonomy cases" });
    await within(cases).findByRole("checkbox", { name: "case-003 · join · C1" });
    expect(
      within(cases)
        .getAllByRole("checkbox")
        .map((box) => box.parentElement!.textContent),
    ).toEqual(["case-001 · join · C2", "case-002 · aggregate", "case-003 · join · C1"]);
    await userEvent.click(screen.getByRole("checkbox", { name: "C2" }));
    // A case without a level leaves once a level is chosen.
    expect(
      within(cases)
        .getAllByRole("checkbox")
        .map((box) => box.parentElement!.textContent),
    ).toEqual(["case-001 · join · C2"]);
    await userEvent.click(within(cases).getByRole("checkbox", { name: "case-001 · join · C2" }));

    const register = screen.getByRole("button", { name: "Register immutable cohort" });
    await userEvent.click(register);
    expect(await screen.findByRole("alert")).toHaveTextContent("cohort sql-ab already exists");
    await userEvent.click(register);
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Cohort registration failed (500)"));
    await userEvent.click(register);
    await screen.findByRole("heading", { name: "Cohort registered" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(http.of("POST", API + "cohorts").at(-1)!.body).toEqual({
      cohortId: "sql-ab-2",
      runIdPrefix: "ab2",
      evidenceClass: "diagnostic",
      arms: [
        { armId: "control", templateId: "sql-base", templateVersion: 3 },
        { armId: "candidate", templateId: "sql-cot", templateVersion: 1 },
      ],
      taxonomyId: "coding-ladder",
      taxonomyVersion: "v1",
      codingLevels: ["C2"],
      taxonomyCaseIds: ["case-001"],
    });
    expect(screen.getByLabelText("Registration receipt")).toHaveTextContent('"runSlots": 6');
    await waitFor(() => expect(http.of("GET", API + "cohorts").length).toBeGreaterThan(1));

    await userEvent.click(screen.getByRole("button", { name: "Preflight and dispatch cohort" }));
    expect(await screen.findByLabelText("Dispatch result")).toHaveTextContent('"preflight": "passed"');
    expect(http.of("POST", API + "cohorts/sql-ab-2/dispatch")[0]!.body).toEqual({ execute: true });
  });

  it("registers a taxonomy, sending a level only where one is set, and selects it", async () => {
    const http = showAt(
      "/experiments/cohorts",
      routes({
        ["POST " + API + "taxonomies"]: [
          { status: 400, json: {} },
          { status: 201, json: { ok: true } },
        ],
        ["GET " + API + "taxonomies"]: [{ json: [] }, { json: [{ taxonomyId: "coding-ladder", version: "v2", caseCount: 3 }] }],
        ["GET " + API + "taxonomies/coding-ladder/v2/cases"]: { json: TAXONOMY_CASES },
      }),
    );
    await chooseSpider();
    const row = (await screen.findAllByRole("group", { name: "case-002" }))[0]!;
    await userEvent.selectOptions(within(row).getByRole("combobox", { name: "Coding level" }), "C3");
    const version = screen.getByRole("textbox", { name: "Version" });
    await userEvent.clear(version);
    await userEvent.type(version, "v2");
    const submit = screen.getByRole("button", { name: "Register immutable taxonomy in SQL" });
    await userEvent.click(submit);
    expect(await screen.findByRole("alert")).toHaveTextContent("Taxonomy registration failed (400)");
    await userEvent.click(submit);
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(http.of("POST", API + "taxonomies").at(-1)!.body).toEqual({
      taxonomyId: "coding-ladder",
      version: "v2",
      datasetId: "spider-dev",
      datasetVersion: "v2",
      classifications: [
        { caseId: "case-001", taskFamily: "join" },
        { caseId: "case-002", taskFamily: "aggregate", codingLevel: "C3" },
        { caseId: "case-003", taskFamily: "join" },
      ],
    });
    await userEvent.click(screen.getByRole("radio", { name: "Choose SQL taxonomy levels" }));
    await waitFor(() =>
      expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Registered SQL taxonomy" }).value).toBe("coding-ladder@v2"),
    );
  });

  it("shows a load failure, and the empty texts of empty registries", async () => {
    showAt("/experiments/cohorts", routes({ ["GET " + API + "cohorts"]: { status: 503, json: { error: "registry offline" } } }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Request failed (503)");

    cleanup();
    showAt(
      "/experiments/cohorts",
      routes({ ["GET " + API + "datasets"]: { json: [] }, ["GET " + API + "cohorts"]: { json: { cohorts: [] } } }),
    );
    expect(await screen.findByText("No registered datasets are available.")).toBeInTheDocument();
    expect(await screen.findByText("No SQL cohorts registered yet.")).toBeInTheDocument();
  });

  it("a failed case load leaves the lists empty and keeps registration by all cases", async () => {
    showAt("/experiments/cohorts", routes({ ["GET " + API + "datasets/spider-dev/v2/cases"]: { status: 500, body: "" } }));
    await chooseSpider();
    expect(await screen.findByRole("alert")).toHaveTextContent("Request failed (500)");
    await userEvent.click(screen.getByRole("radio", { name: "Choose case IDs" }));
    expect(within(screen.getByRole("list", { name: "Case IDs" })).queryAllByRole("checkbox")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Register immutable cohort" })).toBeEnabled();
  });

  it("keeps a window of a thousand registered cohorts; the last is there once scrolled to", async () => {
    const cohorts = Array.from({ length: 1000 }, (_, i) => ({
      cohortId: "cohort-" + i,
      suiteId: "text-to-sql",
      definition: { expectedRuns: [1] },
      createdAt: "2026-12-13",
    }));
    showAt("/experiments/cohorts", routes({ ["GET " + API + "cohorts"]: { json: cohorts } }));
    await waitFor(() => expect(screen.getByRole("list", { name: "Registered cohorts" })).toHaveTextContent("cohort-0"));
    expectWindowed(
      screen.getByRole("list", { name: "Registered cohorts" }),
      1000,
      "cohort-999text-to-sql · 1 expected runs · 2026-12-13Inspect SQL record",
    );
  });

  it("inspects a listed cohort's record and dispatches a managed cohort from the list", async () => {
    const http = showAt(
      "/experiments/cohorts",
      routes({
        ["GET " + API + "cohorts/managed-1"]: { json: { cohortId: "managed-1", state: "registered" } },
        ["POST " + API + "cohorts/managed-1/dispatch"]: [
          { status: 422, json: { error: "preflight failed: no calibration" } },
          { json: { dispatched: 3 } },
        ],
      }),
    );
    const list = await screen.findByRole("list", { name: "Registered cohorts" });
    await userEvent.click((await within(list).findAllByRole("button", { name: "Inspect SQL record" }))[0]!);
    expect(await screen.findByLabelText("Cohort record")).toHaveTextContent('"state": "registered"');
    await userEvent.click(within(list).getByRole("button", { name: "Preflight and dispatch" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("preflight failed: no calibration");
    await userEvent.click(within(list).getByRole("button", { name: "Preflight and dispatch" }));
    expect(await screen.findByLabelText("Dispatch result")).toHaveTextContent('"dispatched": 3');
    expect(screen.queryByRole("alert")).toBeNull();
    expect(http.of("POST", API + "cohorts/managed-1/dispatch")).toHaveLength(2);
  });
});
