import { describe, expect, it } from "vitest";
import { pathContains } from "./localAiRules";

describe("folder containment", () => {
  it("compares whole segments exactly, letter case included", () => {
    const cases: [string, string, boolean][] = [
      ["/mnt/data", "/mnt/data/runtimes/b5000", true],
      ["/mnt/data/", "/mnt/data/runtimes/b5000", true],
      ["/mnt/data", "/mnt/data", true],
      ["/mnt/data", "/mnt/data/", true],
      ["/", "/mnt/data", true],
      ["/mnt/dat", "/mnt/data/x", false],
      ["/mnt/data/x", "/mnt/data", false],
      ["/MNT/DATA", "/mnt/data/x", false],
      ["/mnt/Data", "/mnt/data/x", false],
      ["D:\\Lumvale", "D:\\Lumvale\\runtimes\\b5000", true],
      ["D:\\", "D:\\Lumvale", true],
      ["D:\\Lum", "D:\\Lumvale\\runtimes", false],
      ["", "/mnt/data", false],
    ];
    for (const [root, folder, expected] of cases) expect(pathContains(root, folder), root + " holds " + folder).toBe(expected);
  });
});
