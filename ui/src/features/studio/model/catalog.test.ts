import { describe, expect, it } from "vitest";
import { ComponentCatalog, presentComponent } from "./catalog";

describe("the component catalogue", () => {
  it("presents an unknown type as a plain work step without sockets", () => {
    expect(presentComponent("wizard")).toMatchObject({
      type: "wizard",
      label: "Component",
      description: "A step in this workflow.",
      family: "work",
      container: false,
      inputs: [],
      outputs: [],
    });
    expect(presentComponent("loop").label).toBe("Bounded loop");
  });

  it("lists every type once, all at version 1, containers being the control family", () => {
    expect(new Set(ComponentCatalog.map((c) => c.type)).size).toBe(ComponentCatalog.length);
    for (const entry of ComponentCatalog) {
      expect(entry.version).toBe(1);
      expect(entry.container, entry.type).toBe(entry.family === "control");
    }
  });
});
