import { describe, expect, it } from "vitest";
import { importResult } from "../../api/profiles";
import {
  bundleFileText,
  canApply,
  lifecycleActions,
  lifecycleState,
  parseObject,
  runProfileForm,
  runProfileFromForm,
  samplingForm,
  usedBy,
} from "./profileRules";

describe("profile rules", () => {
  it("offers Restore for an archived record, else Disable or Enable with Archive", () => {
    const cases: [{ enabled?: unknown; archived?: unknown }, string, string[]][] = [
      [{ enabled: true }, "enabled", ["Disable", "Archive"]],
      [{}, "enabled", ["Disable", "Archive"]],
      [{ enabled: false }, "disabled", ["Enable", "Archive"]],
      [{ enabled: true, archived: true }, "archived", ["Restore"]],
      [{ enabled: "false" }, "enabled", ["Disable", "Archive"]],
    ];
    for (const [record, state, labels] of cases) {
      expect(lifecycleState(record), JSON.stringify(record)).toBe(state);
      expect(
        lifecycleActions(record).map(([label]) => label),
        JSON.stringify(record),
      ).toEqual(labels);
    }
  });

  it("duplicates a run profile as a new id and label, and leaves out menus left empty", () => {
    const row = { id: "coder", label: "Coder", modelConfigurationId: "m/1", rezMode: "PTC mode", samplingProfileId: "precise" };
    expect(runProfileForm(row, true)).toEqual({
      id: "coder-copy",
      label: "Coder copy",
      modelConfigurationId: "m/1",
      rezMode: "PTC mode",
      samplingProfileId: "precise",
      toolProfileId: "",
    });
    expect(runProfileForm({ id: "x" }, false).rezMode).toBe("Qwen Worker");
    expect(runProfileFromForm({ ...runProfileForm(row, false), id: " coder " })).toEqual({
      id: "coder",
      label: "Coder",
      modelConfigurationId: "m/1",
      rezMode: "PTC mode",
      samplingProfileId: "precise",
    });
    expect(samplingForm({ id: "precise", label: "Precise", settings: { temperature: 0.1 } }, true)).toEqual({
      id: "precise-copy",
      label: "Precise",
      settings: '{\n  "temperature": 0.1\n}',
    });
  });

  it("accepts only JSON objects, naming the field otherwise", () => {
    expect(parseObject(' { "a": 1 } ', "Settings JSON")).toEqual({ a: 1 });
    for (const text of ["[]", "null", "3", '"text"'])
      expect(() => parseObject(text, "Settings JSON"), text).toThrow(/^Settings JSON must be an object$/);
    expect(() => parseObject("{temperature: 1}", "Settings JSON")).toThrow(SyntaxError);
  });

  it("lists the slots that use a profile", () => {
    const assignments = [
      { slot: "local-coder:default", runProfileId: "a" },
      { slot: "local-coder:large", runProfileId: "a" },
      { slot: "chat:main", runProfileId: "b" },
    ];
    expect([usedBy("a", assignments), usedBy("b", assignments), usedBy("c", assignments)]).toEqual([
      "local-coder:default, local-coder:large",
      "chat:main",
      "-",
    ]);
  });

  it("applies only after a dry run without conflicts, or with them replaced", () => {
    const clean = importResult({ dryRun: true, conflicts: [] });
    const conflicting = importResult({ dryRun: true, conflicts: [{ id: "x" }], errors: ["bad", 3] });
    const applied = importResult({ dryRun: false, conflicts: [] });
    expect(conflicting.errors).toEqual(["bad", "3"]);
    const cases: [ReturnType<typeof importResult> | null, boolean, boolean][] = [
      [clean, false, true],
      [conflicting, false, false],
      [conflicting, true, true],
      [applied, true, false],
      [null, true, false],
      [importResult("not json object"), true, false],
    ];
    for (const [result, replace, allowed] of cases) expect(canApply(result, replace), JSON.stringify([result?.raw, replace])).toBe(allowed);
  });

  it("writes the bundle indented by two spaces with a final line feed", () => {
    expect(bundleFileText({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}\n');
  });
});
