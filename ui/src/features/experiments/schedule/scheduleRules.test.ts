import { describe, expect, it } from "vitest";
import { jobToQueue, windowToSave, newWindow, type JobForm } from "./scheduleRules";

const form: JobForm = { id: " nightly-1 ", kind: "cohort", cohortId: "", windowId: "", priority: "0", estimate: "", payload: "" };

describe("the job a form queues", () => {
  it.each<[Partial<JobForm>, Record<string, unknown>]>([
    [{}, { id: "nightly-1", kind: "cohort", payload: {}, priority: 0 }],
    [
      { payload: '{"suite":"sql"}', cohortId: " c-7 " },
      { id: "nightly-1", kind: "cohort", payload: { suite: "sql", cohortId: "c-7" }, priority: 0 },
    ],
    [
      { windowId: "night", priority: "7", estimate: "45" },
      { id: "nightly-1", kind: "cohort", payload: {}, windowId: "night", priority: 7, estimatedMinutes: 45 },
    ],
    [
      { priority: "", payload: "   " },
      { id: "nightly-1", kind: "cohort", payload: {}, priority: 0 },
    ],
  ])("%j is sent as %j", (change, body) => {
    expect(jobToQueue({ ...form, ...change })).toEqual({ body });
  });

  it.each(["{oops", "[1,2]", "42", "null", '"text"'])("refuses the payload %s", (payload) => {
    expect(jobToQueue({ ...form, payload })).toEqual({ error: "Payload must be JSON" });
  });
});

describe("a saved window", () => {
  it("takes its id as name when the name is empty, and starts at the night defaults", () => {
    expect(windowToSave(newWindow("late"))).toEqual({
      id: "late",
      name: "late",
      startLocal: "03:00",
      endLocal: "10:00",
      lanePolicy: "night-both-cards",
      enabled: true,
    });
    expect(windowToSave({ ...newWindow("late"), name: "Late" }).name).toBe("Late");
  });
});
