import { describe, expect, it } from "vitest";
import { pathContains, samePath } from "./paths";

describe("path comparisons", () => {
  it.each([
    ["/mnt/data", "/mnt/data/models/x.gguf", true],
    ["/mnt/data/", "/mnt/data/models/x.gguf", true],
    ["/mnt/data", "/mnt/data", true],
    ["/mnt/dat", "/mnt/data/x", false],
    ["/mnt/Data", "/mnt/data/x", false],
    ["/", "/mnt/data", true],
    ["D:\\Lumvale", "D:\\Lumvale\\models\\x.gguf", true],
    ["D:\\Lum", "D:\\Lumvale\\x", false],
    ["D:\\", "D:\\Lumvale", true],
    ["", "/mnt", false],
  ])("%s holds %s: %s", (parent, child, holds) => {
    expect(pathContains(parent, child)).toBe(holds);
  });

  it("calls two paths the same only when they match exactly, a trailing separator aside", () => {
    expect([samePath("/m/Models/q.gguf", "/m/models/q.gguf"), samePath("/m/models/", "/m/models"), samePath("C:\\", "C:\\")]).toEqual([
      false,
      true,
      true,
    ]);
  });
});
