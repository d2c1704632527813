import { describe, expect, it } from "vitest";
import { decode } from "../../../api/decode";
import { summaryExperiment } from "../../../api/experimentEvidence";
import { experimentLabel } from "./summaryRules";

describe("an experiment's summary button", () => {
  it.each([
    [{ cohortId: "c-base", accepted: 9, items: 10, isBaseline: true, contaminated: 2 }, "c-base (9/10, baseline, 2 flagged)"],
    [{ cohortId: "c-arm", accepted: 4, items: 10, isBaseline: false, contaminated: 0 }, "c-arm (4/10)"],
    [{ cohortId: "c-odd", isBaseline: "true", contaminated: "3" }, "c-odd (0/0)"],
    [{ cohortId: "c-flag", accepted: 1, items: 2, contaminated: 1 }, "c-flag (1/2, 1 flagged)"],
  ])("%o reads %s", (experiment, label) => {
    // The entry as the summaries index reply decodes it.
    const decoded = decode(experiment, summaryExperiment);
    if (!decoded.ok) throw new Error(decoded.error);
    expect(experimentLabel({ ...decoded.value, cohortId: experiment.cohortId })).toBe(label);
  });
});
