import { describe, expect, it } from "vitest";
import { NAV_ITEMS, collapsedName, isNavItemActive, navEntries } from "./navItems";

const highlighted = (pathname: string) => NAV_ITEMS.filter((item) => isNavItemActive(item, pathname)).map((item) => item.label);

describe("the sidebar", () => {
  it("highlights the item a path belongs to, and nothing for paths no item claims", () => {
    const cases: [string, string[]][] = [
      ["/studio", ["Studio"]],
      ["/launch", ["Launch Chat GUI"]],
      ["/model-library", ["Models"]],
      ["/composites/abc", ["Runs"]],
      ["/runs/r-1", ["Runs"]],
      ["/job-templates", ["Jobs"]],
      ["/experiments/analysis", ["Experiments"]],
      ["/capability-map", ["Experiments"]],
      ["/profiles/managed-roles", ["Profiles"]],
      ["/account", ["Settings"]],
      ["/trends", ["Settings"]],
      ["/corvane-laboratory", ["Corvane Laboratory"]],
      ["/live", []],
      ["/verifications", []],
      ["/deepseek-rez", []],
      ["/model-catalog", []],
      ["/model-files", []],
      ["/studios", []],
      ["/", []],
    ];
    for (const [pathname, labels] of cases) expect(highlighted(pathname), pathname).toEqual(labels);
  });

  it("titles only the sections of more than one item, and only while expanded", () => {
    const expanded = navEntries(NAV_ITEMS, true);
    expect(expanded.filter((entry) => entry.sectionTitle !== null).map((entry) => [entry.item.label, entry.sectionTitle])).toEqual([
      ["Runs", "Runs"],
      ["Models", "Models"],
    ]);
    expect(expanded.filter((entry) => entry.spaced).map((entry) => entry.item.label)).toEqual(["Runs", "Models"]);
    expect(navEntries(NAV_ITEMS, false).every((entry) => entry.sectionTitle === null)).toBe(true);
    expect(NAV_ITEMS.map(collapsedName)).toEqual([
      "Studio: Studio",
      "Experiments: Experiments",
      "Runs: Runs",
      "Runs: Jobs",
      "Runs: Corvane Chat",
      "Runs: Launch Chat GUI",
      "Models: Models",
      "Models: Profiles",
      "Settings: Settings",
      "Advanced: Corvane Laboratory",
    ]);
  });
});
