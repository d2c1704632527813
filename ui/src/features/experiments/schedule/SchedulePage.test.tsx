import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { jsonResponse, type Answer } from "../../../test/http";
import { expectWindowed } from "../../../test/windowing";
import { deferred, showAt } from "../../../test/experiments";

const S = "/api/v1/schedule/";
const WINDOWS = [
  { id: "night", name: "Night", startLocal: "01:00", endLocal: "07:00", lanePolicy: "night-both-cards", enabled: true },
  { id: "lunch", name: "", startLocal: "12:00", endLocal: "13:30", lanePolicy: "day-small", enabled: false },
];
const JOBS = [
  { id: "job/1", kind: "cohort", state: "queued", windowId: "night", priority: 5, attempt: 0 },
  { id: "soak-1", kind: "soak", state: "running", windowId: null, priority: 2, attempt: 1 },
];
const PROMOTIONS = [
  { promotionId: "p-sql", role: "sql-writer", fromProfileId: "rez-coder", toProfileId: "cloud-flash", state: "proposed" },
  { promotionId: "p-plan", role: "planner", fromProfileId: null, toProfileId: "rez-planner", state: "applied" },
  { promotionId: "p-old", role: "reviewer", fromProfileId: "a", toProfileId: "b", state: "rejected" },
];

function routes(extra: Record<string, Answer | Answer[]> = {}): Record<string, Answer | Answer[]> {
  return {
    ["GET " + S + "jobs"]: { json: { jobs: JOBS } },
    ["GET " + S + "windows"]: { json: { windows: WINDOWS } },
    ["GET " + S + "plan"]: { json: { run: ["job/1", "x-2"], deferred: [{ id: "scan-1", reason: "window Lunch is disabled" }] } },
    ["GET " + S + "ladders"]: { json: { ladders: [{ ladderId: "sql-ladder", label: "SQL ladder" }] } },
    ["GET " + S + "promotions"]: { json: { promotions: PROMOTIONS } },
    ...extra,
  };
}

const section = (name: string) => screen.getByRole("heading", { name }).closest("section, form") as HTMLElement;

describe("the schedule screen", () => {
  it("loads, then shows windows, the plan, the queue and the promotions", async () => {
    const jobs = deferred();
    showAt("/experiments/schedule", routes({ ["GET " + S + "jobs"]: jobs.answer }));
    expect(await screen.findByText("Loading schedule…")).toBeInTheDocument();
    jobs.resolve(jsonResponse(200, { jobs: JOBS }));
    await screen.findByRole("heading", { level: 1, name: "Schedule" });
    expect(screen.getByRole("button", { name: "Save Night" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save lunch" })).toBeInTheDocument();
    expect(
      within(screen.getByRole("group", { name: "Window lunch" })).getByRole<HTMLSelectElement>("combobox", { name: "Lane policy" })
        .selectedOptions[0]!.text,
    ).toBe("day, small models");
    expect(section("Runs now")).toHaveTextContent("job/1, x-2");
    expect(section("Runs now")).toHaveTextContent("scan-1: window Lunch is disabled");
    const rows = within(section("Queue")).getAllByRole("row");
    expect(rows[1]).toHaveTextContent("job/1cohortqueuednight50Cancel job/1");
    expect(rows[2]).toHaveTextContent("soak-1soakrunningany21");
    expect(within(rows[2]!).queryByRole("button")).toBeNull();
    const promotions = within(section("Promotions")).getAllByRole("listitem");
    expect(promotions[0]).toHaveTextContent("sql-writer: rez-coder → cloud-flash (proposed)");
    expect(
      within(promotions[0]!)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Apply p-sql", "Reject p-sql"]);
    expect(promotions[1]).toHaveTextContent("planner: none → rez-planner (applied)");
    expect(
      within(promotions[1]!)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Revert p-plan"]);
    expect(within(promotions[2]!).queryByRole("button")).toBeNull();
  });

  it("keeps windows of a thousand queued jobs, deferred jobs and promotions; the last of each is there once scrolled to", async () => {
    const many = <T,>(item: (i: number) => T) => Array.from({ length: 1000 }, (_, i) => item(i));
    showAt(
      "/experiments/schedule",
      routes({
        ["GET " + S + "jobs"]: {
          json: { jobs: many((i) => ({ id: "job-" + i, kind: "scan", state: "queued", priority: 0, attempt: 0 })) },
        },
        ["GET " + S + "plan"]: { json: { run: [], deferred: many((i) => ({ id: "scan-" + i, reason: "outside its window" })) } },
        ["GET " + S + "promotions"]: {
          json: { promotions: many((i) => ({ promotionId: "p-" + i, role: "role-" + i, toProfileId: "b", state: "applied" })) },
        },
      }),
    );
    await screen.findByRole("heading", { level: 1, name: "Schedule" });
    expectWindowed(within(section("Queue")).getByRole("table", { name: "Queue" }), 1000, "job-999scanqueuedany00Cancel job-999");
    expectWindowed(within(section("Runs now")).getByRole("list", { name: "Deferred" }), 1000, "scan-999: outside its window");
    expectWindowed(
      within(section("Promotions")).getByRole("list", { name: "Promotions" }),
      1000,
      "role-999: none → b (applied)Revert p-999",
    );
  });

  it("shows the empty texts, and a load failure with the reply's error", async () => {
    showAt(
      "/experiments/schedule",
      routes({
        ["GET " + S + "windows"]: { json: { windows: [] } },
        ["GET " + S + "plan"]: { json: { run: [], deferred: [] } },
        ["GET " + S + "promotions"]: { json: { promotions: [] } },
      }),
    );
    expect(await screen.findByText("No windows yet. Add one with corvane schedule windows set or below.")).toBeInTheDocument();
    expect(screen.getByText("Nothing is due in an open window.")).toBeInTheDocument();
    expect(screen.getByText("No proposals. A ladder win proposes the profile as the new role default here.")).toBeInTheDocument();

    for (const [answer, text] of [
      [{ status: 503, json: { error: "scheduler offline" } }, "scheduler offline"],
      [{ status: 502, body: "<html>" }, "Request failed (502)"],
    ] as [Answer, string][]) {
      cleanup();
      showAt("/experiments/schedule", routes({ ["GET " + S + "ladders"]: answer }));
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
    }
  });

  it("saves and adds windows, an empty name sent as the id, and refuses a blank new id", async () => {
    const http = showAt(
      "/experiments/schedule",
      routes({
        ["PUT " + S + "windows/lunch"]: { json: {} },
        ["PUT " + S + "windows/late%20night"]: [{ status: 400, json: { error: "startLocal must be HH:MM" } }, { json: {} }],
      }),
    );
    await userEvent.click(await screen.findByRole("button", { name: "Save lunch" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Saved window lunch");
    expect(http.of("PUT", S + "windows/lunch")[0]!.body).toEqual({ ...WINDOWS[1], name: "lunch" });
    expect(http.of("PUT", S + "windows/lunch")[0]!.headers.get("content-type")).toBe("application/json");
    await waitFor(() => expect(http.of("GET", S + "jobs")).toHaveLength(2));

    const line = screen.getByRole("group", { name: "New window" });
    const add = within(line).getByRole("button", { name: "Add window" });
    expect(add).toBeDisabled();
    await userEvent.type(within(line).getByRole("textbox", { name: "Window id" }), "   ");
    expect(add).toBeDisabled();
    await userEvent.clear(within(line).getByRole("textbox", { name: "Window id" }));
    await userEvent.type(within(line).getByRole("textbox", { name: "Window id" }), "late night");
    await userEvent.click(add);
    expect(await screen.findByRole("alert")).toHaveTextContent("startLocal must be HH:MM");
    await userEvent.click(add);
    expect(await screen.findByRole("status")).toHaveTextContent("Saved window late night");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(http.of("PUT", S + "windows/late%20night")[1]!.body).toEqual({
      id: "late night",
      name: "late night",
      startLocal: "03:00",
      endLocal: "10:00",
      lanePolicy: "night-both-cards",
      enabled: true,
    });
  });

  it("cancels a job and applies, rejects and reverts promotions, each with its message", async () => {
    const http = showAt(
      "/experiments/schedule",
      routes({
        ["POST " + S + "jobs/job%2F1/cancel"]: { json: {} },
        ["POST " + S + "promotions/p-sql/apply"]: [
          { status: 409, json: { error: "promotion p-sql is applied, not proposed" } },
          { json: {} },
        ],
        ["POST " + S + "promotions/p-sql/reject"]: { json: {} },
        ["POST " + S + "promotions/p-plan/revert"]: { json: {} },
      }),
    );
    const cases: [string, string, string][] = [
      ["Cancel job/1", "jobs/job%2F1/cancel", "Cancelled job/1"],
      ["Apply p-sql", "promotions/p-sql/apply", "promotion p-sql is applied, not proposed"],
      ["Apply p-sql", "promotions/p-sql/apply", "Applied p-sql"],
      ["Reject p-sql", "promotions/p-sql/reject", "Rejected p-sql"],
      ["Revert p-plan", "promotions/p-plan/revert", "Reverted p-plan"],
    ];
    for (const [button, path, text] of cases) {
      await userEvent.click(await screen.findByRole("button", { name: button }));
      await waitFor(() => expect(screen.getByText(text)).toBeInTheDocument());
      const sent = http.of("POST", S + path).at(-1)!;
      expect(sent.init?.body).toBe("{}");
    }
  });

  it("runs a ladder and queues a job; a payload that is no JSON object sends nothing", async () => {
    const http = showAt(
      "/experiments/schedule",
      routes({ ["POST " + S + "ladders/run"]: { status: 202, json: {} }, ["POST " + S + "jobs"]: { status: 201, json: {} } }),
    );
    await screen.findByRole("heading", { level: 1, name: "Schedule" });
    const ladder = section("Run a ladder for a model");
    await userEvent.selectOptions(within(ladder).getByRole("combobox", { name: "Ladder" }), "SQL ladder");
    await userEvent.type(within(ladder).getByRole("textbox", { name: "Model profile" }), "cloud-flash");
    await userEvent.type(within(ladder).getByRole("textbox", { name: "Arm name" }), "flash");
    await userEvent.click(within(ladder).getByRole("button", { name: "Run ladder" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Queued ladder sql-ladder for flash");
    expect(http.of("POST", S + "ladders/run")[0]!.body).toEqual({ ladderId: "sql-ladder", profileId: "cloud-flash", label: "flash" });

    const job = section("Add a job");
    await userEvent.type(within(job).getByRole("textbox", { name: "Job id" }), "cohort-night");
    await userEvent.type(within(job).getByRole("textbox", { name: "Cohort id" }), "sql-ab ");
    await userEvent.selectOptions(within(job).getByRole("combobox", { name: "Window" }), "Night");
    await userEvent.type(within(job).getByRole("textbox", { name: "More payload (JSON)" }), "[[1]");
    await userEvent.click(within(job).getByRole("button", { name: "Queue job" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Payload must be JSON");
    expect(http.of("POST", S + "jobs")).toHaveLength(0);
    const payload = within(job).getByRole("textbox", { name: "More payload (JSON)" });
    await userEvent.clear(payload);
    await userEvent.type(payload, '{{"arms":2}');
    await userEvent.click(within(job).getByRole("button", { name: "Queue job" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Queued cohort-night");
    expect(http.of("POST", S + "jobs")[0]!.body).toEqual({
      id: "cohort-night",
      kind: "rez-ui-cohort",
      payload: { arms: 2, cohortId: "sql-ab" },
      windowId: "night",
      priority: 0,
    });
  });
});
