import { describe, expect, it } from "vitest";
import { readCapabilities } from "./capabilities";

describe("reading a machine's capabilities", () => {
  it("reads odd values as they are shown, and only a text backend as one to choose", () => {
    const capabilities = readCapabilities({
      machineId: 7,
      gpuBackend: 5,
      tags: ["lan", null, "", 3],
      gpuDevices: [{ deviceIndex: "a", gpu: "A", vramMb: "8192" }, "not a card"],
      modelLanes: "none",
      cpuThreadCount: "32",
    });
    expect(capabilities).toMatchObject({
      machineId: "7",
      gpuBackend: "5",
      tags: ["lan", "3"],
      gpuDevices: [{ deviceIndex: "a", gpu: "A" }],
      modelLanes: [],
    });
    expect(capabilities?.gpuBackendName).toBeUndefined();
    expect(capabilities?.gpuDevices[0]?.vramMb).toBeUndefined();
    expect(capabilities?.cpuThreadCount).toBeUndefined();
    expect(readCapabilities({ gpuBackend: "cuda" })).toMatchObject({ gpuBackend: "cuda", gpuBackendName: "cuda" });
  });

  it("reads anything but an object as no capabilities", () => {
    for (const value of [null, undefined, "gpu", 3, ["a"]]) expect(readCapabilities(value), String(value)).toBeUndefined();
  });
});
